#include "station/shift.h"

#include "records/recordformat.h"

#include <algorithm>
#include <ctime>

ShiftFigures SHIFT_Figures(const std::vector<RunRecord>& runs, const std::string& stationStartUtc, const std::string& midnightUtc)
{
    ShiftFigures figures;
    figures.sinceStart = SHIFTREPORT_Make(runs, stationStartUtc, {}).counts;
    const ShiftReport today = SHIFTREPORT_Make(runs, midnightUtc, {});
    figures.sinceMidnight = today.counts;
    figures.gauges = today.all.gauges;
    figures.passedFirstTime = today.all.passedFirstTime;
    for (const RunRecord& run : today.runs) {
        const std::time_t started = RECORDS_TimeOf(run.startedUtc);
        std::tm local {};
        if (started >= 0 && ::localtime_r(&started, &local))
            SHIFTREPORT_Count(figures.byHour[static_cast<std::size_t>(local.tm_hour)], run.outcome);
    }
    figures.reasons.assign(today.causes.begin(),
                           today.causes.begin() + static_cast<std::ptrdiff_t>(std::min(today.causes.size(), kShiftReasonsShown)));
    return figures;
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
            const long long top = (highest + step - 1) / step * step;
            if (top / step + 1 <= kMostTicks)
                return {static_cast<int>(top), static_cast<int>(top / step + 1)};
        }
}
