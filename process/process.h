// The values of the program as a whole: the data folder, the operator's COM port and its state,
// whether the program is asked to end, and the state the machine is in. The program (app/ and
// the front ends) sets them; the link and the procedures read none of them: a run's own values
// are its state (procedures/runstate.h), passed down.
// This header includes nothing.
#pragma once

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
extern int giPortNumber;       // the operator's COM port: the one opened, or offered to open
extern PortState gePortState;  // written by the state machine alone (app/applogic)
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
