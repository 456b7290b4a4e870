/*
 * Carries an exchange with the gauge from pass to pass in an Exchange record, and does the port
 * reopening, waiting and failure noting around it. A pass begins with EXCHANGE_BeginPass, which
 * waits, looks at the abort word and reads a frame; the step follows, and EXCHANGE_EndPass then
 * judges the deadline and the result. Silences and refusals count towards the same attempts, and
 * reaching kMaxAttempts sets failed. Reasons go to the RunState, where the first one stays until
 * it is reset.
 */
#include "procedures/exchange.h"

#include "link/serialcmds.h"
#include "package/results.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "process/applog.h"
#include "process/mainpanel.h"
#include "process/process.h"

#include <string>

namespace {

bool gbStatusHeard = false;  // a status message came since PROCEDURE_ForgetStatusHeard

}  // namespace

void PROCEDURE_ResetFailureReason(RunState& run)
{
    run.failureReason.clear();
    run.failureCause = Cause::None;
}

void PROCEDURE_NoteFailure(RunState& run, Cause cause, const std::string& reason)
{
    // The first reason wins. An empty reason does not hold the place, so the next note would
    // replace it together with its cause.
    if (!run.failureReason.empty())
        return;
    run.failureReason = reason;
    run.failureCause = cause;
}

int PROCEDURE_ReopenPort(RunState& run, const char* owner, long baudRate, bool debugTexts)
{
    const int portNumber = run.giPortNumber;
    // Off while the port is closed and opened, and put back below on the one path that success and
    // failure share.
    int previousBreak = SetBreakOnLibraryErrors(0);
    // A failed close is logged but does not stop the reopening; the open alone decides the result.
    int closed = CloseCom(portNumber);
    if (closed < 0) {
        LogPrintf("%s::CloseCom Error=%ld", owner, static_cast<long>(closed));
        if (debugTexts)
            DebugPrintf("%s :: Error closing COM Port\r\n", owner);
    }
    int opened = OpenComConfig(portNumber, "", baudRate, 0, 8, 1, kInputQueueBytes, kOutputQueueBytes);
    if (opened < 0) {
        LogPrintf("%s::OpenComConfig Error=%ld", owner, static_cast<long>(opened));
        if (debugTexts)
            DebugPrintf("%s :: Error opening COM Port\r\n", owner);
    }
    SetBreakOnLibraryErrors(previousBreak);
    if (opened < 0)
        PROCEDURE_NoteFailure(run, Cause::PortReopen, "the port could not be opened again");
    return opened < 0 ? RESULT_FAILED : RESULT_OK;
}

void PROCEDURE_AwaitInput(const RunState& run, int unitBytes, double until)
{
    const int queued = GetInQLen(run.giPortNumber);
    // A negative count means the port gave no queue length, and sleeping for its bytes would be
    // pointless.
    const bool sleep = queued >= 0 && queued < unitBytes && run.giAbortFlags == 0;
    WaitForEvents(sleep ? until : Timer());
}

void PROCEDURE_Pause(double seconds)
{
    const double until = Timer() + seconds;
    // A single wait can end early, when something arrives, so it is repeated until the time is
    // reached.
    while (Timer() < until)
        WaitForEvents(until);
}

void EXCHANGE_BeginPass(Exchange& exchange)
{
    // A waiting step sleeps until a frame's bytes come or its deadline; the others only dispatch.
    const bool waiting = exchange.step == EXCHANGE_WAIT_STATUS || exchange.step == EXCHANGE_WAIT_ACK;
    // A waiting step without a deadline gets the present time, so it does not sleep either.
    PROCEDURE_AwaitInput(exchange.run, kFrameHeaderBytes, waiting && exchange.deadline > 0 ? exchange.deadline : Timer());
    // The abort marks the exchange failed without noting a reason; the frame is still read.
    if (exchange.run.giAbortFlags != 0)
        exchange.failed = true;
    exchange.result = SERIALCMDS_CheckForRxData(exchange.run.giPortNumber);
}

namespace {

void Show(const char* text)
{
    if (text)
        MAINPANEL_UpdateStatusText(text);
}

// The attempts spent: said as what they were, a refusal as a refusal and a silence as one.
void NoteAttemptsSpent(Exchange& exchange)
{
    if (exchange.refusals == 0) {
        PROCEDURE_NoteFailure(exchange.run, exchange.silentCause, exchange.silentReason);
        return;
    }
    // (A send and its refusal are two of the design's attempts: two refusals spend them.)
    const auto times = [](int n) { return n == 1 ? std::string("once") : n == 2 ? std::string("twice") : std::to_string(n) + " times"; };
    if (exchange.silences == 0) {
        PROCEDURE_NoteFailure(exchange.run, Cause::ItemRefused, "the gauge refused the item " + times(exchange.refusals));
        return;
    }
    // A tie counts as a refusal: one of each gives ItemRefused, while one refusal and two silences
    // give silentCause and "refused once, unanswered twice".
    PROCEDURE_NoteFailure(exchange.run, exchange.refusals >= exchange.silences ? Cause::ItemRefused : exchange.silentCause,
                          "the item was not taken: refused " + times(exchange.refusals) + ", unanswered " +
                              times(exchange.silences));
}

}  // namespace

void EXCHANGE_EndPass(Exchange& exchange)
{
    if (exchange.deadline != 0 && Timer() >= exchange.deadline) {
        ++exchange.attempts;
        ++exchange.silences;
        // With kMaxAttempts at 3, a count of 1 or 2 starts over and 3 fails.
        if (exchange.attempts < kMaxAttempts) {
            SERIALCMDS_ResetLastCommand();
            exchange.step = EXCHANGE_ARM_STATUS;
            // Cleared so that the same expiry is not counted again.
            exchange.deadline = 0;
            DebugPrintf("%s :: Retry %d\r\n", exchange.owner, exchange.attempts);
            Show(exchange.retryText);
        } else {
            exchange.failed = true;
            NoteAttemptsSpent(exchange);
            Show(exchange.lastText);
        }
    }
    // Looked at after the deadline, so it also fails a pass that was just granted a retry. If the
    // attempts ran out in this same pass, the reason noted above stands.
    if (exchange.result != 0) {
        exchange.failed = true;
        PROCEDURE_NoteFailure(exchange.run, Cause::AnswerMalformed, "the gauge's answer broke off");
        Show(exchange.portErrorText);
    }
}

void PROCEDURE_ForgetStatusHeard()
{
    gbStatusHeard = false;
}

bool PROCEDURE_StatusHeard()
{
    return gbStatusHeard;
}

void EXCHANGE_SetDeadline(Exchange& exchange, double seconds)
{
    exchange.deadline = Timer() + seconds;
}

void EXCHANGE_WaitForStatus(Exchange& exchange)
{
    if (SERIALCMDS_GetCommandTriggered() == 1) {
        gbStatusHeard = true;
        // Cleared at once, because EXCHANGE_EndPass of this same pass would otherwise count a
        // silence if the message came just as the time ran out.
        exchange.deadline = 0;
        exchange.step = EXCHANGE_SEND;
        MAINPANEL_ProgressBarUpdate(1);
        DebugPrintf("%s :: Got Status Msg\r\n", exchange.owner);
    }
}

void EXCHANGE_Rejected(Exchange& exchange, const char* retryDebug, const char* retryLog, const char* finalDebug,
                       const char* finalLog)
{
    ++exchange.refusals;
    // The refusal is counted before the comparison, so the attempt that reaches kMaxAttempts gets
    // no retry.
    const bool retry = ++exchange.attempts < kMaxAttempts;
    if (retry) {
        SERIALCMDS_ResetLastCommand();
        exchange.step = EXCHANGE_ARM_STATUS;
    } else {
        exchange.failed = true;
        NoteAttemptsSpent(exchange);
    }
    // The texts go through "%s", so a percent sign in them stays literal. A debug text may be
    // null; the log texts are passed on untested.
    if (const char* debug = retry ? retryDebug : finalDebug)
        DebugPrintf("%s", debug);
    LogPrintf("%s", retry ? retryLog : finalLog);
}

int EXCHANGE_Result(const Exchange& exchange)
{
    // The done flag and the step are not consulted: an exchange still under way also gives
    // RESULT_OK, so this is meant for after the last pass.
    return (exchange.result != 0 || exchange.failed) ? RESULT_FAILED : RESULT_OK;
}
