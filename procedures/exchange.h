// What the procedures that talk to the gauge share: reopening the port at their own line settings,
// and the skeleton of an exchange with the application firmware (status message, frame,
// acknowledgement) with one attempt budget and one deadline. One pass of an exchange: dispatch
// events, see the abort word, read one frame, do the step, then check the deadline.
#pragma once

#include "link/serialcmds.h"
#include "procedures/runstate.h"

constexpr double kStatusWaitSeconds = 5.0;  // the gauge sends a status message well within this
constexpr int kMaxAttempts = 3;             // frames sent, rejections and time-outs together

// Why the run failed, in words an operator can act on and by its code: the first reason a
// procedure noted since the last reset, kept in the run's state (null and Cause::None: none).
void PROCEDURE_ResetFailureReason(RunState& run);
void PROCEDURE_NoteFailure(RunState& run, Cause cause, const std::string& reason);

// Closes and reopens the run's port at baudRate (no parity, 8 data bits, 1 stop bit); a failure is logged
// as "<owner>::CloseCom Error=%ld" or "<owner>::OpenComConfig Error=%ld" (and, with debugTexts,
// also sent to the debug output). 0 when the port opened, 3 when not.
int PROCEDURE_ReopenPort(RunState& run, const char* owner, long baudRate, bool debugTexts);

// One pass's look at events while a procedure waits for the gauge: what is pending is dispatched,
// and while less than unitBytes (a frame's head, a line) is waiting on the run's port, no abort is set
// and the port answers, the pass sleeps until bytes come or until (a time passed: no sleep).
void PROCEDURE_AwaitInput(const RunState& run, int unitBytes, double until);
// A pause the gauge needs, waited through the event loop: the window answers its operator all the
// while, and the pause ends at its time, not before.
void PROCEDURE_Pause(double seconds);
// Whether the gauge's application sent a status message that a wait took, since it was forgotten:
// the proof that new firmware has started, whichever procedure heard it.
void PROCEDURE_ForgetStatusHeard();
bool PROCEDURE_StatusHeard();

// The steps of an exchange with the application firmware, in order.
enum ExchangeStep {
    EXCHANGE_ARM_STATUS = 0,  // arm the trigger for the status message, set its deadline
    EXCHANGE_WAIT_STATUS,
    EXCHANGE_SEND,  // send the frame (or the next block), arm the acknowledgement
    EXCHANGE_WAIT_ACK,
    EXCHANGE_DONE,
};

struct Exchange {
    RunState& run;
    const char* owner;  // the procedure's name, for its debug texts
    // Status texts of a wait that tells the operator of its attempts (none: nothing shown).
    const char* retryText = nullptr;                        // a deadline passed, attempts left
    const char* lastText = nullptr;                         // a deadline passed, no attempt left
    const char* portErrorText = nullptr;                    // a reception failed
    const char* silentReason = "no answer from the gauge";  // noted when the attempts ran out
    Cause silentCause = Cause::NoAnswer;
    int step = EXCHANGE_ARM_STATUS;
    int attempts = 0;   // refusals and silences together
    int refusals = 0;   // of them, the gauge's refusals
    int silences = 0;   // and the deadlines passed unanswered
    double deadline = 0;  // 0: none
    int result = 0;       // of the last frame reception or send
    bool done = false;
    bool failed = false;
};

// Dispatches events, notes an abort (the pass still runs to its end) and reads one frame.
void EXCHANGE_BeginPass(Exchange& exchange);
// A passed deadline counts an attempt: with attempts left the exchange starts over at its first
// step ("<owner> :: Retry %d"), else it fails. A failed reception or send fails it too. The
// exchange's status texts are shown for each.
void EXCHANGE_EndPass(Exchange& exchange);
void EXCHANGE_SetDeadline(Exchange& exchange, double seconds);
// The wait for the status message: once it came, no deadline, progress 1, on to EXCHANGE_SEND.
void EXCHANGE_WaitForStatus(Exchange& exchange);
// The gauge rejected the frame: it counts an attempt; with attempts left the exchange starts over
// at its first step with the retry texts, else it fails with the final ones (a null debug text is
// none).
void EXCHANGE_Rejected(Exchange& exchange, const char* retryDebug, const char* retryLog, const char* finalDebug,
                       const char* finalLog);
// 0 when the exchange is done, 3 when it failed.
int EXCHANGE_Result(const Exchange& exchange);
