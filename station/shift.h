// The shift at a glance, from the station's records: runs passed, failed and aborted since the
// station started and since midnight, the first-pass yield of today's gauges, overall and by port,
// the most frequent reasons of today's failures and today's runs hour by hour. Kept as runs end
// (ShiftState): a run costs the same at the 100th and at the 100,000th. Pure: the runs and the two
// times are given; "today" is the local day that midnightUtc opens.
#pragma once

#include "records/shiftreport.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

struct ShiftFigures {
    OutcomeCounts sinceStart;
    OutcomeCounts sinceMidnight;
    int gauges = 0;                                    // today's gauges (by gauge id; a run without one is a gauge of its own)
    int passedFirstTime = 0;                           // of them, those whose first run today passed
    std::vector<std::pair<std::string, int>> reasons;  // today's failure reasons, most frequent first (at most 3)
    std::array<OutcomeCounts, 24> byHour {};           // today's runs by the local hour they started
    std::vector<YieldFigures> byPort;                  // today's first-pass yield by port ("COM3"), in port order
};

constexpr std::size_t kShiftReasonsShown = 3;

// The shift's figures as its runs come, oldest first.
struct ShiftState {
    std::string stationStartUtc, midnightUtc;
    OutcomeCounts sinceStart;
    ShiftTally today;
    std::array<OutcomeCounts, 24> byHour {};
};
ShiftState SHIFT_Begin(const std::string& stationStartUtc, const std::string& midnightUtc);
// An ended run (one still running, or from before both times, counts nowhere).
void SHIFT_Add(ShiftState& state, const RunRecord& run);
ShiftFigures SHIFT_FiguresOf(const ShiftState& state);

// The same from runs in any order, all at once.
ShiftFigures SHIFT_Figures(const std::vector<RunRecord>& runs, const std::string& stationStartUtc,
                           const std::string& midnightUtc);
ShiftState SHIFT_StateOf(const std::vector<RunRecord>& runs, const std::string& stationStartUtc,
                         const std::string& midnightUtc);
// The first-pass yield in whole percent, or -1 when no gauge ran today.
int SHIFT_YieldPercent(const ShiftFigures& figures);
// The chart's axis for a highest bar of highest runs: its top and its number of ticks, each tick
// a whole number of runs (1, 2, 5, 10, 20, 50, ... apart, at most six ticks).
struct AxisSteps {
    int top = 1;
    int ticks = 2;
};
AxisSteps SHIFT_AxisSteps(int highest);
