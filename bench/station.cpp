// What the station window itself costs while sixteen slots transfer at once: the window's own CPU
// (its process, without the runners and the gauges) over the run, as a share of one core, beside
// what each runner took. The sixteen simulated gauges run on pseudo-terminals in a process of
// their own; each slot's runner is the real tarvik-updater-cli.
#include "bench/benchenv.h"
#include "package/packagebuilder.h"
#include "platform/utility.h"
#include "sim/gaugesim.h"
#include "station/stationwindow.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSlots = 16;
constexpr int kFirstPort = 11;
constexpr int kBlocks = 128;

// The gauges' process: sixteen gauges switched on, each saying its start line until its update
// command comes; it ends when the benchmark closes the pipe.
pid_t StartGauges(const std::string& home, int* ready)
{
    return BENCH_ForkTelling(
        [&home](int tell) {
            std::vector<std::unique_ptr<GaugeSim>> gauges;
            for (int port = kFirstPort; port < kFirstPort + kSlots; ++port) {
                gauges.push_back(std::make_unique<GaugeSim>(port, home));
                gauges.back()->RepeatStartLine(100);
                gauges.back()->SwitchOn();
            }
            const char byte = 1;
            if (::write(tell, &byte, 1) != 1)
                std::_Exit(1);
            ::pause();  // until the benchmark ends it
        },
        ready);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string home = BENCH_SetUp(argc, argv, false);
    const std::string package = home + "/Sixteen.zip";
    if (PACKAGE_WriteZip(
            package,
            {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(kBlocks * 1024, 300), 0x5000), {}}}) != 0)
        return 1;
    int ready = -1;
    const pid_t gauges = StartGauges(home, &ready);
    char byte = 0;
    if (gauges < 0 || ::read(ready, &byte, 1) != 1)
        return 1;

    QApplication application(argc, argv);
    StationWindow window(TARVIK_CLI_PATH, QString::fromStdString(home + "/Tarvik"));
    window.show();
    if (!window.LoadPackage(QString::fromStdString(package)))
        return 1;
    const double wallStart = Timer();
    const double cpuStart = BENCH_CpuSeconds(CpuOf::Process);
    const double childrenStart = BENCH_CpuSeconds(CpuOf::Children);
    window.StartAll();
    while (window.RunnersRunning() > 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);  // sleeps until an event comes
    const double wall = Timer() - wallStart;
    const double cpu = BENCH_CpuSeconds(CpuOf::Process) - cpuStart;
    const double runners = BENCH_CpuSeconds(CpuOf::Children) - childrenStart;
    int passed = 0;
    for (int port = kFirstPort; port < kFirstPort + kSlots; ++port)
        passed += window.Slot(port) && window.Slot(port)->result == SlotResult::Passed ? 1 : 0;
    ::kill(gauges, SIGTERM);
    ::waitpid(gauges, nullptr, 0);

    std::printf("%d slots, %d blocks each: %d passed in %.1f s\n", kSlots, kBlocks, passed, wall);
    std::printf("the window's own CPU: %.2f s, %.2f %% of a core (goal: under 2 %%)\n", cpu, 100 * cpu / wall);
    std::printf("the runners' CPU: %.2f s in all, %.2f s a runner (%.2f %% of a core each)\n", runners, runners / kSlots,
                100 * runners / kSlots / wall);
    return passed == kSlots ? 0 : 1;
}
