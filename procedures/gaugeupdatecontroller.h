// One whole update run: the items of the update list in list order, each marked "Sending" and then
// "Sent" or "Failed". A failed item stops the run, except a delete-all-probes item and a firmware
// item whose new firmware never spoke in the boot wait after its transfer: the items after those
// still run, and the run counts as failed. Returns only when the run is over.
#pragma once

#include <string>

// Who learns of each item's start and end (by its position in the list) besides the operator: the
// run's record. Either may be null.
struct ItemWatcher {
    void (*started)(int position) = nullptr;
    void (*ended)(int position) = nullptr;
};

// 0 when every item was sent, 1 when any item failed.
int GAUGEUPDATECONTROLLER_UpdateGauge(const ItemWatcher& watcher = {});
// Why the last run failed, in words an operator can act on.
std::string GAUGEUPDATECONTROLLER_FailureReason();
