/*
 * Moves the application between its states and carries out what each one needs on entry.
 * APPLOGIC_Update matches an event against a transition table, which sets geAppState and a pending
 * flag; the loop in that call then runs the new state's entry action. A whole update run takes
 * place inside the entry action of APP_STATE_FIRMWARE, and its verdict stays in gVerdict for the
 * next state and later queries. gpRun points to the run's state only meanwhile, so abort calls
 * outside a run do nothing.
 */
#include "app/applogic.h"

#include "app/comport.h"
#include "app/recording.h"
#include "package/updatelist.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "procedures/gaugeupdatecontroller.h"
#include "process/applog.h"
#include "process/mainpanel.h"

#include <string>

namespace {

AppState geAppState = APP_STATE_NO_FILE;
RunVerdict gVerdict;        // the last run's, as its controller decided it
RunState* gpRun = nullptr;  // the run under way (the entry action of APP_STATE_FIRMWARE)
// 1 while geAppState is set but its entry action has not run. It is cleared before EnterState, so
// a change made by the entry action itself survives and brings another pass.
int giAppStateChanged = 0;
void EnterState(AppState state)
{
    switch (state) {
    case APP_STATE_NO_FILE:
        MAINPANEL_ResetControls();
        MAINPANEL_UpdateCommandButtons(APP_STATE_NO_FILE);
        MAINPANEL_UpdateUpdateListTable();
        ProcessSystemEvents();
        DebugPrintf("STATE :: APP_STATE_NO_FILE\r\n");
        break;
    case APP_STATE_READY:
        UPDATELIST_ResetAllItemsStatus(UPDATE_STATUS_NOT_STARTED);
        MAINPANEL_ProgressBarUpdate(0);
        MAINPANEL_ShowPhase("");
        MAINPANEL_ShowResult(RUN_SHOWN_NONE);
        MAINPANEL_EmptyStatusText();
        ProcessSystemEvents();
        MAINPANEL_UpdateCommandButtons(APP_STATE_READY);
        MAINPANEL_UpdateUpdateListTable();
        DebugPrintf("STATE :: APP_STATE_READY\r\n");
        LogPrintf("STATE::APP_STATE_READY");
        break;
    case APP_STATE_FIRMWARE: {
        // The run's state first: an abort asked for while the run begins is the run's.
        RunState run(giPortNumber);
        gpRun = &run;
        MAINPANEL_UpdateCommandButtons(APP_STATE_FIRMWARE);
        MAINPANEL_UpdateUpdateListTable();
        ProcessSystemEvents();
        DebugPrintf("STATE :: APP_STATE_FIRMWARE\r\n");
        LogPrintf("STATE::APP_STATE_FIRMWARE");
        // Must come before the controller: it clears the item times that the two callbacks below
        // fill in.
        RECORDING_RunStarted();
        gVerdict = GAUGEUPDATECONTROLLER_UpdateGauge(run, {RECORDING_ItemStarted, RECORDING_ItemEnded});
        // run is local to this block, so the pointer must be cleared before the block ends.
        gpRun = nullptr;
        // A gauge that went away is said where the port is shown, and its port is closed: it must
        // be opened again (the gauge back) before another run; the run's texts stay as they were.
        if (gVerdict.portLost) {
            gePortState = PORT_STATE_CLOSED;
            MAINPANEL_ShowPortState(kPortLostText, PORT_STATE_CLOSED);
            // "Transfer Aborted" alone reads as if the operator aborted: the status box says why.
            MAINPANEL_UpdateStatusText("The gauge went away (cable or power)\r\n");
        }
        RECORDING_RunEnded(gVerdict);
        // Only marks the change: the entry action of APP_STATE_DONE runs on the next pass of
        // APPLOGIC_Update's loop, not nested in this one.
        APPLOGIC_ChangeState(APP_STATE_DONE);
        break;
    }
    case APP_STATE_DONE:
        MAINPANEL_UpdateCommandButtons(APP_STATE_DONE);
        MAINPANEL_UpdateUpdateListTable();
        ProcessSystemEvents();
        if (gVerdict.outcome == RunOutcome::Passed) {
            MAINPANEL_ShowPhase("Done");
            MAINPANEL_UpdateStatusText("All Updates Completed\r\n");
            MAINPANEL_ShowResult(RUN_SHOWN_PASSED);
            LogPrintf("STATE::APP_STATE_DONE - OK");
        } else {
            // The record's reason: the operator's abort, a signal's or a time-out's, or the failure.
            MAINPANEL_ShowPhase(("Failed: " + gVerdict.cause).c_str());
            MAINPANEL_ShowResult(RUN_SHOWN_FAILED);
            MAINPANEL_UpdateStatusText("Update Failed!\r\n");
            LogPrintf("STATE::APP_STATE_DONE - Fail");
        }
        DebugPrintf("STATE :: APP_STATE_DONE\r\n");
        break;
    case APP_STATE_ERROR:
        MAINPANEL_UpdateCommandButtons(APP_STATE_ERROR);
        MAINPANEL_UpdateUpdateListTable();
        ProcessSystemEvents();
        DebugPrintf("STATE :: APP_STATE_ERROR\r\n");
        LogPrintf("STATE::APP_STATE_ERROR");
        break;
    }
}

// One row of the table: event is a bit tested against the mask passed in. In APP_STATE_READY, 0x08
// leads to APP_STATE_FIRMWARE, while 0x20 matches no row and is ignored. No row starts from
// APP_STATE_FIRMWARE, which is left only through its own entry action.
struct Transition {
    AppState from;
    unsigned event;
    AppState to;
};

// The first match wins; every other pairing of state and event is ignored.
constexpr Transition kTransitions[] = {
    {APP_STATE_NO_FILE, APP_EVENT_FILE_LOADED, APP_STATE_READY}, {APP_STATE_READY, APP_EVENT_START_UPDATE, APP_STATE_FIRMWARE},
    {APP_STATE_READY, APP_EVENT_FILE_LOADED, APP_STATE_READY},   {APP_STATE_READY, APP_EVENT_FILE_NOT_LOADED, APP_STATE_NO_FILE},
    {APP_STATE_DONE, APP_EVENT_RESET_NEXT, APP_STATE_READY},     {APP_STATE_ERROR, APP_EVENT_RESET_NEXT, APP_STATE_READY},
};

// A package the policy refuses by the time its run would start goes: nothing of it is sent, and
// the operator reads why, as at a load.
bool StartAllowed()
{
    std::string cause;
    if (UPDATELIST_CheckAtStart(&cause) == 0)
        return true;
    UPDATELIST_ClearListAndFreeMem();
    APPLOGIC_ChangeState(APP_STATE_NO_FILE);
    // Entered by hand because the caller returns without reaching its loop. With the flag then
    // cleared, the next update does not repeat this entry action after the refusal has been shown.
    EnterState(APP_STATE_NO_FILE);
    giAppStateChanged = 0;
    MAINPANEL_UpdateStatusText("Error : Package signature not valid!");
    MAINPANEL_UpdateStatusText(("\r\nRefused at the start: " + cause + "\r\n").c_str());
    return false;
}

}  // namespace

// The entry action of APP_STATE_NO_FILE is left pending until the first APPLOGIC_Update that is
// not a port change.
void APPLOGIC_Init()
{
    gePortState = PORT_STATE_CLOSED;
    APPLOGIC_ChangeState(APP_STATE_NO_FILE);
}

void APPLOGIC_ChangeState(AppState state)
{
    geAppState = state;
    giAppStateChanged = 1;
}

void APPLOGIC_Update(unsigned events)
{
    if (events & APP_EVENT_PORT_CHANGED) {
        MAINPANEL_UpdateCommandButtons(geAppState);
        ProcessSystemEvents();
        return;
    }
    if ((events & APP_EVENT_START_UPDATE) && geAppState == APP_STATE_READY && giAppStateChanged == 0 && !StartAllowed())
        return;
    // A start from APP_STATE_READY takes three passes: the first matches the row, the second runs
    // the whole update and asks for APP_STATE_DONE, the third enters that state and ends the loop.
    do {
        if (giAppStateChanged == 1) {
            giAppStateChanged = 0;
            EnterState(geAppState);
        }
        for (const Transition& transition : kTransitions) {
            if (transition.from == geAppState && (events & transition.event)) {
                // One event makes one transition. Left set, APP_EVENT_FILE_LOADED would match the
                // row from APP_STATE_READY to itself on every pass, and the loop would not end.
                events = 0;
                APPLOGIC_ChangeState(transition.to);
                break;
            }
        }
    } while (giAppStateChanged != 0);
}

void APPLOGIC_SetAbort()
{
    if (!gpRun)
        return;
    gpRun->giAbortFlags |= 1;
    MAINPANEL_UpdateStatusLine("Update Aborted!\r\n");
}

void APPLOGIC_SetAbortReason(Cause cause, const std::string& reason)
{
    if (!gpRun)
        return;
    gpRun->abortCause = cause;
    gpRun->abortReason = reason;
}

Cause APPLOGIC_TerminationCause()
{
    return EVENTLOOP_TerminationReason().empty() ? Cause::Operator : Cause::Signal;
}

void APPLOGIC_AbortForTermination()
{
    APPLOGIC_SetAbortReason(APPLOGIC_TerminationCause(), EVENTLOOP_TerminationReason());
    APPLOGIC_SetAbort();
}

AppState APPLOGIC_GetState()
{
    return geAppState;
}

int APPLOGIC_GetRunResult()
{
    return gVerdict.outcome == RunOutcome::Passed ? 0 : 1;
}

int APPLOGIC_CurrentItem()
{
    return gpRun ? gpRun->currentItem : 0;
}

const RunVerdict& APPLOGIC_LastVerdict()
{
    return gVerdict;
}

// Leaves the machine's state alone; only the verdict is replaced. The port is passed on because
// the record would otherwise take giPortNumber.
void APPLOGIC_EndBeforeTheStart(Cause cause, const std::string& reason, int portNumber)
{
    gVerdict = GAUGEUPDATECONTROLLER_EndedBeforeItsStart(cause, reason);
    RECORDING_RunEndedBeforeItsStart(gVerdict, portNumber);
}

int APPLOGIC_OpenPort(int portNumber)
{
    const int result = OpenComPortNumber(portNumber);
    if (result == 0)
        gePortState = PORT_STATE_OPEN;
    APPLOGIC_Update(APP_EVENT_PORT_CHANGED);
    return result;
}

void APPLOGIC_ClosePort()
{
    CloseComPort();
    gePortState = PORT_STATE_CLOSED;
    APPLOGIC_Update(APP_EVENT_PORT_CHANGED);
}

bool APPLOGIC_LookForTheGauge()
{
    // The input queue length serves as the probe: RS_IO_ERROR means the port has gone, and any
    // other value leaves everything as it is.
    if (gePortState != PORT_STATE_OPEN || (geAppState != APP_STATE_DONE && geAppState != APP_STATE_ERROR) ||
        GetInQLen(giPortNumber) != RS_IO_ERROR)
        return false;
    // CloseComPort would also show "Port Closed"; here the panel is to say that the port was lost.
    CloseCom(giPortNumber);
    gePortState = PORT_STATE_CLOSED;
    MAINPANEL_ShowPortState(kPortLostText, PORT_STATE_CLOSED);
    MAINPANEL_UpdateStatusLine("The gauge went away: the result above was its own\r\n");
    APPLOGIC_Update(APP_EVENT_PORT_CHANGED);
    MAINPANEL_ShowResult(RUN_SHOWN_NONE);
    return true;
}
