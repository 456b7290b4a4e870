/*
 * Counts runs into a ShiftState one at a time and turns that state into the figures the view
 * draws. SHIFT_Begin fixes the two times, SHIFT_Add takes each ended run, and SHIFT_FiguresOf
 * reads the totals without changing them. SHIFT_StateOf sorts a whole list and sends it down the
 * same path. The midnight stays as given, so a new day needs a new state.
 */
#include "station/shift.h"

#include "records/recordformat.h"

#include <algorithm>
#include <ctime>

ShiftState SHIFT_Begin(const std::string& stationStartUtc, const std::string& midnightUtc)
{
    ShiftState state;
    state.stationStartUtc = stationStartUtc;
    state.midnightUtc = midnightUtc;
    state.today.byPerson = false;  // the view shows no operator's or lot's yield: the report does
    return state;
}

void SHIFT_Add(ShiftState& state, const RunRecord& run)
{
    if (run.outcome == kOutcomeRunning)
        return;
    // The times are compared as text, which needs one UTC format for all of them. The two tests
    // are independent: with a station started at 10:00, a run from 08:00 today counts since
    // midnight only.
    if (run.startedUtc >= state.stationStartUtc)
        SHIFTREPORT_Count(state.sinceStart, run.outcome);
    if (run.startedUtc < state.midnightUtc)
        return;
    SHIFTREPORT_Add(state.today, run);
    // A start time that gives no valid local hour leaves the run out of the chart, though it is
    // already in the day's totals.
    const std::time_t started = RECORDS_TimeOf(run.startedUtc);
    std::tm local {};
    if (started >= 0 && ::localtime_r(&started, &local))
        SHIFTREPORT_Count(state.byHour[static_cast<std::size_t>(local.tm_hour)], run.outcome);
}

ShiftFigures SHIFT_FiguresOf(const ShiftState& state)
{
    ShiftFigures figures;
    figures.sinceStart = state.sinceStart;
    figures.sinceMidnight = state.today.counts;
    figures.gauges = state.today.all.yield.gauges;
    figures.passedFirstTime = state.today.all.yield.passedFirstTime;
    figures.reasons = SHIFTREPORT_Causes(state.today, kShiftReasonsShown);
    figures.byHour = state.byHour;
    figures.byPort = SHIFTREPORT_Groups(state.today.ports);
    return figures;
}

ShiftState SHIFT_StateOf(const std::vector<RunRecord>& runs, const std::string& stationStartUtc, const std::string& midnightUtc)
{
    // Oldest first: each gauge's first run of the day decides its first pass.
    std::vector<const RunRecord*> sorted;
    sorted.reserve(runs.size());
    for (const RunRecord& run : runs)
        sorted.push_back(&run);
    // Stable, so runs with the same start time keep the order they were given in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RunRecord* a, const RunRecord* b) { return a->startedUtc < b->startedUtc; });
    ShiftState state = SHIFT_Begin(stationStartUtc, midnightUtc);
    for (const RunRecord* run : sorted)
        SHIFT_Add(state, *run);
    return state;
}

ShiftFigures SHIFT_Figures(const std::vector<RunRecord>& runs, const std::string& stationStartUtc, const std::string& midnightUtc)
{
    return SHIFT_FiguresOf(SHIFT_StateOf(runs, stationStartUtc, midnightUtc));
}

int SHIFT_YieldPercent(const ShiftFigures& figures)
{
    return SHIFTREPORT_YieldPercent({"", 0, figures.gauges, figures.passedFirstTime});
}

AxisSteps SHIFT_AxisSteps(int highest)
{
    constexpr int kMostTicks = 6;
    highest = std::max(highest, 1);
    for (long long decade = 1;; decade *= 10)
        for (long long step : {decade, 2 * decade, 5 * decade}) {
            // Rounds highest up to a multiple of step. For 7, step 1 needs 8 ticks, too many; step
            // 2 gives top 8 with 5 ticks (0, 2, 4, 6, 8). The loop ends because a step of at least
            // highest needs just two ticks.
            const long long top = (highest + step - 1) / step * step;
            if (top / step + 1 <= kMostTicks)
                return {static_cast<int>(top), static_cast<int>(top / step + 1)};
        }
}
