// The operator's actions: panelCB for the window (closing it ends the program; during a run it
// asks "Abort the update and quit?" first, and yes aborts the run) and cbButtons for the buttons,
// which drive the state machine, the COM port and the panel. Both act on the commit and close
// events only and always return 0.
#pragma once

// Set when the program quits as soon as the run under way has ended (its result shown a moment).
extern bool gbQuitAfterRun;

int panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int cbButtons(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

extern const char* const pacHelpText;
