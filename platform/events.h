// The event loop of the program's one thread, without any window: the application object, event
// dispatch and the requests to end from outside. A front end with windows starts the user
// interface run-time (ui.h) instead, which starts this too.
#pragma once

// Starts the event loop with the program's arguments when no run-time is running yet: 1 on
// success, 0 on failure. Numbers and dates are formatted in the C locale afterwards, whatever the
// environment says.
int InitEventLoop(int argc, char* argv[]);
void CloseEventLoop();

// Dispatches pending events; when there are none it waits about a millisecond for one (serial
// data arriving ends the wait), so that polling loops keep their timing without burning a core.
// Without an event loop there is nothing to dispatch and it returns at once.
void ProcessSystemEvents();

// What a termination request from outside (SIGTERM, SIGINT, SIGHUP) does; it runs inside
// ProcessSystemEvents, never inside the signal handler.
void SetTerminationHandler(void (*handler)());
