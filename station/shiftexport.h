// The shift's report written for a shift leader: NAME.csv (records --report --csv's form) and
// NAME.pdf, printable (Qt's PDF writer): the summary, the chart of runs per hour, the runs.
#pragma once

#include "records/shiftreport.h"
#include "station/shift.h"

#include <string>

// Writes both files beside each other (basePath without its extension); 0, or -1 with why.
int SHIFTEXPORT_Write(const std::string& basePath, const ShiftReport& report, const ShiftFigures& figures, std::string* why);
