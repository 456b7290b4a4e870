// What a day of records costs the station: its first frame, how soon the shift's figures are in
// (read on a thread of their own) and the longest the window's events waited meanwhile, and what
// one run's end costs the shift (the run added, the view shown again), at 0, 10,000 and 100,000 of
// today's runs in its records. Each figure count runs in a process of its own.
//   bench-station-start [RUNS...]
#include "bench/benchenv.h"
#include "platform/database.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "records/shiftreport.h"
#include "station/shiftview.h"
#include "station/stationwindow.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// Starts this same program again for each run count, one after another, passing --one and the
// count; the parent prints the table's header and each child prints its own row. In the child the
// records are written first, then the window is opened on that folder and timed from its
// construction to its first paint and to its shift figures being in. The runs' ends are then timed
// on a separate shift state read from the same records, so they are not added to the records.
extern char** environ;

namespace {

constexpr int kEnds = 50;  // runs' ends timed

// runs of today's, this station's, between midnight and now, each with three items.
bool Fill(const std::string& folder, int runs, std::string* why)
{
    const int store = RECORDSERVER_OpenStation(folder, why);
    if (store < 0)
        return false;
    const std::time_t now = std::time(nullptr);
    const std::time_t midnight = RECORDS_TimeOf(SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow()));
    const long long span = static_cast<long long>(now - midnight);
    // Spreads the starts evenly from midnight: run i begins at midnight + span * i / runs, so with
    // a span of 36,000 s and 10,000 runs, run 5,000 starts 18,000 s after midnight. As i stops at
    // runs - 1, none starts later than now. Every tenth run fails, beginning with run 0: 1,000 of
    // 10,000. The placeholders are filled by position, so the values passed below must keep this
    // order.
    const std::string insert =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO runs (run_id, started_utc, ended_utc, station, os_user, program, program_version, port_number, "
        "package_file, package_bytes, gauge_id, outcome, reason, firmware_blocks, firmware_resends, code) "
        "SELECT 'run-' || i, strftime('%Y-%m-%dT%H:%M:%S.000Z', ? + ? * i / ?, 'unixepoch'), "
        "strftime('%Y-%m-%dT%H:%M:%S.000Z', ? + ? * i / ?, 'unixepoch'), ?, 'op', 'runner', '2.17', "
        "1 + i % 32, 'Qn7-C300-v3.02.zip', 612345, 'SN' || i, "
        "CASE WHEN i % 10 = 0 THEN 'failed' ELSE 'passed' END, "
        "CASE WHEN i % 10 = 0 THEN 'the gauge refused a block four times' ELSE '' END, 512, 0, "
        "CASE WHEN i % 10 = 0 THEN 'block-refused' END FROM n";
    const std::string items = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?), "
                              "p(p) AS (SELECT 1 UNION ALL SELECT p + 1 FROM p WHERE p < 3) "
                              "INSERT INTO run_items (run_id, position, kind, version, status, duration_ms) "
                              "SELECT 'run-' || i, p, 'Gain', 'G1', 'Sent', 300 FROM n, p";
    const std::string station = RECORDSERVER_StationName(folder);
    // Zero runs must skip the inserts: the recursive query yields i = 0 before its limit is
    // tested, so it would still add one run. Otherwise both inserts go in as one transaction, and
    // the first step that fails stops the rest and leaves its reason in why.
    const bool filled = runs == 0 || (DATABASE_Exec(store, "BEGIN IMMEDIATE", {}, nullptr, why) == 0 &&
                                      DATABASE_Exec(store, insert,
                                                    {runs, static_cast<long long>(midnight), span, runs,
                                                     static_cast<long long>(midnight), span, runs, station},
                                                    nullptr, why) == 0 &&
                                      DATABASE_Exec(store, items, {runs}, nullptr, why) == 0 &&
                                      DATABASE_Exec(store, "COMMIT", {}, nullptr, why) == 0);
    RECORDSTORE_Close(store);
    return filled;
}

class PaintSeen : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Stays true once set, whatever events follow. The base class returns false, so the window
        // still receives the event and paints.
        painted = painted || event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

int One(int argc, char* argv[], int runs)
{
    const std::string home = BENCH_SetUp(argc, argv, false);
    const std::string folder = home + "/Tarvik";
    std::string why;
    if (!Fill(folder, runs, &why)) {
        std::fprintf(stderr, "the records could not be made: %s\n", why.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    // Taken after QApplication is built, so Qt's own start-up is not in the figures, while the
    // window's construction is.
    const double start = Timer();
    StationWindow window(TARVIK_CLI_PATH, QString::fromStdString(folder));
    PaintSeen seen;
    window.installEventFilter(&seen);
    window.resize(1280, 800);
    window.show();
    while (!seen.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    const double firstFrame = Timer() - start;
    // The window's events meanwhile: the longest gap between two looks of a 5 ms timer.
    double last = Timer(), longest = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // An idle loop gives gaps of about 5 ms; an event that holds the thread for 80 ms delays
        // the next tick and shows as a gap of at least 80 ms.
        longest = std::max(longest, Timer() - last);
        last = Timer();
    });
    look.start(5);
    while (!window.ShiftIsIn())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more pass lets an overdue tick fire, so that time spent in the very event that brought
    // the figures in still counts towards the longest gap.
    QApplication::processEvents();
    const double shiftIn = Timer() - start;
    const OutcomeCounts& today = window.Shift().sinceMidnight;
    // The timings only count if the window really read every run written; Fill gives each the
    // outcome passed or failed, so the sum must equal runs.
    if (today.passed + today.failed + today.aborted != runs) {
        std::fprintf(stderr, "the shift counts %d runs of %d\n", today.passed + today.failed + today.aborted, runs);
        return 1;
    }
    // A run's end: as the window does it, on a shift of these runs.
    std::vector<RunRecord> read;
    const int store = RECORDSERVER_OpenStation(folder, &why);
    RecordFilter filter;
    filter.withItems = false;
    filter.columns = {"outcome", "reason", "gauge_id", "port_number"};
    if (store < 0 || RECORDSTORE_Query(store, filter, &read, &why) != 0)
        return 1;
    RECORDSTORE_Close(store);
    ShiftState state = SHIFT_StateOf(read, RECORDS_UtcNow(), SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow()));
    ShiftView view;
    std::vector<double> ends;
    for (int i = 0; i < kEnds; ++i) {
        RunRecord run;
        // Run and gauge ids differ from those Fill writes ("run-0", "SN0"), so each end is a new
        // run on a new gauge.
        run.runId = "end-" + std::to_string(i);
        run.startedUtc = RECORDS_UtcNow();
        run.outcome = kOutcomePassed;
        run.gaugeId = "SN-end-" + std::to_string(i);
        run.portNumber = 1 + i % 32;
        // Building the record stays outside the timing. No events are processed in this loop, so
        // painting left to the event loop is not in the figure either.
        const double at = Timer();
        SHIFT_Add(state, run);
        view.Show(SHIFT_FiguresOf(state));
        ends.push_back(Timer() - at);
    }
    std::printf("%9d %12.3f %12.3f %14.1f %14.3f\n", runs, firstFrame, shiftIn, longest * 1000, BENCH_Median(ends) * 1000);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--one")
        return One(argc, argv, std::atoi(argv[2]));
    std::vector<std::string> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(argv[i]);
    if (counts.empty())
        counts = {"0", "10000", "100000"};
    std::printf("%9s %12s %12s %14s %14s\n", "runs", "frame (s)", "shift in (s)", "longest (ms)", "a run's end (ms)");
    // Flushed before a child writes to the same output; into a pipe or file the header would
    // otherwise stay buffered here and come out after the rows.
    std::fflush(stdout);
    for (const std::string& count : counts) {
        std::vector<char*> child = {argv[0], const_cast<char*>("--one"), const_cast<char*>(count.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        // posix_spawn does not search PATH, so argv[0] has to be a usable path to the program.
        // Waiting here keeps the children from running side by side and disturbing each other's
        // times; the first that fails ends the benchmark.
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, child.data(), environ) != 0 || ::waitpid(pid, &status, 0) < 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
