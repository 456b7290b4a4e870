// The event functions for a program without an event loop (the package tool): there is nothing to
// dispatch, and a wait has nothing to wait for. Linked into such a program in place of the event
// loop, it keeps Qt out of it.
#include "platform/events.h"

void ProcessSystemEvents() {}

void WaitForEvents(double) {}

void EVENTLOOP_Wake() {}
