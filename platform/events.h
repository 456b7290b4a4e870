// The event loop of the program's one thread, without any window: the application object, event
// dispatch and the requests to end from outside. A front end with windows starts the user
// interface run-time (ui.h) instead, which starts this too.
#pragma once

#include <string>

// Starts the event loop with the program's arguments when no run-time is running yet: 1 on
// success, 0 on failure. Numbers and dates are formatted in the C locale afterwards, whatever the
// environment says.
int InitEventLoop(int argc, char* argv[]);
void CloseEventLoop();

// Dispatches pending events; when there are none it waits about a millisecond for one (serial
// data arriving ends the wait), so that polling loops keep their timing without burning a core.
// Without an event loop there is nothing to dispatch and it returns at once.
void ProcessSystemEvents();

// For WaitForEvents: no time limit, only an event ends the wait.
constexpr double kWaitForever = 1e300;

// Dispatches pending events; when there are none, sleeps until one arrives (serial data, the
// operator's click, a termination request) or Timer() reaches untilTime, whichever is first, and
// dispatches it. A time already passed only dispatches what is pending. The waits of the program
// use it with their own deadlines, so that the program wakes for what it waits for and no more.
// On a line with a clock of its own the wait passes on that clock, a millisecond at most.
void WaitForEvents(double untilTime);
// From any thread: ends the program thread's wait in WaitForEvents now (or its next one, when it
// is not waiting), so that it looks again at what it waits for. Without an event loop it does
// nothing.
void EVENTLOOP_Wake();

// The run-time's name and version, for --version: "Qt 6.4.2".
const char* EVENTLOOP_RuntimeVersion();

// For a program that makes its own application object (a Qt Widgets program of its own): the
// event loop's services (termination requests among them) attached to it, as InitEventLoop
// attaches them to the one it makes.
void EVENTLOOP_AttachToApplication();
// What a termination request from outside (SIGTERM, SIGINT, SIGHUP) does; it runs inside
// ProcessSystemEvents, never inside the signal handler.
void SetTerminationHandler(void (*handler)());
// SIGTERM, SIGINT and SIGHUP are caught from this moment (a program's first step), and unblocked
// where the program was started with them blocked: one that comes before the event loop exists
// is kept for it, and told to the handler once the loop runs.
void EVENTLOOP_CatchTerminationNow();
// The signal of the last termination request (0: none yet).
int EVENTLOOP_LastTerminationSignal();
// How many termination requests have come so far.
int EVENTLOOP_TerminationRequests();
// The reason a run ended by the last termination request gives: "ended by SIGTERM", "ended by
// SIGHUP (...)"; empty for Ctrl-C, which is the operator's abort.
std::string EVENTLOOP_TerminationReason();
