// The language file transfer: the item's file in blocks of up to 2000 bytes, each a
// SET_LANGUAGE_FILE_BLOCK frame acknowledged before the next, after a status message; the same
// attempt budget as the settings procedures, and a retry starts the file again from block 1.
// 0 when every block was acknowledged, 3 on any failure. The run's port stays open at 460800 baud.
#pragma once

#include "package/updatelist.h"
#include "procedures/runstate.h"

int LANGUAGEUPDATE_UpdateGauge(RunState& run, const UpdateItem* item);
