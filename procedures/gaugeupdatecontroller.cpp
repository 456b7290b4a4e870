#include "procedures/gaugeupdatecontroller.h"

#include "link/serialcmds.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/results.h"
#include "package/updatelist.h"
#include "package/vpath.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "procedures/exchange.h"
#include "procedures/firmwareupdate.h"
#include "procedures/languageupdate.h"
#include "procedures/settingsupdate.h"
#include "process/applog.h"
#include "process/mainpanel.h"

namespace {

void Tell(void (*watcher)(int position), int position)
{
    if (watcher)
        watcher(position);
}

// An item starts: it is the one worked on now.
void Started(RunState& run, const ItemWatcher& watcher, int position)
{
    run.currentItem = position;
    Tell(watcher.started, position);
}

// An item ends: the one worked on now is then the firmware still waiting to be heard, if any.
void Ended(RunState& run, const ItemWatcher& watcher, int position, int stillSending)
{
    if (run.currentItem == position)
        run.currentItem = stillSending;
    Tell(watcher.ended, position);
}

// A delete-all-probes item never stops the run, but a request the gauge refused (or the operator
// aborted) is its failure.
int GAUGEUPDATECONTROLLER_DeleteAllProbes(RunState& run, const UpdateItem* item)
{
    if (item->eItemType != UPDATE_ITEM_DELETE_ALL_PROBES)
        return RESULT_REJECTED;
    return PROBECONFIGUPDATE_DeleteProbes(run) == 0 ? RESULT_OK : RESULT_FAILED;
}

// After a firmware transfer the new application firmware talks at 460800 baud; it has three
// attempts of 5 seconds to send its first status message. Nothing is sent meanwhile.
int GAUGEUPDATECONTROLLER_WaitForGaugeBoot(RunState& run)
{
    constexpr const char* kOwner = "GAUGEUPDATECONTROLLER_WaitForGaugeBoot";
    DebugPrintf("%s\r\n", kOwner);
    if (PROCEDURE_ReopenPort(run, kOwner, kApplicationBaudRate, false) != 0)
        return RESULT_FAILED;

    SERIALCMDS_ResetLastCommand();
    MAINPANEL_ShowPhase("Waiting for the gauge to start");
    Exchange exchange {run,
                       kOwner,
                       "No Responce, Retrying\r\n",
                       "Failed.\r\n",
                       "Port Error, Failed.\r\n",
                       "the new firmware did not start",
                       Cause::FirmwareSilent};
    MAINPANEL_ProgressBarSetMax(kMaxAttempts);
    while (!exchange.done && !exchange.failed) {
        EXCHANGE_BeginPass(exchange);
        if (exchange.step == EXCHANGE_ARM_STATUS) {
            MAINPANEL_ProgressBarUpdate(0);
            SERIALCMDS_SetCommandTrigger(STATUS_MSG);
            exchange.step = EXCHANGE_WAIT_STATUS;
            EXCHANGE_SetDeadline(exchange, kStatusWaitSeconds);
        } else {
            EXCHANGE_WaitForStatus(exchange);
            if (exchange.step == EXCHANGE_SEND && run.giAbortFlags != 0) {
                exchange.failed = true;  // an aborted run hears no more
            } else if (exchange.step == EXCHANGE_SEND) {
                // Said once the new firmware has spoken, not while it is still awaited.
                MAINPANEL_UpdateStatusText("Gauge Booted\r\n");
                exchange.done = true;
            }
        }
        EXCHANGE_EndPass(exchange);
    }
    return EXCHANGE_Result(exchange);
}

// Runs the procedure of the item's kind. The firmware image and the gain and V-path tables are
// filled from the item's own payload first, so that each item sends what its own record carried.
int RunItemProcedure(RunState& run, UpdateItem* item)
{
    switch (item->eItemType) {
    case UPDATE_ITEM_FIRMWARE:
        if (FIRMWAREUPDATE_LoadHexFile(reinterpret_cast<const char*>(item->pcPayload), item->iPayloadSize) != 0)
            return RESULT_FAILED;
        return FIRMWAREUPDATE_UpdateGauge(run, gsFirmwareImage);
    case UPDATE_ITEM_GAIN:
        if (GAINUPDATE_LoadSettings(item->pcPayload, item->iPayloadSize) != 0)
            return RESULT_FAILED;
        return GAINUPDATE_UpdateGauge(run);
    case UPDATE_ITEM_VPATH:
        if (VPATHUPDATE_LoadSettings(item->pcPayload, item->iPayloadSize) != 0)
            return RESULT_FAILED;
        return VPATHUPDATE_UpdateGauge(run);
    case UPDATE_ITEM_PROBE_CONFIG:
        return PROBECONFIGUPDATE_UpdateGauge(run, item->pcPayload);
    case UPDATE_ITEM_LANGUAGE:
        return LANGUAGEUPDATE_UpdateGauge(run, item);
    case UPDATE_ITEM_DELETE_ALL_PROBES:
        return GAUGEUPDATECONTROLLER_DeleteAllProbes(run, item);
    default:
        return 0;
    }
}

// A firmware item whose new firmware was not heard in the boot wait is decided by the next item
// that listens for the gauge: heard, the firmware started late and was sent; not heard, it failed.
void DecideFirmware(RunState& run, UpdateItem* firmware, bool heard, bool silenceIsTheReason, const ItemWatcher& watcher)
{
    if (heard) {
        if (silenceIsTheReason)
            PROCEDURE_ResetFailureReason(run);  // the boot wait's silence is no longer the run's failure
        MAINPANEL_UpdateStatusText("Gauge Booted\r\n");
    }
    Ended(run, watcher, firmware->iItemNumber, 0);
    MAINPANEL_UpdateUpdateListItemStatus(firmware, heard ? UPDATE_STATUS_SENT : UPDATE_STATUS_FAILED);
}

int UpdateGauge(RunState& run, const ItemWatcher& watcher, int* itemReached)
{
    PROCEDURE_ResetFailureReason(run);
    const int items = UPDATELIST_GetNumItems();
    bool stopped = false;             // an item failed that ends the run
    bool failed = false;              // any item failed
    UpdateItem undecided {};          // firmware not heard yet (iItemNumber 0: none)
    bool silenceIsTheReason = false;  // the run's failure reason is that firmware's silence
    for (int position = 1; position <= items && !stopped; ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        item.eStatus = UPDATE_STATUS_SENDING;
        UPDATELIST_ReplaceItem(&item, position);
        MAINPANEL_UpdateUpdateListTable();
        if (item.eItemType >= UPDATE_ITEM_FIRMWARE && item.eItemType <= UPDATE_ITEM_DELETE_ALL_PROBES) {
            MAINPANEL_UpdateUpdateListItemStatus(&item, UPDATE_STATUS_SENDING);
            Started(run, watcher, position);
            *itemReached = position;
            if (item.eItemType != UPDATE_ITEM_FIRMWARE)
                MAINPANEL_ShowPhase(("Sending " + UPDATELIST_ComponentText(&item)).c_str());
            // A firmware not heard by the time the next firmware's transfer begins never started
            // (its boot wait noted why): what the gauge says later is the next one's, not its.
            if (undecided.iItemNumber != 0 && item.eItemType == UPDATE_ITEM_FIRMWARE) {
                DecideFirmware(run, &undecided, false, false, watcher);
                failed = true;
                undecided = UpdateItem {};
            }
            int result = RunItemProcedure(run, &item);
            // Every item but firmware begins by waiting for the gauge's status message.
            if (undecided.iItemNumber != 0 && item.eItemType != UPDATE_ITEM_FIRMWARE) {
                const bool heard = PROCEDURE_StatusHeard();
                DecideFirmware(run, &undecided, heard, silenceIsTheReason, watcher);
                failed = failed || !heard;
                undecided = UpdateItem {};
            }
            // New firmware counts as sent once it has booted and spoken; the item stays "Sending"
            // through that wait and, when the gauge stays silent, until a later item hears it.
            const bool reasonBefore = !run.failureReason.empty();
            if (result == 0 && item.eItemType == UPDATE_ITEM_FIRMWARE && GAUGEUPDATECONTROLLER_WaitForGaugeBoot(run) != 0) {
                undecided = item;
                silenceIsTheReason = !reasonBefore;
                PROCEDURE_ForgetStatusHeard();
                MAINPANEL_UpdateUpdateListTable();
                continue;
            }
            if (result != 0 && item.eItemType != UPDATE_ITEM_DELETE_ALL_PROBES)
                stopped = true;
            failed = failed || result != 0;
            Ended(run, watcher, position, undecided.iItemNumber);
            MAINPANEL_UpdateUpdateListItemStatus(&item, result == 0 ? UPDATE_STATUS_SENT : UPDATE_STATUS_FAILED);
        }
        MAINPANEL_UpdateUpdateListTable();
    }
    // Nothing after the firmware listened: its silence is its failure.
    if (undecided.iItemNumber != 0) {
        if (!stopped)
            PROCEDURE_NoteFailure(run, Cause::FirmwareSilent, "the new firmware did not start");
        DecideFirmware(run, &undecided, false, false, watcher);
        failed = true;
        MAINPANEL_UpdateUpdateListTable();
    }
    // A gauge that went away: its line is let go here; the port's state is the caller's to close.
    run.gbPortLost = GetInQLen(run.giPortNumber) == RS_IO_ERROR;
    if (run.gbPortLost)
        CloseCom(run.giPortNumber);
    return failed ? 1 : 0;
}

// Why the run failed, in words an operator can act on, and its code. A time limit that passed
// while the bootloader was awaited says that the gauge never came, or that its firmware ran.
void FailureReason(const RunState& run, RunVerdict* verdict)
{
    if (run.giAbortFlags != 0) {
        verdict->cause = run.abortReason.empty() ? "aborted by the operator" : run.abortReason;
        verdict->code =
            run.abortCause == Cause::Deadline &&
                    (run.failureCause == Cause::NoBootloader || run.failureCause == Cause::BootloaderMissed)
                ? run.failureCause
                : run.abortCause;
        // The operator was told what to do meanwhile: the end says it again.
        if (verdict->code == Cause::BootloaderMissed && !run.failureReason.empty())
            verdict->cause = run.failureReason + " (" + verdict->cause + ")";
    } else if (run.gbPortLost) {
        verdict->cause = "the gauge went away (cable or power)";
        verdict->code = Cause::GaugeGone;
    } else if (!run.failureReason.empty()) {
        verdict->cause = run.failureReason;
        verdict->code = run.failureCause;
    } else {
        verdict->cause = "an item was not sent";
        verdict->code = Cause::LineError;
    }
}

}  // namespace

const char* GAUGEUPDATECONTROLLER_OutcomeWord(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Passed:
        return "passed";
    case RunOutcome::Aborted:
        return "aborted";
    default:
        return "failed";
    }
}

RunVerdict GAUGEUPDATECONTROLLER_EndedBeforeItsStart(Cause cause, const std::string& reason)
{
    RunVerdict verdict;
    verdict.outcome = RunOutcome::Aborted;
    verdict.cause = reason;
    verdict.code = cause;
    verdict.sentSha256 = UPDATELIST_Signature().archiveSha256;
    return verdict;
}

RunVerdict GAUGEUPDATECONTROLLER_UpdateGauge(RunState& run, const ItemWatcher& watcher)
{
    RunVerdict verdict;
    verdict.sentSha256 = UPDATELIST_Signature().archiveSha256;
    const bool failed = UpdateGauge(run, watcher, &verdict.itemReached) != 0;
    verdict.portLost = run.gbPortLost;
    if (run.giAbortFlags != 0)
        verdict.outcome = RunOutcome::Aborted;
    else
        verdict.outcome = failed ? RunOutcome::Failed : RunOutcome::Passed;
    if (verdict.outcome != RunOutcome::Passed)
        FailureReason(run, &verdict);
    return verdict;
}
