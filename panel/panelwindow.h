// The operator view in the main panel's window: the update list table (one row per item:
// component, version, status), the status text box, the progress bar, the result light, which
// controls are usable in each application state, the COM port's fields, and the choice of the
// package file. Everything here talks to the user interface run-time through ghPanel.
#pragma once

#include "package/updatelist.h"

extern int ghPanel;  // the main panel

// Registers the panel's form and its callbacks with the user interface run-time.
void MAINPANEL_RegisterCallbacks();
// Installs the window as the operator view (mainpanel.h).
void MAINPANEL_ShowInWindow();

void MAINPANEL_CreateUpdateListTable();
void MAINPANEL_UpdateUpdateListTableItem(const UpdateItem* item);

// Asks for a package and loads it: 0 loaded, 1 no file chosen, else the load's error code.
int MAINPANEL_LoadUpdateFile();
