// One whole update run: the items of the update list in list order, each marked "Sending" and then
// "Sent" or "Failed", stopping after the first failure; after a firmware item the wait for the new
// application firmware's status message. Returns only when the run is over.
#pragma once

// 0 when every item was worked through, 1 when the run stopped at a failed item.
int GAUGEUPDATECONTROLLER_UpdateGauge();
