// The operator's actions: panelCB for the window (closing it ends the program after any run) and
// cbButtons for the seven buttons, which drive the state machine, the COM port and the panel.
// Both act on the commit and close events only and always return 0.
#pragma once

int panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int cbButtons(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

extern const char* const pacHelpText;
