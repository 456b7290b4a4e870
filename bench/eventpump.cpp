// The event pump at rest: how much of one core ProcessSystemEvents uses when there is nothing to
// do, and how soon a byte from the gauge becomes visible to GetInQLen inside such a loop.
#include "bench/benchenv.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "sim/pseudoterminal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kIdleSeconds = 5.0;
constexpr int kLatencySamples = 200;
constexpr int kPort = 9;

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, true);

    PseudoTerminal gauge(kPort, folder);
    if (OpenComConfig(kPort, "", 460800, 0, 8, 1, 1024, 512) != 0) {
        std::fprintf(stderr, "port did not open\n");
        return 1;
    }

    double cpuStart = BENCH_CpuSeconds(CpuOf::Process);
    double wallStart = Timer();
    long passes = 0;
    while (Timer() - wallStart < kIdleSeconds) {
        ProcessSystemEvents();
        ++passes;
    }
    double wall = Timer() - wallStart;
    double cpuShare = (BENCH_CpuSeconds(CpuOf::Process) - cpuStart) / wall * 100.0;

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
            ProcessSystemEvents();
            if (GetInQLen(kPort) > 0)
                seenAt = Timer();
        }
        writer.join();
        delays.push_back((seenAt - writtenAt) * 1000.0);
        FlushInQ(kPort);
    }
    std::sort(delays.begin(), delays.end());

    std::printf("idle event pump: %.2f%% of one core over %.1f s (%ld passes, %.2f ms per pass)\n", cpuShare, wall,
                passes, wall * 1000.0 / static_cast<double>(passes));
    std::printf("byte to GetInQLen: median %.3f ms, 90th percentile %.3f ms, max %.3f ms (%d samples)\n",
                delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back(), kLatencySamples);
    CloseCom(kPort);
    CloseEventLoop();
    return 0;
}
