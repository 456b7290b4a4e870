// The shift's report from the records: counts, first-pass yield by gauge, by operator and by lot,
// failure causes by count, the span, and its CSV.
#include "records/shiftreport.h"

#include <gtest/gtest.h>

namespace {

RunRecord MakeRun(const std::string& id, const std::string& started, const char* outcome, const std::string& gauge,
                  const std::string& operatorId, const std::string& lot, const std::string& reason = {})
{
    RunRecord run;
    run.runId = id;
    run.startedUtc = started;
    run.outcome = outcome;
    run.gaugeId = gauge;
    run.operatorId = operatorId;
    run.lot = lot;
    run.reason = reason;
    return run;
}

// A morning's runs, given newest first as the records list them.
const std::vector<RunRecord> kRuns = {
    MakeRun("9", "2027-01-03T12:00:00.000Z", kOutcomeRunning, "SN6", "ann", "L1"),  // not ended: not counted
    MakeRun("8", "2027-01-03T11:00:00.000Z", kOutcomePassed, "SN3", "bob", "L2"),   // SN3's retry: not its first pass
    MakeRun("7", "2027-01-03T10:30:00.000Z", kOutcomeAborted, "", "bob", "L2"),
    MakeRun("6", "2027-01-03T10:00:00.000Z", kOutcomeFailed, "SN3", "bob", "L2", "the gauge went away (cable or power)"),
    MakeRun("5", "2027-01-03T09:30:00.000Z", kOutcomeInterrupted, "SN4", "ann", "L1", "the run was cut off"),
    MakeRun("4", "2027-01-03T09:00:00.000Z", kOutcomeFailed, "SN2", "ann", "L1", "the gauge went away (cable or power)"),
    MakeRun("3", "2027-01-03T08:30:00.000Z", kOutcomePassed, "SN1", "ann", "L1"),
    MakeRun("2", "2027-01-03T08:00:00.000Z", kOutcomePassed, "SN5", "", ""),
    MakeRun("1", "2027-01-02T23:00:00.000Z", kOutcomeFailed, "SN5", "ann", "L0", "before the span"),
};

}  // namespace

TEST(ShiftReport, CountsTheSpanFromTheRecords)
{
    const ShiftReport report = SHIFTREPORT_Make(kRuns, "2027-01-03T00:00:00.000Z", "2027-01-03T23:59:59.000Z", "line-1");
    ASSERT_EQ(report.runs.size(), 7u);
    EXPECT_EQ(report.runs.front().runId, "2");  // oldest first
    EXPECT_EQ(report.runs.back().runId, "8");
    EXPECT_EQ(report.counts.passed, 3);
    EXPECT_EQ(report.counts.failed, 3);  // interrupted counts as failed
    EXPECT_EQ(report.counts.aborted, 1);
    // Gauges: SN5 (first run in the span passed), SN1 passed, SN2 failed, SN4 failed, SN3 failed
    // first, the run without an id is a gauge of its own (aborted).
    EXPECT_EQ(report.all.gauges, 6);
    EXPECT_EQ(report.all.passedFirstTime, 2);
    EXPECT_EQ(SHIFTREPORT_YieldPercent(report.all), 33);
    struct Row {
        const std::vector<YieldFigures>* groups;
        std::string name;
        int runs, gauges, first;
    };
    for (const Row& row : std::vector<Row> {{&report.byOperator, "", 1, 1, 1},
                                            {&report.byOperator, "ann", 3, 3, 1},
                                            {&report.byOperator, "bob", 3, 2, 0},
                                            {&report.byLot, "L1", 3, 3, 1},
                                            {&report.byLot, "L2", 3, 2, 0}}) {
        const auto found = std::find_if(row.groups->begin(), row.groups->end(),
                                        [&](const YieldFigures& yield) { return yield.name == row.name; });
        ASSERT_NE(found, row.groups->end()) << row.name;
        EXPECT_EQ(found->runs, row.runs) << row.name;
        EXPECT_EQ(found->gauges, row.gauges) << row.name;
        EXPECT_EQ(found->passedFirstTime, row.first) << row.name;
    }
    ASSERT_EQ(report.causes.size(), 2u);
    EXPECT_EQ(report.causes[0], (std::pair<std::string, int> {"the gauge went away (cable or power)", 2}));
    EXPECT_EQ(report.causes[1], (std::pair<std::string, int> {"the run was cut off", 1}));

    const std::string text = SHIFTREPORT_Text(report);
    for (const char* line : {"Shift report of station line-1\n", "Runs: 7 (3 passed, 3 failed, 1 aborted)\n",
                             "First-pass yield: 33 % (2 of 6 gauges, 7 runs)\n", "  bob: 0 % (0 of 2 gauges, 3 runs)\n",
                             "  (none given): 100 % (1 of 1 gauges, 1 runs)\n", "  2 × the gauge went away (cable or power)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    const std::string csv = SHIFTREPORT_Csv(report);
    EXPECT_EQ(csv.rfind("section,name,runs,gauges,passed_first_time,first_pass_yield_percent,passed,failed,aborted\r\n", 0), 0u)
        << csv;
    for (const char* line :
         {"\nsummary,2027-01-03T00:00:00.000Z/2027-01-03T23:59:59.000Z,7,6,2,33,3,3,1\r\n", "\noperator,ann,3,3,1,33,,,\r\n",
          "\nlot,L2,3,2,0,0,,,\r\n", "\ncause,the gauge went away (cable or power),2,,,,,,\r\n", "\r\n\r\nrun_id,"})
        EXPECT_NE(csv.find(line), std::string::npos) << line << "\n" << csv;
}

TEST(ShiftReport, AnEmptySpanSaysSo)
{
    const ShiftReport report = SHIFTREPORT_Make(kRuns, "2027-02-01T00:00:00.000Z", "");
    EXPECT_TRUE(report.runs.empty());
    EXPECT_EQ(SHIFTREPORT_YieldPercent(report.all), -1);
    const std::string text = SHIFTREPORT_Text(report);
    EXPECT_NE(text.find("Until: now\n"), std::string::npos) << text;
    EXPECT_NE(text.find("First-pass yield: no gauge\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Failure causes: none\n"), std::string::npos) << text;
}

// Outside text stays text: an escape in an operator's name or a cause prints as its code, and a
// CSV cell that a spreadsheet would run is made text.
TEST(ShiftReport, OutsideTextStaysText)
{
    const std::vector<RunRecord> runs = {
        MakeRun("1", "2027-01-03T08:00:00.000Z", kOutcomeFailed, "SN1", "\x1b]0;x\x07", "=cmd()", "@bad\x1b[2J")};
    const ShiftReport report = SHIFTREPORT_Make(runs, "", "");
    const std::string text = SHIFTREPORT_Text(report);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    const std::string csv = SHIFTREPORT_Csv(report);
    EXPECT_NE(csv.find("\nlot,'=cmd(),"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\ncause,'@bad"), std::string::npos) << csv;
}

// The report an auditor reads: the span as times (an open one ends when the report was made),
// the program that made it, and each package the span's runs sent with its SHA-256, its signature
// state and how many runs sent it; in the text and in the CSV.
TEST(ShiftReport, SaysItsSpanProgramAndPackages)
{
    std::vector<RunRecord> runs = {
        MakeRun("1", "2027-01-05T00:10:00.000Z", kOutcomePassed, "SN1", "ann", "L1"),
        MakeRun("2", "2027-01-05T00:20:00.000Z", kOutcomeFailed, "SN2", "ann", "L1", "no answer"),
        MakeRun("3", "2027-01-05T01:00:00.000Z", kOutcomePassed, "SN3", "ann", "L1"),
    };
    for (RunRecord& run : runs) {
        run.packageFile = run.runId == "3" ? "Qn7-v3.03.zip" : "Qn7-v3.02.zip";
        run.packageSha256 = std::string(64, run.runId == "3" ? 'b' : 'a');
        run.signatureState = run.runId == "3" ? "verified" : "unsigned";
        run.packageKeyId = run.runId == "3" ? "maker" : "";
        run.portNumber = 3;
    }
    ShiftReport report = SHIFTREPORT_Make(runs, "2027-01-05T00:00:00.000Z", "", "line-1");
    report.madeUtc = "2027-01-05T02:14:23.456Z";
    report.program = "tarvik-station 9.9";
    ASSERT_EQ(report.packages.size(), 2u);
    EXPECT_EQ(report.packages[0].runs, 2);
    const std::string text = SHIFTREPORT_Text(report);
    for (const std::string& line : std::vector<std::string> {"From: 2027-01-05 00:00:00 UTC\n", "Until: 2027-01-05 02:14:23 UTC, when the report was made\n",
          "Made by: tarvik-station 9.9\n", "  Qn7-v3.02.zip, SHA-256 " + std::string(64, 'a') + ", unsigned: 2 runs\n",
          "  Qn7-v3.03.zip, SHA-256 " + std::string(64, 'b') + ", verified by maker: 1 run\n",
          "By port:\n  COM3: 67 % (2 of 3 gauges, 3 runs)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    const std::string csv = SHIFTREPORT_Csv(report);
    for (const std::string& line : std::vector<std::string> {"\nspan,\"from 2027-01-05 00:00:00 UTC until 2027-01-05 02:14:23 UTC, when the report was made\",,,,,,,\r\n",
          "\nstation,line-1,,,,,,,\r\n", "\nprogram,tarvik-station 9.9,,,,,,,\r\n",
          "\npackage,\"Qn7-v3.03.zip, SHA-256 " + std::string(64, 'b') + ", verified by maker\",1,,,,,,\r\n",
          "\nport,COM3,3,3,2,67,,,\r\n"})
        EXPECT_NE(csv.find(line), std::string::npos) << line << "\n" << csv;
    // A span with its end given says that end.
    report.untilUtc = "2027-01-05T01:30:00.000Z";
    EXPECT_NE(SHIFTREPORT_Text(report).find("Until: 2027-01-05 01:30:00 UTC\n"), std::string::npos);
}
