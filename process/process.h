// The values every layer of the updater reads: the data folder, the operator's COM port, whether
// the program is asked to end, the state the machine is in and the abort word. The program above
// (app/) sets them; the formats, the link and the procedures only read them, or raise the abort.
// This header includes only the standard string and the causes' codes.
#pragma once

#include "process/causecode.h"

#include <string>

// Longest path the platform takes, terminator included.
constexpr unsigned long kMaxPathChars = 4096;
extern char gacAppDataPath[kMaxPathChars];  // the data folder, filled by InitLocalAppDataPath
// The data folder path, without a trailing separator; empty until InitLocalAppDataPath succeeded.
const char* GetLocalAppDataPath();

constexpr const char* kComPortFileName = "comportnum.dat";  // remembers the last port that opened

extern int giExitApp;  // set when the operator asks the program to end (the window's close, Ctrl-C)

enum PortState {
    PORT_STATE_CLOSED = 0,
    PORT_STATE_OPEN = 1,
};
extern int giPortNumber;  // the COM port number of the run
extern PortState gePortState;
// The serial queues every opening of the port asks for.
constexpr int kInputQueueBytes = 1024;
constexpr int kOutputQueueBytes = 512;

enum AppState {
    APP_STATE_NO_FILE = 0,
    APP_STATE_READY = 1,
    APP_STATE_FIRMWARE = 2,
    APP_STATE_DONE = 3,
    APP_STATE_ERROR = 4,
};

// Abort: bit 0 of the abort word; any non-zero value means the operator asked to stop. Setting it
// says "Update Aborted!" in the status text box.
void APPLOGIC_SetAbort();
void APPLOGIC_ResetAbort();
int APPLOGIC_GetAbort();
// Why an abort was asked for when not by the operator ("ended by SIGTERM", a runner's deadline),
// with its code (Cause::Signal, Cause::Deadline), set before APPLOGIC_SetAbort; emptied with the
// abort word, when the cause is the operator's again.
void APPLOGIC_SetAbortReason(Cause cause, const std::string& reason);
const std::string& APPLOGIC_GetAbortReason();
Cause APPLOGIC_GetAbortCause();
