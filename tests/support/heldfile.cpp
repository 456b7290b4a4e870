/*
 * Takes SQLite's exclusive lock at once, before any write, on a connection left open for the
 * caller to end.
 */
#include "tests/support/heldfile.h"

#include "platform/database.h"

#include <gtest/gtest.h>

int HoldLocked(const std::string& databasePath)
{
    std::string why;
    const int holder = DATABASE_Open(DbKind::SQLite, databasePath, 100, &why);
    EXPECT_GT(holder, 0) << why;
    EXPECT_EQ(DATABASE_Exec(holder, "BEGIN EXCLUSIVE", {}, nullptr, &why), 0) << why;
    return holder;
}
