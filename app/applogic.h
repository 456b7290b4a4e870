// The application state machine: what the operator may do next, and one whole update run as the
// entry action of APP_STATE_FIRMWARE. Stepped only by APPLOGIC_Update; entry actions run in the
// same call as the change. The run's state (procedures/runstate.h) is made as the run begins and
// passed down; its abort word is raised here and polled by the update procedures.
#pragma once

#include <string>

#include "procedures/gaugeupdatecontroller.h"

#include "process/process.h"

// Event bits of APPLOGIC_Update; callers pass one at a time, or none.
constexpr unsigned APP_EVENT_FILE_LOADED = 0x02;
constexpr unsigned APP_EVENT_FILE_NOT_LOADED = 0x04;
constexpr unsigned APP_EVENT_START_UPDATE = 0x08;
constexpr unsigned APP_EVENT_RESET_NEXT = 0x20;
constexpr unsigned APP_EVENT_PORT_CHANGED = 0x80;

void APPLOGIC_Init();
void APPLOGIC_ChangeState(AppState state);
void APPLOGIC_Update(unsigned events);
AppState APPLOGIC_GetState();

// Abort: raises bit 0 of the abort word of the run under way and says "Update Aborted!" in the
// status text box; between runs there is nothing to abort. Why, when not the operator asked ("ended
// by SIGTERM", a runner's deadline), with its code (Cause::Signal, Cause::Deadline), is given
// first by APPLOGIC_SetAbortReason.
void APPLOGIC_SetAbort();
void APPLOGIC_SetAbortReason(Cause cause, const std::string& reason);
// The code of the last termination request: Cause::Signal for one that names its signal (SIGTERM,
// SIGHUP), Cause::Operator for Ctrl-C, which names none. APPLOGIC_AbortForTermination aborts the run
// under way for it, with its reason (EVENTLOOP_TerminationReason).
Cause APPLOGIC_TerminationCause();
void APPLOGIC_AbortForTermination();

// The verdict of the run that ended, as its controller decided it (none yet: failed, no cause).
const RunVerdict& APPLOGIC_LastVerdict();
// The position of the item the run under way works on now (RunState::currentItem); 0 outside a run.
int APPLOGIC_CurrentItem();
// The same as a result: 0 passed; 1 failed or aborted.
int APPLOGIC_GetRunResult();
// A run ended before it could start (a termination request between the port's opening and the
// start): its verdict (aborted, for reason) and its record.
void APPLOGIC_EndBeforeTheStart(Cause cause, const std::string& reason, int portNumber);

// The operator's open of the COM port numbered portNumber, as every front end does it: the port
// opened (OpenComPortNumber), its state, and the machine told. 0, or the open's failure.
int APPLOGIC_OpenPort(int portNumber);
// The operator's close of the port: closed, its state, the machine told. The port's state
// (gePortState) is written here alone: by the opening and closing, APPLOGIC_Init (closed), a run
// whose gauge went away and APPLOGIC_LookForTheGauge.
void APPLOGIC_ClosePort();
// Between runs, after a result: when the port of the gauge that earned the result has gone (its
// cable pulled, the gauge's power cut), the port is closed and said lost, and the result light
// goes out (it stood for that gauge alone). true when it went.
bool APPLOGIC_LookForTheGauge();
