// The event pump at rest: how much of one core the program's waits use when nothing arrives (the
// window's idle loop and a wait with a deadline, as the runner's waits are, both on
// WaitForEvents; and the one-off ProcessSystemEvents for comparison), how often they wake, and
// how soon a byte from the gauge becomes visible to GetInQLen inside such a wait.
#include "bench/benchenv.h"
#include "package/packagebuilder.h"
#include "platform/events.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "sim/pseudoterminal.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double kIdleSeconds = 5.0;
constexpr int kLatencySamples = 200;
constexpr int kPort = 9;
constexpr int kProgramSettleSeconds = 4;  // the window's start-up pauses two seconds
constexpr double kProgramIdleSeconds = 10.0;

// A child's CPU time (all its threads, from /proc) and its context switches, each a wake-up.
struct ProcessUse {
    double cpuSeconds = 0;
    long switches = 0;
};

ProcessUse Use(pid_t pid)
{
    ProcessUse use;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    use.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // Every thread's switches, from its own status file.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                use.switches += std::stol(line.substr(line.find(':') + 1));
    }
    return use;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, true);

    PseudoTerminal gauge(kPort, folder);
    if (OpenComConfig(kPort, "", 460800, 0, 8, 1, 1024, 512) != 0) {
        std::fprintf(stderr, "port did not open\n");
        return 1;
    }

    struct Idle {
        const char* what;
        void (*wait)(double end);
    };
    const Idle idles[] = {
        {"ProcessSystemEvents in a loop", [](double) { ProcessSystemEvents(); }},
        {"WaitForEvents with a deadline", [](double end) { WaitForEvents(end); }},
        {"WaitForEvents without one (window idle)", [](double) { WaitForEvents(Timer() + kIdleSeconds); }},
    };
    for (const Idle& idle : idles) {
        const double cpuStart = BENCH_CpuSeconds(CpuOf::Process);
        const double wallStart = Timer();
        const double end = wallStart + kIdleSeconds;
        long passes = 0;
        while (Timer() < end) {
            idle.wait(end);
            ++passes;
        }
        const double wall = Timer() - wallStart;
        const double cpuShare = (BENCH_CpuSeconds(CpuOf::Process) - cpuStart) / wall * 100.0;
        std::printf("idle, %s: %.3f%% of one core over %.1f s, %.1f wake-ups a second\n", idle.what, cpuShare, wall,
                    static_cast<double>(passes) / wall);
    }

    std::vector<double> delays;
    std::atomic<double> writtenAt {0};
    for (int i = 0; i < kLatencySamples; ++i) {
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + (i * 337) % 3000));
            writtenAt = Timer();
            gauge.Write(std::string("x"));
        });
        double seenAt = 0;
        while (seenAt == 0) {
            WaitForEvents(Timer() + 1.0);
            if (GetInQLen(kPort) > 0)
                seenAt = Timer();
        }
        writer.join();
        delays.push_back((seenAt - writtenAt) * 1000.0);
        FlushInQ(kPort);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("byte to GetInQLen in WaitForEvents: median %.3f ms, 90th percentile %.3f ms, max %.3f ms (%d samples)\n",
                delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back(), kLatencySamples);
    CloseCom(kPort);

    // The programs themselves, idle: the window with nothing loaded, and the runner waiting for a
    // gauge that is never switched on.
    const std::string package = folder + "/Idle.zip";
    PACKAGE_WriteZip(package, {{UPDATE_ITEM_FIRMWARE, "v1", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(4096, 300), 0x5000), {}}});
    const std::string port = std::to_string(kPort);
    const std::vector<std::vector<const char*>> programs = {
        {TARVIK_WINDOW_PATH, nullptr},
        {TARVIK_CLI_PATH, "--port", port.c_str(), package.c_str(), nullptr},
    };
    for (const auto& program : programs) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execv(program[0], const_cast<char* const*>(program.data()));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::seconds(kProgramSettleSeconds));
        const ProcessUse before = Use(child);
        const double startedAt = Timer();
        std::this_thread::sleep_for(std::chrono::duration<double>(kProgramIdleSeconds));
        const ProcessUse after = Use(child);
        const double wall = Timer() - startedAt;
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        std::printf("idle program %s: %.2f%% of one core over %.0f s, %.1f wake-ups a second\n",
                    std::strrchr(program[0], '/') + 1, (after.cpuSeconds - before.cpuSeconds) / wall * 100.0, wall,
                    static_cast<double>(after.switches - before.switches) / wall);
    }

    CloseEventLoop();
    return 0;
}
