// Another program's hold on a records file: a connection of its own in an exclusive transaction,
// so that no other writer gets in until it is let go (ROLLBACK and DATABASE_Close of the handle).
#pragma once

#include <string>

int HoldLocked(const std::string& databasePath);
