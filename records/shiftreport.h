// A shift's report, made from the records alone: its runs by outcome, the first-pass yield of its
// gauges (each gauge's first run in the span decides it; a run without a gauge id is a gauge of its
// own), the yield by operator, by lot and by port, every failure cause by count (most frequent first) and
// the runs themselves; as text and as CSV. Pure: the runs and the span are given.
#pragma once

#include "records/runrecord.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct OutcomeCounts {
    int passed = 0;
    int failed = 0;   // failed or interrupted
    int aborted = 0;  // by the operator, a time-out or a signal
};
void SHIFTREPORT_Count(OutcomeCounts& counts, const std::string& outcome);

// The first-pass yield of a group of gauges (all of them, one operator's, one lot's).
struct YieldFigures {
    std::string name;  // the operator or the lot ("" for runs that gave none)
    int runs = 0;
    int gauges = 0;
    int passedFirstTime = 0;
};
// In whole percent, or -1 when no gauge ran.
int SHIFTREPORT_YieldPercent(const YieldFigures& yield);

// A group's yield as its runs come: each gauge's first run decides its first pass.
struct YieldTally {
    YieldFigures yield;
    std::map<std::string, bool> firstPassed;  // by gauge
};
// A span's figures kept as its ended runs come, oldest first: a run costs the same however many
// came before it.
struct ShiftTally {
    bool byPerson = true;  // the yield by operator and by lot kept too (a gauge's entry each)
    OutcomeCounts counts;
    YieldTally all;
    std::map<std::string, YieldTally> operators, lots;
    std::map<int, YieldTally> ports;      // by COM number
    std::map<std::string, int> causes;    // failure causes by count
};
void SHIFTREPORT_Add(ShiftTally& tally, const RunRecord& run);
// The tally's causes, most frequent first (at most most; 0: all).
std::vector<std::pair<std::string, int>> SHIFTREPORT_Causes(const ShiftTally& tally, std::size_t most = 0);
// The tally's groups as figures, each named (ports as "COMn").
std::vector<YieldFigures> SHIFTREPORT_Groups(const std::map<std::string, YieldTally>& groups);
std::vector<YieldFigures> SHIFTREPORT_Groups(const std::map<int, YieldTally>& ports);

// A package the span's runs sent, as the records name it, and how many runs sent it.
struct PackageUse {
    std::string file, sha256, signature, keyId;
    int runs = 0;
};

struct ShiftReport {
    std::string fromUtc, untilUtc;  // the span: from inclusive, until exclusive ("": open)
    std::string station;            // "" when the runs are of every station
    std::string madeUtc;            // when the report was made (the caller's): an open span ends then
    std::string program;            // the program that made it, with its version ("" unsaid)
    std::vector<PackageUse> packages;  // by file and SHA-256, in the order first sent
    OutcomeCounts counts;
    YieldFigures all;
    std::vector<YieldFigures> byOperator, byLot;      // by name
    std::vector<YieldFigures> byPort;                 // by COM number ("COM3"): a bad cable shows here
    std::vector<std::pair<std::string, int>> causes;  // failure causes, most frequent first
    std::vector<RunRecord> runs;                      // the span's ended runs, oldest first
};

// runs in any order; those still running and those outside the span are left out.
ShiftReport SHIFTREPORT_Make(const std::vector<RunRecord>& runs, const std::string& fromUtc, const std::string& untilUtc,
                             const std::string& station = {});
// The UTC text of the last local midnight before the UTC time now.
std::string SHIFTREPORT_LastMidnightUtc(const std::string& nowUtc);
// "2027-01-05 02:14:23 UTC" for a records' UTC text; the text itself when it is none.
std::string SHIFTREPORT_Readable(const std::string& utc);
// The span in words: "from 2027-01-05 00:00:00 UTC until 2027-01-05 02:14:23 UTC, when the report
// was made" ("the first record" and "now" where the span is open and no time was given).
std::string SHIFTREPORT_Span(const ShiftReport& report);
// The summary a shift leader reads, a line each (every outside text made printable).
std::string SHIFTREPORT_Text(const ShiftReport& report);
// The same as CSV: a "section" column (summary, span, station, program, package, operator, lot, port, cause) then the runs' CSV.
std::string SHIFTREPORT_Csv(const ShiftReport& report);
