// What the program shows on the main panel: the update list table (one row per item: component,
// version, status), the status text box, the progress bar, the result indicator, which controls
// are usable in each application state, and the choice of the package file.
// The operations that process pending events say so; callbacks (chiefly Abort) may run inside them.
#pragma once

#include "app/applogic.h"
#include "package/updatelist.h"

void MAINPANEL_RegisterCallbacks();

void MAINPANEL_CreateUpdateListTable();
// Makes the rows match the update list, redraws them all and processes events.
void MAINPANEL_UpdateUpdateListTable();
void MAINPANEL_UpdateUpdateListTableItem(const UpdateItem* item);
// Sets the copy's status, writes it back at its iItemNumber, redraws its row, processes events.
void MAINPANEL_UpdateUpdateListItemStatus(UpdateItem* item, UpdateItemStatus status);

// Asks for a package and loads it: 0 loaded, 1 no file chosen, else the load's error code. The
// status text box is emptied when the load begins, so that what the load reported (rejected
// items, why it failed) stays in view through the state change that follows.
int MAINPANEL_LoadUpdateFile();
// Empties the status text box, unless it holds the report of a load that no state change has
// shown yet (that change keeps it).
void MAINPANEL_EmptyStatusText();

// Appends the text as given (callers end their lines) and processes events.
void MAINPANEL_UpdateStatusText(const char* text);
void MAINPANEL_ProgressBarSetMax(int maximum);
void MAINPANEL_ProgressBarUpdate(int value);

void MAINPANEL_UpdateCommandButtons(AppState state);
void MAINPANEL_ResetControls();
