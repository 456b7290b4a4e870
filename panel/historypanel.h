// The History window: the recent update runs of this station from its records, newest first, in a
// read-only table that can be narrowed to one outcome and exported as CSV. It reads the records
// afresh each time it is shown or its outcome is chosen.
#pragma once

constexpr int kHistoryRuns = 500;  // the newest runs shown

// Registers the window's form and callbacks with the user interface run-time.
void HISTORYPANEL_RegisterCallbacks();
// Shows the window (loading it the first time), filled with the newest runs.
void HISTORYPANEL_Show();
// While a run goes on the window is read-only: its outcome choice and Export (whose dialog would
// hold the run up) wait for the run's end, when the table is read again.
void HISTORYPANEL_RunInProgress(bool running);

int historyCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int cbHistory(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
