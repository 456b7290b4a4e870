// The runs in the station's records (records.sqlite in the tests' data folder), newest first.
#pragma once

#include "records/runrecord.h"

#include <vector>

std::vector<RunRecord> StationRuns();
