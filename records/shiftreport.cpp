/*
 * Turns run records into a shift's figures and writes them out as text or CSV. SHIFTREPORT_Make()
 * filters and sorts the runs, feeds them one by one to SHIFTREPORT_Add(), then copies the tally's
 * figures into the report. The tally relies on order: a gauge's first pass is settled by the first
 * of its runs to be added, so runs must come oldest first. Both writers only read the finished
 * report and share the helpers for the span and the packages, so the two forms agree.
 */
#include "records/shiftreport.h"

#include "platform/utility.h"
#include "records/recordformat.h"

#include <algorithm>
#include <ctime>
#include <map>

// Whatever is neither passed nor aborted counts as failed, a run still in progress too, so the
// caller has to leave those out first, as SHIFTREPORT_Make() does.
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
    // Adding half the divisor rounds to the nearest whole percent: 2 of 3 gauges gives (200 + 1) /
    // 3 = 67, where plain division gives 66. The -1 also keeps zero gauges from being divided by.
    return yield.gauges == 0 ? -1 : (yield.passedFirstTime * 100 + yield.gauges / 2) / yield.gauges;
}

namespace {

// The gauge a run was for: its id, or the run itself when it was given none.
std::string GaugeOf(const RunRecord& run)
{
    // The prefixes keep the two kinds of key apart: gauge id "7" and a run "7" without a gauge
    // stay two entries.
    return run.gaugeId.empty() ? "run " + run.runId : "gauge " + run.gaugeId;
}

void AddRun(YieldTally& tally, const RunRecord& run)
{
    ++tally.yield.runs;
    // emplace() inserts nothing when the gauge is already known, so a later run adds to runs but
    // leaves the first pass as it was. A gauge that fails and then passes gives 2 runs, 1 gauge, 0
    // passed first time.
    if (tally.firstPassed.emplace(GaugeOf(run), run.outcome == kOutcomePassed).second) {
        ++tally.yield.gauges;
        tally.yield.passedFirstTime += run.outcome == kOutcomePassed ? 1 : 0;
    }
}

std::string Counts(const OutcomeCounts& counts)
{
    return std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed, " +
           std::to_string(counts.aborted) + " aborted";
}

std::string YieldText(const YieldFigures& yield)
{
    const int percent = SHIFTREPORT_YieldPercent(yield);
    // Reads like "67 % (2 of 3 gauges, 5 runs)"; the negative percent becomes words and is not
    // printed as a number.
    return percent < 0 ? "no gauge"
                       : std::to_string(percent) + " % (" + std::to_string(yield.passedFirstTime) + " of " +
                             std::to_string(yield.gauges) + " gauges, " + std::to_string(yield.runs) + " runs)";
}

void CsvLine(std::string& csv, const std::vector<std::string>& cells)
{
    // The last cell is given '\r' where the others get a comma, and the '\n' after the loop
    // completes the CRLF line end.
    for (std::size_t i = 0; i < cells.size(); ++i)
        RECORDS_AppendCsvCell(csv, cells[i], i + 1 == cells.size() ? '\r' : ',');
    csv += '\n';
}

}  // namespace

void SHIFTREPORT_Add(ShiftTally& tally, const RunRecord& run)
{
    SHIFTREPORT_Count(tally.counts, run.outcome);
    AddRun(tally.all, run);
    // With byPerson off, both maps stay empty and so do the groups made from them. A run without
    // an operator or lot is gathered under the empty name.
    if (tally.byPerson) {
        AddRun(tally.operators[run.operatorId], run);
        AddRun(tally.lots[run.lot], run);
    }
    AddRun(tally.ports[run.portNumber], run);
    // The same test as the failed branch of SHIFTREPORT_Count(), so the causes of a tally add up
    // to its failed count.
    if (run.outcome != kOutcomePassed && run.outcome != kOutcomeAborted)
        ++tally.causes[run.reason.empty() ? "no reason recorded" : run.reason];
}

std::vector<std::pair<std::string, int>> SHIFTREPORT_Causes(const ShiftTally& tally, std::size_t most)
{
    std::vector<std::pair<std::string, int>> causes(tally.causes.begin(), tally.causes.end());
    // The map hands the causes over in text order and the stable sort keeps that order among equal
    // counts: cable 2, crc 5, time-out 2 becomes crc 5, cable 2, time-out 2.
    std::stable_sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (most > 0 && causes.size() > most)
        causes.resize(most);
    return causes;
}

std::vector<YieldFigures> SHIFTREPORT_Groups(const std::map<std::string, YieldTally>& groups)
{
    std::vector<YieldFigures> figures;
    for (const auto& [name, group] : groups) {
        figures.push_back(group.yield);
        // The name lives in the map's key alone while tallying, and is filled in here on the copy.
        figures.back().name = name;
    }
    return figures;
}

std::vector<YieldFigures> SHIFTREPORT_Groups(const std::map<int, YieldTally>& ports)
{
    std::vector<YieldFigures> figures;
    // The keys are numbers, so COM3 comes before COM10, which sorting by the finished names would
    // reverse.
    for (const auto& [port, group] : ports) {
        figures.push_back(group.yield);
        figures.back().name = "COM" + std::to_string(port);
    }
    return figures;
}

ShiftReport SHIFTREPORT_Make(const std::vector<RunRecord>& runs, const std::string& fromUtc, const std::string& untilUtc,
                             const std::string& station)
{
    ShiftReport report;
    report.fromUtc = fromUtc;
    report.untilUtc = untilUtc;
    report.station = station;
    // The times are compared as text, which follows time order as long as they share one
    // fixed-width format. A run that starts exactly at untilUtc belongs to the next span, so
    // adjoining spans never count a run twice.
    for (const RunRecord& run : runs)
        if (run.outcome != kOutcomeRunning && (fromUtc.empty() || run.startedUtc >= fromUtc) &&
            (untilUtc.empty() || run.startedUtc < untilUtc))
            report.runs.push_back(run);
    // Must come before the tally, which takes a gauge's first run as deciding. Runs with equal
    // start times keep the order they were given in.
    std::stable_sort(report.runs.begin(), report.runs.end(),
                     [](const RunRecord& a, const RunRecord& b) { return a.startedUtc < b.startedUtc; });
    ShiftTally tally;
    for (const RunRecord& run : report.runs) {
        SHIFTREPORT_Add(tally, run);
        // A package is the same only when both name and hash agree: one file name with two hashes
        // gives two entries. The signature state and key id shown are those of the first run that
        // sent it.
        const auto used = std::find_if(report.packages.begin(), report.packages.end(), [&run](const PackageUse& package) {
            return package.file == run.packageFile && package.sha256 == run.packageSha256;
        });
        if (used != report.packages.end())
            ++used->runs;
        else
            report.packages.push_back({run.packageFile, run.packageSha256, run.signatureState, run.packageKeyId, 1});
    }
    // madeUtc and program are not set here; they stay empty until the caller fills them in.
    report.counts = tally.counts;
    report.all = tally.all.yield;
    report.byOperator = SHIFTREPORT_Groups(tally.operators);
    report.byLot = SHIFTREPORT_Groups(tally.lots);
    report.byPort = SHIFTREPORT_Groups(tally.ports);
    report.causes = SHIFTREPORT_Causes(tally);
    return report;
}

std::string SHIFTREPORT_LastMidnightUtc(const std::string& nowUtc)
{
    const std::time_t now = RECORDS_TimeOf(nowUtc);
    std::tm local {};
    // A time that can't be read or converted gives back the text unchanged, which makes the span
    // start at nowUtc.
    if (now < 0 || !::localtime_r(&now, &local))
        return nowUtc;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // Lets mktime() work out whether summer time held at midnight. Keeping the value for now would
    // put midnight an hour off on a day when the clocks change in between. In a zone two hours
    // ahead of UTC, 02:14:23 UTC is 04:14:23 local, and the result is 22:00:00 UTC of the day
    // before.
    local.tm_isdst = -1;
    return RECORDS_Utc(std::mktime(&local));
}

std::string SHIFTREPORT_Readable(const std::string& utc)
{
    // "2027-01-05T02:14:23.123Z"
    if (utc.size() < 19 || utc[10] != 'T')
        return utc;
    // Characters 0 to 9 are the date and 11 to 18 the time; the fraction of a second is dropped.
    // The size check above guarantees both pieces are there.
    return utc.substr(0, 10) + " " + utc.substr(11, 8) + " UTC";
}

namespace {

std::string From(const ShiftReport& report)
{
    return report.fromUtc.empty() ? "the first record" : SHIFTREPORT_Readable(report.fromUtc);
}

std::string Until(const ShiftReport& report)
{
    if (!report.untilUtc.empty())
        return SHIFTREPORT_Readable(report.untilUtc);
    // An open end falls back on the time the report was made, and on "now" only when that is empty
    // too.
    return report.madeUtc.empty() ? "now" : SHIFTREPORT_Readable(report.madeUtc) + ", when the report was made";
}

// "Qn7-Update.zip, SHA-256 ab12..., signed by KEY" for a package the span sent.
std::string PackageText(const PackageUse& package)
{
    const std::string signature = package.signature.empty() ? "signature not recorded" : package.signature;
    return PrintableText(package.file.empty() ? "(no file name)" : package.file) + ", SHA-256 " +
           (package.sha256.empty() ? "not recorded" : package.sha256) + ", " + PrintableText(signature) +
           (package.keyId.empty() ? "" : " by " + PrintableText(package.keyId));
}

}  // namespace

std::string SHIFTREPORT_Span(const ShiftReport& report)
{
    return "from " + From(report) + " until " + Until(report);
}

std::string SHIFTREPORT_Text(const ShiftReport& report)
{
    std::string text = "Shift report";
    if (!report.station.empty())
        text += " of station " + PrintableText(report.station);
    text += "\nFrom: " + From(report) + "\nUntil: " + Until(report) + "\n";
    if (!report.program.empty())
        text += "Made by: " + PrintableText(report.program) + "\n";
    text += "Packages:" + std::string(report.packages.empty() ? " none\n" : "\n");
    for (const PackageUse& package : report.packages)
        text += "  " + PackageText(package) + ": " + std::to_string(package.runs) + (package.runs == 1 ? " run\n" : " runs\n");
    text += "Runs: " + std::to_string(report.runs.size()) + " (" + Counts(report.counts) + ")" +
            "\nFirst-pass yield: " + YieldText(report.all) + "\n";
    // The pairs hold pointers, so the groups are not copied for the loop. A title is printed even
    // when its group is empty.
    for (const auto& [title, groups] : {std::pair {"By operator", &report.byOperator}, std::pair {"By lot", &report.byLot},
                                        std::pair {"By port", &report.byPort}}) {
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
    // The header has nine columns and each row must fill nine cells. A yield of -1 leaves its cell
    // empty, and without counts the last three cells stay empty, as for operators, lots and ports.
    auto yieldLine = [&csv](const char* section, const YieldFigures& yield, const OutcomeCounts* counts) {
        const int percent = SHIFTREPORT_YieldPercent(yield);
        CsvLine(csv, {section, yield.name, std::to_string(yield.runs), std::to_string(yield.gauges),
                      std::to_string(yield.passedFirstTime), percent < 0 ? "" : std::to_string(percent),
                      counts ? std::to_string(counts->passed) : "", counts ? std::to_string(counts->failed) : "",
                      counts ? std::to_string(counts->aborted) : ""});
    };
    YieldFigures all = report.all;
    // Names the copy after the span, so the report itself is untouched. An open side leaves its
    // half empty, as in "2027-01-05T00:00:00Z/".
    all.name = report.fromUtc + "/" + report.untilUtc;
    yieldLine("summary", all, &report.counts);
    auto textLine = [&csv](const char* section, const std::string& name, const std::string& runs = {}) {
        CsvLine(csv, {section, name, runs, "", "", "", "", "", ""});
    };
    textLine("span", SHIFTREPORT_Span(report));
    if (!report.station.empty())
        textLine("station", report.station);
    if (!report.program.empty())
        textLine("program", report.program);
    for (const PackageUse& package : report.packages)
        textLine("package", PackageText(package), std::to_string(package.runs));
    for (const YieldFigures& yield : report.byOperator)
        yieldLine("operator", yield, nullptr);
    for (const YieldFigures& yield : report.byLot)
        yieldLine("lot", yield, nullptr);
    for (const YieldFigures& yield : report.byPort)
        yieldLine("port", yield, nullptr);
    // How often a cause occurred goes into the runs column.
    for (const auto& [cause, times] : report.causes)
        CsvLine(csv, {"cause", cause, std::to_string(times), "", "", "", "", "", ""});
    // An empty line parts the summary table from the table of runs, which has columns of its own.
    csv += "\r\n";
    return csv + RECORDS_Csv(report.runs);
}
