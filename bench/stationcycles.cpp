// A thousand gauges in a row: the station in production mode while simulated gauges re-plug by
// themselves (each, once the package is in, leaves its port and a new gauge takes it, a new device
// path), 1,000 plug-in cycles by default. Printed at cycles 10, 500 and the last: the station's
// resident memory, its open files and its threads (flat after warm-up is the goal); at the end:
// the runs recorded (each cycle once) and the shift's figures beside the records'; and how soon
// each gauge was caught: from its port appearing (the gauge switched on with it) to its bootloader
// receiving the update command, against the bootloader's window (commandWaitMs, 1 s). A gauge
// whose bootloader started its firmware first is missed: it is switched off and on again, as its
// runner tells the operator to, and counted. BUSY: that many processes spin on the processors
// the benchmark may use (taskset them), for the load of a station that does other work.
//   bench-station-cycles [CYCLES] [GAUGES] [BUSY]
#include "bench/benchenv.h"
#include "package/packagebuilder.h"
#include "platform/utility.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "sim/gaugesim.h"
#include "station/stationwindow.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFirstPort = 61;
constexpr int kSettleMs = 1500;  // after the gauge took the last item, its runner ends and records
constexpr int kAwayMs = 300;     // unplugged, before the next gauge comes
constexpr int kOffMs = 300;      // a missed gauge switched off, before it is switched on again
constexpr double kStuckSeconds = 30;  // far more than a cycle takes

// What the gauges' process tells of each cycle.
struct Cycle {
    float caughtSeconds;     // from the port's appearing to the update command
    float listeningSeconds;  // to the start line the command answered: the runner listened by then
    int32_t missed;          // the times its bootloader was missed first
};
// The gauges' process: each port's gauge, once the package's last item came, goes (its link with
// it) and a new one comes, cycles times in all; a Cycle on done for each.
// The first gauges come once go is written to: when the station has started.
pid_t StartGauges(const std::string& home, int gauges, int cycles, int* done, int* go)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    *go = ends[1];
    return BENCH_ForkTelling(
        [&, wait = ends[0]](int tell) {
            char byte = 0;
            if (::read(wait, &byte, 1) != 1)
                std::_Exit(1);
            std::atomic<int> left(cycles);
            std::vector<std::thread> ports;
            for (int port = kFirstPort; port < kFirstPort + gauges; ++port)
                ports.emplace_back([&, port] {
                    while (left.fetch_sub(1) > 0) {
                        auto gauge = std::make_unique<GaugeSim>(port, home);
                        gauge->RepeatStartLine(50);
                        gauge->SwitchOn();
                        Cycle cycle {0, 0, 0};
                        while (gauge->SettingsFrames().empty()) {
                            if (!gauge->UpdateCommandReceived() && gauge->CurrentMode() == GaugeSim::Mode::Application) {
                                ++cycle.missed;  // its firmware runs: off, and on again
                                gauge->SwitchOff();
                                std::this_thread::sleep_for(std::chrono::milliseconds(kOffMs));
                                gauge->SwitchOn();
                            }
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                        cycle.caughtSeconds = static_cast<float>(gauge->CommandWaitSeconds());
                        cycle.listeningSeconds = static_cast<float>(gauge->AnsweredStartSeconds());
                        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
                        gauge.reset();
                        if (::write(tell, &cycle, sizeof cycle) != sizeof cycle)
                            std::_Exit(1);
                        std::this_thread::sleep_for(std::chrono::milliseconds(kAwayMs));
                    }
                });
            for (std::thread& port : ports)
                port.join();
        },
        done);
}

// Processes that keep a processor busy each, until the benchmark ends.
std::vector<pid_t> StartBusy(int count)
{
    std::vector<pid_t> busy;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (child > 0)
            busy.push_back(child);
    }
    return busy;
}

// A figure of this process from /proc/self/status ("VmRSS", "Threads"), as its number.
long ProcStatus(const char* name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(std::string(name) + ":", 0) == 0)
            return std::strtol(line.c_str() + std::strlen(name) + 1, nullptr, 10);
    return -1;
}

long OpenFiles()
{
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int gaugeCount = argc > 2 ? std::atoi(argv[2]) : 16;
    const int busyCount = argc > 3 ? std::atoi(argv[3]) : 0;
    if (cycles < 10 || gaugeCount < 1 || gaugeCount > 32 || busyCount < 0 || busyCount > 64) {
        std::fprintf(stderr, "usage: bench-station-cycles [CYCLES >= 10] [GAUGES 1..32] [BUSY 0..64]\n");
        return 2;
    }
    const std::string home = BENCH_SetUp(1, argv, false);
    const std::string package = home + "/Cycles.zip";
    if (PACKAGE_WriteZip(package,
                         {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(4 * 1024, 300), 0x5000), {}},
                          {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}}) != 0)
        return 1;
    int done = -1, go = -1;
    const pid_t gauges = StartGauges(home, gaugeCount, cycles, &done, &go);
    if (gauges < 0)
        return 1;
    const std::vector<pid_t> busy = StartBusy(busyCount);

    QApplication application(argc, argv);
    const QString folder = QString::fromStdString(home + "/Tarvik");
    StationWindow window(TARVIK_CLI_PATH, folder);
    window.show();
    if (!window.LoadPackage(QString::fromStdString(package)))
        return 1;
    window.SetProduction(true);  // every gauge starts by itself as its port appears
    const char byte = 1;
    if (::write(go, &byte, 1) != 1)
        return 1;
    const double start = Timer();
    int cycled = 0;
    std::vector<float> caught, listening;
    int missed = 0;
    const std::set<int> shown = {10, cycles / 2, cycles};
    std::printf("%d cycles over %d gauges, production mode, %d busy processes\n", cycles, gaugeCount, busyCount);
    std::printf("%8s %9s %10s %6s %8s\n", "cycle", "seconds", "RSS (kB)", "files", "threads");
    double lastCycle = Timer();
    while (cycled < cycles) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        // A gauge not updated within a run's length: its slot says why, and the benchmark fails.
        if (Timer() - lastCycle > kStuckSeconds) {
            std::printf("no cycle for %.0f s after %d; the slots:\n", kStuckSeconds, cycled);
            for (int port = kFirstPort; port < kFirstPort + gaugeCount; ++port)
                if (const SlotState* slot = window.Slot(port))
                    std::printf("  COM%d %s%s %s | %s\n", port, slot->present ? "present" : "gone",
                                slot->running ? " running" : "", SLOT_Line(*slot).c_str(),
                                slot->story.empty() ? "" : slot->story.back().c_str());
            return 1;
        }
        Cycle cycle {};
        while (cycled < cycles) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(done, &ready);
            timeval now {0, 0};
            if (::select(done + 1, &ready, nullptr, nullptr, &now) != 1 || ::read(done, &cycle, sizeof cycle) != sizeof cycle)
                break;
            ++cycled;
            lastCycle = Timer();
            caught.push_back(cycle.caughtSeconds);
            listening.push_back(cycle.listeningSeconds);
            missed += cycle.missed > 0 ? 1 : 0;
            if (shown.count(cycled))
                std::printf("%8d %9.1f %10ld %6ld %8ld\n", cycled, Timer() - start, ProcStatus("VmRSS"), OpenFiles(),
                            ProcStatus("Threads"));
        }
        std::fflush(stdout);
        usleep(10000);
    }
    while (window.RunnersRunning() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ::waitpid(gauges, nullptr, 0);
    for (pid_t child : busy) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    for (auto* figures : {&listening, &caught}) {
        std::sort(figures->begin(), figures->end());
        const auto at = [figures](double share) {
            return (*figures)[std::min(figures->size() - 1, static_cast<std::size_t>(share * figures->size()))];
        };
        std::printf("%s (s): median %.3f, 99th %.3f, most %.3f\n",
                    figures == &caught ? "port to update command" : "port to listening (by the start line answered)",
                    at(0.5), at(0.99), figures->back());
    }
    std::printf("missed first: %d of %d cycles\n", missed, cycled);

    // Every cycle recorded once, and the shift's figures, as kept while the runs ended and as read
    // again, those of the records.
    const OutcomeCounts kept = window.Shift().sinceStart;
    window.RefreshShift();
    std::string why;
    const int store = RECORDSERVER_OpenStation(folder.toStdString(), &why);
    std::vector<RunRecord> runs;
    if (store < 0 || RECORDSTORE_Query(store, RecordFilter {}, &runs, &why) != 0) {
        std::fprintf(stderr, "the records did not open: %s\n", why.c_str());
        return 1;
    }
    RECORDSTORE_Close(store);
    OutcomeCounts recorded;
    std::set<std::string> ids;
    for (const RunRecord& run : runs) {
        SHIFTREPORT_Count(recorded, run.outcome);
        ids.insert(run.runId);
        if (run.outcome != kOutcomePassed)
            std::printf("COM%lld %s at %s: %s (%s)\n", static_cast<long long>(run.portNumber), run.outcome.c_str(), run.startedUtc.c_str(),
                        run.reason.c_str(), run.code.c_str());
    }
    const OutcomeCounts& shift = window.Shift().sinceStart;
    std::printf("runs recorded: %zu (%zu distinct) for %d cycles: %d passed, %d failed, %d aborted\n", runs.size(), ids.size(),
                cycles, recorded.passed, recorded.failed, recorded.aborted);
    for (const OutcomeCounts* counts : {&kept, &shift})
        std::printf("the shift %s: %d passed, %d failed, %d aborted (%s the records)\n",
                    counts == &kept ? "kept as runs ended" : "read again", counts->passed, counts->failed, counts->aborted,
                    counts->passed == recorded.passed && counts->failed == recorded.failed && counts->aborted == recorded.aborted
                        ? "equal to"
                        : "NOT equal to");
    std::printf("in %.1f s\n", Timer() - start);
    return static_cast<int>(runs.size()) == cycles && ids.size() == runs.size() && missed == 0 ? 0 : 1;
}
