// The update records' costs: what recording adds to a run (the record written when the run starts
// and again when it ends, the package's SHA-256 of the largest legal package included), and how
// fast a filtered query answers over 100,000 runs, in process and as `tarvik-updater-cli records`,
// and every form of records over a million runs against sqlite3 answering the same question.
// The block loop writes nothing: both writes happen before the first item and after the last.
#include "app/comport.h"
#include "app/recording.h"
#include "app/startup.h"
#include "bench/benchenv.h"
#include "package/updatelist.h"
#include "platform/database.h"
#include "platform/events.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"

#include <algorithm>
#include <utility>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// An odd count, so that the middle one of the sorted times is a run that was really measured.
constexpr int kRuns = 21;
constexpr int kStoredRuns = 100000;
// The total after the second fill, not what it adds: that fill starts at kStoredRuns and makes the
// other 900,000.
constexpr int kMillionRuns = 1000000;
constexpr int kItemsARun = 3;

// A command run to its end, its output to /dev/null: wall seconds and peak resident kilobytes.
std::pair<double, long> Measured(const std::vector<std::string>& command)
{
    // The child is a copy of this process, unwritten stdio buffer included.
    std::fflush(stdout);  // else the child's freopen writes what is buffered here a second time
    const double start = Timer();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout))
            std::_Exit(126);
        // The pointers lead into the strings of command, which the child has its own copy of;
        // execvp only reads them, hence the const_cast. The null at the end is how it finds the
        // last argument.
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only when execvp could not start the program. _Exit leaves without the exit
        // handlers and buffer flushes that belong to the parent, and 127 makes the run count as
        // failed.
        std::_Exit(127);
    }
    int status = 0;
    // wait4 rather than waitpid, because it also gives the resources of this one child; on Linux
    // its ru_maxrss is in kilobytes.
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A command that was killed or exited with anything but 0 gives -1 seconds, which main tests
    // for before it divides. The seconds come first in the pair so that sorting the pairs sorts by
    // time.
    return {ok ? Timer() - start : -1, usage.ru_maxrss};
}

// Runs [from, to) of four stations, one every 315 seconds from 2026 (a tenth failed, with its code),
// made by the database itself in one statement each for the runs and their items (SQLite): a
// million in seconds.
bool Fill(int store, int from, int to, std::string* why)
{
    // The two parameters are from and to; the recursion stops at to - 1. Everything else follows
    // from i, so a query's answer can be worked out by hand: run 10 starts 3,150 s into 2026
    // (00:52:30), is on line-2 (10 % 4), has package v3.01 (10 % 3) and failed with block-refused
    // (10 % 10 = 0). A passed run's code is NULL, as that CASE has no ELSE.
    const std::string runs =
        "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO runs (run_id, started_utc, ended_utc, station, os_user, program, program_version, port_number, "
        "package_file, package_bytes, gauge_id, outcome, reason, firmware_blocks, firmware_resends, code) "
        "SELECT 'run-' || i, strftime('%Y-%m-%dT%H:%M:%S.000Z', 1767225600 + 315 * i, 'unixepoch'), "
        "strftime('%Y-%m-%dT%H:%M:%S.000Z', 1767225600 + 315 * i, 'unixepoch'), 'line-' || (i % 4), 'op', 'runner', '2.17', 4, "
        "'Qn7-C300-v3.0' || (i % 3) || '.zip', 612345, 'SN' || (i % 20000), "
        "CASE WHEN i % 10 = 0 THEN 'failed' ELSE 'passed' END, "
        "CASE WHEN i % 10 = 0 THEN 'the gauge refused a block four times' ELSE '' END, 512, i % 7, "
        "CASE WHEN i % 10 = 0 THEN 'block-refused' END FROM n";
    // The join of n and p without a condition gives each run the positions 1 to kItemsARun:
    // 100,000 runs make 300,000 items. The run_id is built as in the statement above, and the two
    // must stay alike for the items to find their runs.
    const std::string items = "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?), "
                              "p(p) AS (SELECT 1 UNION ALL SELECT p + 1 FROM p WHERE p < ?) "
                              "INSERT INTO run_items (run_id, position, kind, version, status, duration_ms) "
                              "SELECT 'run-' || i, p, 'Gain', 'G1', 'Sent', 300 FROM n, p";
    // One transaction around both inserts, so that the file is committed once and not for each
    // statement; IMMEDIATE takes the write lock before the first insert. The first failure skips
    // the rest, COMMIT included, and leaves its reason in why.
    return DATABASE_Exec(store, "BEGIN IMMEDIATE", {}, nullptr, why) == 0 &&
           DATABASE_Exec(store, runs, {from, to}, nullptr, why) == 0 &&
           DATABASE_Exec(store, items, {from, to, kItemsARun}, nullptr, why) == 0 &&
           DATABASE_Exec(store, "COMMIT", {}, nullptr, why) == 0;
}

}  // namespace

// Three stages, each relying on the one before: recording runs in the data folder set up at the
// start, querying 100,000 made runs in a second folder, then growing that same file to a million
// for the comparison with sqlite3.
int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, true);
    const std::string dataFolder = GetLocalAppDataPath();

    // Recording a run of the largest legal package.
    const std::string archive = folder + "/Largest.zip";
    // The load has to come before the recording: the verdict given to RECORDING_RunEnded takes its
    // SHA-256 from the loaded package.
    if (PACKAGE_WriteZip(archive, BENCH_LargestPackage()) != 0 || UPDATELIST_LoadUpdateFile(archive.c_str()) != 0)
        return 1;
    // No gauge is driven here, so the port number and the gauge's id are set by hand.
    giPortNumber = 9;
    RECORDING_SetGaugeId("SN-0001");
    std::vector<double> starts, ends;
    for (int run = 0; run < kRuns; ++run) {
        const double start = Timer();
        RECORDING_RunStarted();
        // One reading of the clock ends the first span and begins the second, so nothing between
        // the two calls goes uncounted. Building the verdict falls into the second span.
        const double started = Timer();
        RECORDING_RunEnded(RunVerdict {RunOutcome::Passed, "", Cause::None, 6, UPDATELIST_Signature().archiveSha256});
        ends.push_back(Timer() - started);
        starts.push_back(started - start);
    }
    RECORDING_Close();
    std::printf("recording a run of the largest package (%.0f kB): at its start %.2f ms, at its end %.2f ms, "
                "%.2f ms in all (medians of %d)\n",
                std::filesystem::file_size(archive) / 1e3, BENCH_Median(starts) * 1000, BENCH_Median(ends) * 1000,
                (BENCH_Median(starts) + BENCH_Median(ends)) * 1000, kRuns);

    // Queries over 100,000 runs, in a data folder of their own.
    const std::string queryHome = folder + "/query";
    // The same layout as under XDG_DATA_HOME, a Tarvik folder with the records file in it, so that
    // the runner started further down finds this file once the variable points to queryHome.
    std::filesystem::create_directories(queryHome + "/Tarvik");
    std::string why;
    const int store = RECORDSERVER_OpenStation(queryHome + "/Tarvik", &why);
    const double fillStart = Timer();
    if (store < 0 || !Fill(store, 0, kStoredRuns, &why)) {
        std::printf("the records could not be made: %s\n", why.c_str());
        return 1;
    }
    std::printf("%d runs of %d items made in %.1f s (%.1f MB)\n", kStoredRuns, kItemsARun, Timer() - fillStart,
                std::filesystem::file_size(queryHome + "/Tarvik/" + kRecordsFileName) / 1e6);
    struct Query {
        const char* words;
        RecordFilter filter;
    };
    // The words are only the label printed; the filter is what is asked, so a change to one needs
    // the same change to the other. Fields not set below keep RecordFilter's defaults.
    std::vector<Query> queries(4);
    queries[0].words = "the newest 100 (records)";
    queries[0].filter.limit = 100;
    queries[1].words = "--outcome failed --station line-2 --since 2026-06-01 (newest 100)";
    // Times are stored as ISO 8601 text of one fixed width, which sorts in order of time, so a
    // bound is written in the same full form.
    queries[1].filter.since = "2026-06-01T00:00:00.000Z";
    queries[1].filter.outcome = kOutcomeFailed;
    queries[1].filter.station = "line-2";
    queries[1].filter.limit = 100;
    queries[2].words = "--gauge-id SN123 --limit 0";
    // The fill gives SN123 to every run with i % 20000 = 123, which is 5 of the 100,000 runs and
    // 50 of the million.
    queries[2].filter.gaugeId = "SN123";
    queries[3].words = "--package v3.01 --outcome failed --limit 0";
    queries[3].filter.package = "v3.01";
    queries[3].filter.outcome = kOutcomeFailed;
    for (const Query& query : queries) {
        std::vector<RunRecord> runs;
        const double seconds = BENCH_MedianOf(kRuns, [&] { RECORDSTORE_Query(store, query.filter, &runs, &why); });
        std::printf("query %-66s %6zu runs in %7.2f ms (median of %d)\n", query.words, runs.size(), seconds * 1000, kRuns);
    }
    RECORDSTORE_Close(store);
    // Set in this process and inherited by every command started from here on, those run through
    // Measured included.
    setenv("XDG_DATA_HOME", queryHome.c_str(), 1);
    const double process = BENCH_MedianRun(
        {TARVIK_CLI_PATH, "records", "--outcome", "failed", "--station", "line-2", "--since", "2026-06-01"}, kRuns);
    const double started = BENCH_MedianRun({TARVIK_CLI_PATH, "--version"}, kRuns);
    std::printf("tarvik-updater-cli records --outcome failed --station line-2 --since 2026-06-01: %.2f ms as a "
                "process (its start alone %.2f ms; medians of %d)\n",
                process * 1000, started * 1000, kRuns);

    // A million runs: the rest made the same way, so that the forms below read what a station's
    // file of a few years holds.
    const std::string million = queryHome + "/Tarvik/" + kRecordsFileName;
    // The fill goes on at run 100,000, where the first one stopped at 99,999, so no run_id comes
    // twice.
    const int big = RECORDSERVER_OpenStation(queryHome + "/Tarvik", &why);
    if (big < 0 || !Fill(big, kStoredRuns, kMillionRuns, &why)) {
        std::printf("the million runs could not be made: %s\n", why.c_str());
        return 1;
    }
    RECORDSTORE_Close(big);
    std::printf("\nevery form of records over %d runs against sqlite3 answering the same question on the same file "
                "(goal: within 1.5 x, memory flat):\n",
                kMillionRuns);
    const std::string nine = "started_utc, outcome, gauge_id, operator, lot, package_file, station, port_number, reason";
    // The run_id settles the order of runs that started at the same moment.
    const std::string order = " ORDER BY started_utc DESC, run_id DESC";
    // A run's items as one text, in order of position, such as "1 Gain G1: Sent (0.30 s); 2 Gain
    // G1: Sent (0.30 s)". Dividing by 1000.0 keeps the fraction that a division of whole numbers
    // would drop. The query around it must name the runs table r.
    const std::string items =
        "(SELECT group_concat(i.position || ' ' || i.kind || ' ' || i.version || ': ' || i.status || ' (' || "
        "printf('%.2f', i.duration_ms / 1000.0) || ' s)', '; ') FROM (SELECT * FROM run_items i WHERE "
        "i.run_id = r.run_id ORDER BY i.position) i)";
    std::string object = "json_object(";
    // The object's keys come from kRunFields, so a field added there is asked of sqlite3 too; one
    // without a jsonName is left out. Each piece ends in a comma, which the items that follow
    // need.
    for (const RunField& field : kRunFields)
        if (field.jsonName)
            object += "'" + std::string(field.jsonName) + "', r." + field.column + ", ";
    object += "'items', (SELECT json_group_array(json_object('item', position, 'kind', kind, 'version', version, 'name', name, "
              "'status', status, 'durationMs', duration_ms)) FROM (SELECT * FROM run_items i WHERE i.run_id = r.run_id ORDER BY "
              "position)))";
    struct Form {
        std::vector<std::string> ours;
        std::vector<std::string> sqlite;
    };
    // Both sides of a form must ask the same question, or the ratio means nothing. An --until day
    // counts in full, so 2027-01-01 becomes "before 2027-01-02" in the SQL.
    const std::vector<Form> forms = {
        {{"--limit", "0"}, {million, "SELECT " + nine + " FROM runs" + order}},
        {{"--limit", "0", "--csv"}, {"-csv", million, "SELECT r.*, " + items + " FROM runs r" + order}},
        {{"--limit", "0", "--json"}, {million, "SELECT " + object + " FROM runs r" + order}},
        {{"--limit", "0", "--outcome", "failed"}, {million, "SELECT " + nine + " FROM runs WHERE outcome = 'failed'" + order}},
        {{"--limit", "0", "--code", "block-refused", "--since", "2026-06-01", "--csv"},
         {"-csv", million,
          "SELECT r.*, " + items + " FROM runs r WHERE code = 'block-refused' AND started_utc >= '2026-06-01T00:00:00.000Z'" +
              order}},
        {{"--limit", "0", "--station", "line-2", "--until", "2027-01-01", "--json"},
         {million,
          "SELECT " + object + " FROM runs r WHERE station = 'line-2' AND started_utc < '2027-01-02T00:00:00.000Z'" + order}},
        {{"--limit", "0", "--gauge-id", "SN123"}, {million, "SELECT " + nine + " FROM runs WHERE gauge_id = 'SN123'" + order}},
    };
    double worst = 0;
    for (const Form& form : forms) {
        std::vector<std::string> ours = {TARVIK_CLI_PATH, "records"}, theirs = {"sqlite3"};
        ours.insert(ours.end(), form.ours.begin(), form.ours.end());
        theirs.insert(theirs.end(), form.sqlite.begin(), form.sqlite.end());
        // Each the median of three, one after the other (the file as warm for both).
        std::vector<std::pair<double, long>> ourRuns, theirRuns;
        for (int run = 0; run < 3; ++run) {
            ourRuns.push_back(Measured(ours));
            theirRuns.push_back(Measured(theirs));
        }
        std::sort(ourRuns.begin(), ourRuns.end());
        std::sort(theirRuns.begin(), theirRuns.end());
        // The middle of three by time; the memory printed is that of the same run, not a median of
        // its own.
        const auto us = ourRuns[1], them = theirRuns[1];
        std::string words = "records";
        for (const std::string& word : form.ours)
            words += " " + word;
        if (us.first < 0 || them.first < 0) {
            std::printf("  %-70s failed\n", words.c_str());
            return 1;
        }
        // The largest ratio of all forms is kept: 3.0 s against 2.0 s would be 1.50 x.
        worst = std::max(worst, us.first / them.first);
        std::printf("  %-70s %7.3f s %5.1f MB | sqlite3 %7.3f s %5.1f MB | %.2f x\n", words.c_str(), us.first, us.second / 1024.0,
                    them.first, them.second / 1024.0, us.first / them.first);
    }
    // A question answered in milliseconds measures the programs' starts more than the answer.
    const double start = BENCH_MedianRun({TARVIK_CLI_PATH, "--version"}, kRuns);
    // SELECT 1 reads no table, so this is about what sqlite3 needs to start and end.
    const double theirStart = BENCH_MedianRun({"sqlite3", million, "SELECT 1"}, kRuns);
    std::printf("the slowest form against sqlite3: %.2f x (goal: within 1.5 x); the programs' starts alone: ours %.1f ms, "
                "sqlite3's %.1f ms (medians of %d)\n",
                worst, start * 1000, theirStart * 1000, kRuns);
    UPDATELIST_ClearListAndFreeMem();
    CloseEventLoop();
    // The exit code tells whether the measurements ran, not whether the goal was met: a ratio
    // above 1.5 is only printed.
    return process > 0 ? 0 : 1;
}
