// One whole update run: the items of the update list in list order, each marked "Sending" and then
// "Sent" or "Failed". A failed item stops the run, except a delete-all-probes item and a firmware
// item whose new firmware never spoke in the boot wait after its transfer: the items after those
// still run, and the run counts as failed. Returns only when the run is over.
#pragma once

#include <string>

// 0 when every item was sent, 1 when any item failed.
int GAUGEUPDATECONTROLLER_UpdateGauge();
// Why the last run failed, in words an operator can act on.
std::string GAUGEUPDATECONTROLLER_FailureReason();
