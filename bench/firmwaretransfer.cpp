// The firmware transfer of a 524,288-byte image into the simulated gauge: wall time against the
// floor the protocol sets, and the tool's CPU use during it (its own thread only). Per block the
// tool waits 0.05 s before sending and 0.005 s after, and the gauge answers only once it has
// written the block; the tool's 0.005 s passes while the gauge writes, so the floor is
// 512 x (0.05 s + the gauge's write time) + the 0.1 s start delay + the gauge's completion line.
// The sum with the 0.005 s counted apart is printed too.
#include "app/comport.h"
#include "bench/benchenv.h"
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "sim/gaugesim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>


namespace {

constexpr int kPort = 6;
constexpr double kSwitchOnAfterSeconds = 0.2;

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, true);

    GaugeBehaviour behaviour;
    GaugeSim gauge(kPort, folder, behaviour);
    std::vector<uint8_t> image = PACKAGE_FirmwareImage(kFirmwareImageBytes, 300);
    std::string hex = PACKAGE_HexFromImage(image, kFirmwareStartAddress);
    if (FIRMWAREUPDATE_LoadHexFile(hex.data(), static_cast<int>(hex.size())) != 0)
        return 1;
    giPortNumber = kPort;
    if (OpenComConfig(kPort, "", 115200, 0, 8, 1, 1024, 512) != 0)
        return 1;

    double switchedOnAt = 0;
    std::thread operatorHand([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kSwitchOnAfterSeconds));
        switchedOnAt = Timer();
        gauge.SwitchOn();
    });
    double cpuStart = BENCH_CpuSeconds(CpuOf::Thread);
    int result = FIRMWAREUPDATE_UpdateGauge(kPort);
    double endedAt = Timer();
    double cpu = BENCH_CpuSeconds(CpuOf::Thread) - cpuStart;
    operatorHand.join();

    const int blocks = kFirmwareImageBytes / kFirmwareBlockBytes;
    const double write = behaviour.blockWriteMs / 1000.0;
    const double floor = blocks * (0.05 + std::max(0.005, write)) + 0.1 + 0.03;
    const double sum = blocks * (0.05 + 0.005 + write) + 0.1 + 0.03;
    const double wall = endedAt - switchedOnAt;
    std::printf("firmware transfer of %d bytes (%d blocks): result %d, image %s\n", kFirmwareImageBytes, blocks, result,
                gauge.Firmware() == image ? "received whole" : "NOT received whole");
    std::printf("wall time %.2f s against a floor of %.2f s: %+.1f%% (against %.2f s with the 0.005 s apart: %+.1f%%)\n",
                wall, floor, (wall / floor - 1) * 100, sum, (wall / sum - 1) * 100);
    std::printf("tool CPU %.2f s: %.1f%% of one core\n", cpu, cpu / wall * 100);
    CloseCom(kPort);
    CloseEventLoop();
    return result;
}
