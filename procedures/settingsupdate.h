// The four settings procedures, one design: reopen the run's port at 460800 baud, wait for the gauge's
// status message (5 s), send the item's frame, wait for its acknowledgement (2 s), and start over
// on a rejection or time-out within a budget of three attempts (frames sent, rejections and
// time-outs together). Each returns 0 when the gauge acknowledged with 'A', 3 on any failure
// (port not reopened, serial failure, abort, attempts used up). The port stays open.
#pragma once

#include "procedures/runstate.h"

#include <cstdint>

int GAINUPDATE_UpdateGauge(RunState& run);
int VPATHUPDATE_UpdateGauge(RunState& run);
int PROBECONFIGUPDATE_UpdateGauge(RunState& run, const uint8_t* image);
int PROBECONFIGUPDATE_DeleteProbes(RunState& run);
