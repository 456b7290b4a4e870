// The values of one update run that its layers share, in one object. The state machine makes it
// as the run begins (an abort asked for while the run begins is the run's), the controller passes
// it down by reference to every procedure, and a procedure gives the link the port it talks on.
// Each field has one writer, named beside it.
#pragma once

#include "process/causecode.h"

#include <string>

struct RunState {
    explicit RunState(int port) : giPortNumber(port) {}
    const int giPortNumber;  // the gauge's COM port, fixed for the run by its maker
    // The abort request, bit 0 of the abort word: raised by APPLOGIC_SetAbort alone (the
    // operator's Abort, a termination request, a runner's deadline), read by every wait of the
    // run. Its reason and code when not the operator's ("ended by SIGTERM", Cause::Signal).
    int giAbortFlags = 0;
    std::string abortReason;
    Cause abortCause = Cause::Operator;
    // The run's failure in words an operator can act on, and its code: the first that a
    // procedure noted (PROCEDURE_NoteFailure, PROCEDURE_ResetFailureReason alone write them).
    std::string failureReason;  // empty: none yet
    Cause failureCause = Cause::None;
    bool gbPortLost = false;  // the gauge's line went away: the controller's, at the run's end
    // The item being worked on now, whose progress the operator sees: the last one started that
    // is still "Sending" (a new firmware not heard yet stays so while the items after it go); 0:
    // none. The controller's, as each item starts and ends.
    int currentItem = 0;
};
