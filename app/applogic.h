// The application state machine: what the operator may do next, and one whole update run as the
// entry action of APP_STATE_FIRMWARE. Stepped only by APPLOGIC_Update; entry actions run in the
// same call as the change. The abort word is polled by the update procedures.
#pragma once

enum AppState {
    APP_STATE_NO_FILE = 0,
    APP_STATE_READY = 1,
    APP_STATE_FIRMWARE = 2,
    APP_STATE_DONE = 3,
    APP_STATE_ERROR = 4,
};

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

// Abort: bit 0 of the abort word; any non-zero value means the operator asked to stop.
void APPLOGIC_SetAbort();
void APPLOGIC_ResetAbort();
int APPLOGIC_GetAbort();
// The verdict of the run that ended (or of none): 0 passed, when every item was sent and nothing
// was aborted; 1 failed. An abort fails the run whatever the items show.
int APPLOGIC_GetRunResult();

// The operator's open of the COM port numbered portNumber, as every front end does it: the port
// opened (OpenComPortNumber), its state, and the machine told. 0, or the open's failure.
int APPLOGIC_OpenPort(int portNumber);
