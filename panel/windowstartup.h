// The window program: start-up in the fixed order with each step reported in the status text box,
// the main loop until giExitApp, and shutdown. Everything runs on the thread that calls
// TarvikMain; callbacks run inside ProcessSystemEvents.
#pragma once

// The whole program. Always 0.
int TarvikMain(int argc, char* argv[]);
// What a termination request (SIGTERM, SIGHUP, Ctrl-C) does to the window program; installed by
// its start-up.
void WINDOW_OnTermination();
