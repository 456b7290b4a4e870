// One whole update run: the items of the update list in list order, each marked "Sending" and then
// "Sent" or "Failed". A failed item stops the run, except a delete-all-probes item and a firmware
// item whose new firmware never spoke in the boot wait after its transfer: the items after those
// still run, and the run counts as failed. Such a firmware counts as sent when the next item that
// listens hears the gauge, and as failed once another firmware's transfer begins first. Returns
// only when the run is over, with its verdict.
#pragma once

#include "procedures/runstate.h"
#include "process/causecode.h"

#include <string>

// Who learns of each item's start and end (by its position in the list) besides the operator: the
// run's record. Either may be null.
struct ItemWatcher {
    void (*started)(int position) = nullptr;
    void (*ended)(int position) = nullptr;
};

// How a run ended, decided once, here, at its end: the window, the run's record, the runner's
// summary and (through it) the station show it and work nothing out of their own.
enum class RunOutcome { Passed, Failed, Aborted };
struct RunVerdict {
    RunOutcome outcome = RunOutcome::Failed;
    std::string cause;         // in words an operator can act on; empty for a pass
    Cause code = Cause::None;  // the cause's stable code
    int itemReached = 0;       // the position of the last item started (0: none)
    std::string sentSha256;    // of the package's bytes the run sent from
    bool portLost = false;     // the gauge's line went away (its port was let go)
};
// The record's word for an outcome: "passed", "failed", "aborted".
const char* GAUGEUPDATECONTROLLER_OutcomeWord(RunOutcome outcome);
// The verdict of a run that was ended before it could start (a termination request between the
// port's opening and the start): aborted, for that reason and its code.
RunVerdict GAUGEUPDATECONTROLLER_EndedBeforeItsStart(Cause cause, const std::string& reason);

// Runs the update list on the run's port, passing the run's state down to every procedure; an
// abort asked for in it (APPLOGIC_SetAbort) ends the run as aborted, for the reason given with it
// or the operator's.
RunVerdict GAUGEUPDATECONTROLLER_UpdateGauge(RunState& run, const ItemWatcher& watcher = {});
