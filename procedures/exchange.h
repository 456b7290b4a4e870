// What the procedures that talk to the gauge share: reopening the port at their own line settings,
// and the skeleton of an exchange with the application firmware (status message, frame,
// acknowledgement) with one attempt budget and one deadline. One pass of an exchange: dispatch
// events, see the abort word, read one frame, do the step, then check the deadline.
#pragma once

#include "link/serialcmds.h"

constexpr double kStatusWaitSeconds = 5.0;  // the gauge sends a status message well within this
constexpr int kMaxAttempts = 3;             // frames sent, rejections and time-outs together

// Closes and reopens the port at baudRate (no parity, 8 data bits, 1 stop bit); a failure is logged
// as "<owner>::CloseCom Error=%ld" or "<owner>::OpenComConfig Error=%ld" (and, with debugTexts,
// also sent to the debug output). 0 when the port opened, 3 when not.
int PROCEDURE_ReopenPort(const char* owner, int portNumber, long baudRate, bool debugTexts);

struct Exchange {
    const char* owner;       // the procedure's name, for its debug texts
    int step = 0;
    int attempts = 0;
    double deadline = 0;     // 0: none
    int result = 0;          // of the last frame reception or send
    bool done = false;
    bool failed = false;
};

// Dispatches events, notes an abort (the pass still runs to its end) and reads one frame.
void EXCHANGE_BeginPass(Exchange& exchange);
// A passed deadline counts an attempt: with attempts left the exchange starts over at step 0
// ("<owner> :: Retry %d"), else it fails. A failed reception or send fails it too.
void EXCHANGE_EndPass(Exchange& exchange);
void EXCHANGE_SetDeadline(Exchange& exchange, double seconds);
// Step 1, the wait for the status message: once it came, no deadline, progress 1, step 2.
void EXCHANGE_WaitForStatus(Exchange& exchange);
// The gauge rejected the frame: it counts an attempt; with attempts left the exchange starts over
// at step 0 with the retry texts, else it fails with the final ones (a null debug text is none).
void EXCHANGE_Rejected(Exchange& exchange, const char* retryDebug, const char* retryLog, const char* finalDebug,
                       const char* finalLog);
// 0 when the exchange is done, 3 when it failed.
int EXCHANGE_Result(const Exchange& exchange);
