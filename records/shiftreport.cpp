#include "records/shiftreport.h"

#include "platform/utility.h"
#include "records/recordformat.h"

#include <algorithm>
#include <ctime>
#include <map>

void SHIFTREPORT_Count(OutcomeCounts& counts, const std::string& outcome)
{
    if (outcome == kOutcomePassed)
        ++counts.passed;
    else if (outcome == kOutcomeAborted)
        ++counts.aborted;
    else
        ++counts.failed;
}

int SHIFTREPORT_YieldPercent(const YieldFigures& yield)
{
    return yield.gauges == 0 ? -1 : (yield.passedFirstTime * 100 + yield.gauges / 2) / yield.gauges;
}

namespace {

// The gauge a run was for: its id, or the run itself when it was given none.
std::string GaugeOf(const RunRecord& run)
{
    return run.gaugeId.empty() ? "run " + run.runId : "gauge " + run.gaugeId;
}

// A group's figures from its runs, oldest first: each gauge's first run decides its first pass.
void AddRun(YieldFigures& yield, std::map<std::string, bool>& firstPassed, const RunRecord& run)
{
    ++yield.runs;
    if (firstPassed.emplace(GaugeOf(run), run.outcome == kOutcomePassed).second) {
        ++yield.gauges;
        yield.passedFirstTime += run.outcome == kOutcomePassed ? 1 : 0;
    }
}

struct Group {
    YieldFigures yield;
    std::map<std::string, bool> firstPassed;
};

std::vector<YieldFigures> Figures(const std::map<std::string, Group>& groups)
{
    std::vector<YieldFigures> figures;
    for (const auto& [name, group] : groups) {
        figures.push_back(group.yield);
        figures.back().name = name;
    }
    return figures;
}

std::string Counts(const OutcomeCounts& counts)
{
    return std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed, " +
           std::to_string(counts.aborted) + " aborted";
}

std::string YieldText(const YieldFigures& yield)
{
    const int percent = SHIFTREPORT_YieldPercent(yield);
    return percent < 0 ? "no gauge"
                       : std::to_string(percent) + " % (" + std::to_string(yield.passedFirstTime) + " of " +
                             std::to_string(yield.gauges) + " gauges, " + std::to_string(yield.runs) + " runs)";
}

void CsvLine(std::string& csv, const std::vector<std::string>& cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i)
        RECORDS_AppendCsvCell(csv, cells[i], i + 1 == cells.size() ? '\r' : ',');
    csv += '\n';
}

}  // namespace

ShiftReport SHIFTREPORT_Make(const std::vector<RunRecord>& runs, const std::string& fromUtc, const std::string& untilUtc,
                             const std::string& station)
{
    ShiftReport report;
    report.fromUtc = fromUtc;
    report.untilUtc = untilUtc;
    report.station = station;
    for (const RunRecord& run : runs)
        if (run.outcome != kOutcomeRunning && (fromUtc.empty() || run.startedUtc >= fromUtc) &&
            (untilUtc.empty() || run.startedUtc < untilUtc))
            report.runs.push_back(run);
    std::stable_sort(report.runs.begin(), report.runs.end(),
                     [](const RunRecord& a, const RunRecord& b) { return a.startedUtc < b.startedUtc; });
    std::map<std::string, bool> firstPassed;
    std::map<std::string, Group> operators, lots;
    std::map<std::string, int> causes;
    for (const RunRecord& run : report.runs) {
        SHIFTREPORT_Count(report.counts, run.outcome);
        AddRun(report.all, firstPassed, run);
        Group& byOperator = operators[run.operatorId];
        AddRun(byOperator.yield, byOperator.firstPassed, run);
        Group& byLot = lots[run.lot];
        AddRun(byLot.yield, byLot.firstPassed, run);
        if (run.outcome != kOutcomePassed && run.outcome != kOutcomeAborted)
            ++causes[run.reason.empty() ? "no reason recorded" : run.reason];
    }
    report.byOperator = Figures(operators);
    report.byLot = Figures(lots);
    report.causes.assign(causes.begin(), causes.end());
    std::stable_sort(report.causes.begin(), report.causes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return report;
}

std::string SHIFTREPORT_LastMidnightUtc(const std::string& nowUtc)
{
    const std::time_t now = RECORDS_TimeOf(nowUtc);
    std::tm local {};
    if (now < 0 || !::localtime_r(&now, &local))
        return nowUtc;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return RECORDS_Utc(std::mktime(&local));
}

std::string SHIFTREPORT_Text(const ShiftReport& report)
{
    std::string text = "Shift report";
    if (!report.station.empty())
        text += " of station " + PrintableText(report.station);
    text += "\nFrom: " + (report.fromUtc.empty() ? std::string("the first record") : report.fromUtc) +
            "\nUntil: " + (report.untilUtc.empty() ? std::string("now") : report.untilUtc) +
            "\nRuns: " + std::to_string(report.runs.size()) + " (" + Counts(report.counts) + ")" +
            "\nFirst-pass yield: " + YieldText(report.all) + "\n";
    for (const auto& [title, groups] : {std::pair {"By operator", &report.byOperator}, std::pair {"By lot", &report.byLot}}) {
        text += std::string(title) + ":\n";
        for (const YieldFigures& yield : *groups)
            text += "  " + (yield.name.empty() ? std::string("(none given)") : PrintableText(yield.name)) + ": " +
                    YieldText(yield) + "\n";
    }
    text += "Failure causes:" + std::string(report.causes.empty() ? " none\n" : "\n");
    for (const auto& [cause, times] : report.causes)
        text += "  " + std::to_string(times) + " × " + PrintableText(cause) + "\n";
    return text;
}

std::string SHIFTREPORT_Csv(const ShiftReport& report)
{
    std::string csv;
    CsvLine(csv, {"section", "name", "runs", "gauges", "passed_first_time", "first_pass_yield_percent", "passed", "failed",
                  "aborted"});
    auto yieldLine = [&csv](const char* section, const YieldFigures& yield, const OutcomeCounts* counts) {
        const int percent = SHIFTREPORT_YieldPercent(yield);
        CsvLine(csv, {section, yield.name, std::to_string(yield.runs), std::to_string(yield.gauges),
                      std::to_string(yield.passedFirstTime), percent < 0 ? "" : std::to_string(percent),
                      counts ? std::to_string(counts->passed) : "", counts ? std::to_string(counts->failed) : "",
                      counts ? std::to_string(counts->aborted) : ""});
    };
    YieldFigures all = report.all;
    all.name = report.fromUtc + "/" + report.untilUtc;
    yieldLine("summary", all, &report.counts);
    for (const YieldFigures& yield : report.byOperator)
        yieldLine("operator", yield, nullptr);
    for (const YieldFigures& yield : report.byLot)
        yieldLine("lot", yield, nullptr);
    for (const auto& [cause, times] : report.causes)
        CsvLine(csv, {"cause", cause, std::to_string(times), "", "", "", "", "", ""});
    csv += "\r\n";
    return csv + RECORDS_Csv(report.runs);
}
