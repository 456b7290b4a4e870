// The operator's COM port: its number, whether the operator opened it, opening and closing it for
// the operator at 115200 baud, and "comportnum.dat", which remembers the last port that opened.
// The update procedures reopen giPortNumber at their own settings and never write gePortState:
// the state machine (applogic.h) is its one writer (a gauge that went away: the run's controller
// lets its line go and says so in its verdict).
#pragma once

#include "process/process.h"

constexpr long kOperatorBaudRate = 115200;

// 0 with *portNumber filled, 24 when there is no file, 22 when it holds fewer than 4 bytes.
int LoadComPort(int* portNumber);
// Rewrites the file with the number; failures are silent.
void SaveComPort(int portNumber);

// Opens the number the operator chose (the operator view's port number): 0 when it opened (and is
// remembered), 3 when not; the view shows the port's condition.
int OpenComPort();
// The same for a number the caller already has (the runner's --port).
int OpenComPortNumber(int portNumber);
void CloseComPort();
