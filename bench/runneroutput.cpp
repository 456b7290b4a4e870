// What the runner's output costs: the same firmware run (256 blocks into the simulated gauge on a
// pseudo-terminal) with --json and with --plain, output into a pipe; the runner's CPU per block
// (user and system, from its rusage), medians of a few runs.
#include "bench/benchenv.h"
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "sim/gaugesim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kBlocks = 256;
constexpr int kRuns = 5;
constexpr int kPort = 7;

// One run of the runner with the output option given: its CPU seconds, or a negative number.
double RunnerCpu(const std::string& package, const char* output, const std::string& home)
{
    GaugeSim gauge(kPort, home);
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[0]);
        ::execl(TARVIK_CLI_PATH, TARVIK_CLI_PATH, "--port", std::to_string(kPort).c_str(), output, package.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(ends[1]);
    // Switched on once the runner is waiting, its start line said until the update command comes.
    std::thread switchOn([&gauge] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        gauge.RepeatStartLine(100);
        gauge.SwitchOn();
    });
    char buffer[65536];
    std::string said;
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    switchOn.join();
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("the runner ended with %d:\n%s\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                    said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
        return -1;
    }
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, false);
    const std::string package = folder + "/Blocks.zip";
    const std::vector<uint8_t> image = PACKAGE_FirmwareImage(kBlocks * kFirmwareBlockBytes, 300);
    if (PACKAGE_WriteZip(package, {{UPDATE_ITEM_FIRMWARE, "v1", PACKAGE_HexFromImage(image, kFirmwareStartAddress), {}}}) != 0)
        return 1;
    for (const char* output : {"--json", "--plain"}) {
        std::vector<double> cpu;
        for (int run = 0; run < kRuns; ++run)
            cpu.push_back(RunnerCpu(package, output, folder));
        std::sort(cpu.begin(), cpu.end());
        if (cpu.front() < 0) {
            std::printf("%s: a run failed\n", output);
            return 1;
        }
        const double median = cpu[cpu.size() / 2];
        std::printf("tarvik-updater-cli %-7s into a pipe: %.1f ms of CPU a run of %d blocks, %.3f ms a block (median of %d)\n",
                    output, median * 1000, kBlocks, median * 1000 / kBlocks, kRuns);
    }
    return 0;
}
