#include "station/shift.h"

#include "records/recordformat.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

// A record's UTC text (2026-12-31T20:10:01.837Z) as a time; -1 when it is none.
std::time_t TimeOf(const std::string& utc)
{
    std::tm parts {};
    if (utc.size() < 19 || std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                                       &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return -1;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return ::timegm(&parts);
}

void Count(OutcomeCounts& counts, const std::string& outcome)
{
    if (outcome == kOutcomePassed)
        ++counts.passed;
    else if (outcome == kOutcomeAborted)
        ++counts.aborted;
    else
        ++counts.failed;
}

}  // namespace

ShiftFigures SHIFT_Figures(const std::vector<RunRecord>& runs, const std::string& stationStartUtc, const std::string& midnightUtc)
{
    ShiftFigures figures;
    std::vector<const RunRecord*> today;
    for (const RunRecord& run : runs) {
        if (run.outcome == kOutcomeRunning)
            continue;
        if (run.startedUtc >= stationStartUtc)
            Count(figures.sinceStart, run.outcome);
        if (run.startedUtc < midnightUtc)
            continue;
        today.push_back(&run);
        Count(figures.sinceMidnight, run.outcome);
        const std::time_t started = TimeOf(run.startedUtc);
        std::tm local {};
        if (started >= 0 && ::localtime_r(&started, &local))
            Count(figures.byHour[static_cast<std::size_t>(local.tm_hour)], run.outcome);
    }
    // Each gauge's first run of the day decides its first pass.
    std::sort(today.begin(), today.end(), [](const RunRecord* a, const RunRecord* b) { return a->startedUtc < b->startedUtc; });
    std::map<std::string, bool> firstPassed;
    std::map<std::string, int> reasons;
    for (const RunRecord* run : today) {
        const std::string gauge = run->gaugeId.empty() ? "run " + run->runId : "gauge " + run->gaugeId;
        firstPassed.emplace(gauge, run->outcome == kOutcomePassed);
        if (run->outcome != kOutcomePassed && run->outcome != kOutcomeAborted)
            ++reasons[run->reason.empty() ? "no reason recorded" : run->reason];
    }
    figures.gauges = static_cast<int>(firstPassed.size());
    figures.passedFirstTime =
        static_cast<int>(std::count_if(firstPassed.begin(), firstPassed.end(), [](const auto& gauge) { return gauge.second; }));
    figures.reasons.assign(reasons.begin(), reasons.end());
    std::stable_sort(figures.reasons.begin(), figures.reasons.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (figures.reasons.size() > kShiftReasonsShown)
        figures.reasons.resize(kShiftReasonsShown);
    return figures;
}

int SHIFT_YieldPercent(const ShiftFigures& figures)
{
    return figures.gauges == 0 ? -1 : (figures.passedFirstTime * 100 + figures.gauges / 2) / figures.gauges;
}

std::string SHIFT_MidnightUtc(const std::string& nowUtc)
{
    const std::time_t now = TimeOf(nowUtc);
    std::tm local {};
    if (now < 0 || !::localtime_r(&now, &local))
        return nowUtc;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return RECORDS_Utc(std::mktime(&local));
}

AxisSteps SHIFT_AxisSteps(int highest)
{
    constexpr int kMostTicks = 6;
    highest = std::max(highest, 1);
    for (long long decade = 1;; decade *= 10)
        for (long long step : {decade, 2 * decade, 5 * decade}) {
            const long long top = (highest + step - 1) / step * step;
            if (top / step + 1 <= kMostTicks)
                return {static_cast<int>(top), static_cast<int>(top / step + 1)};
        }
}
