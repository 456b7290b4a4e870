// The firmware transfer into the simulated gauge: wall time against the floor the protocol sets,
// and the tool's CPU use during it (its own thread only), on two lines:
//  - the pseudo-terminal as it is, bytes passing at once, with a 524,288-byte image;
//  - a line at 115200 baud, every byte taking its 10 bit times each way as on a real gauge's
//    cable, with a 65,536-byte image (64 blocks; the per-block figures are those of any size);
//    then the same through a USB-serial adapter's latency timer, at its default 16 ms and at the
//    1 ms that the low-latency request gives, against the same floor.
// Per block the tool waits 0.05 s before sending (and discards stale input then, not after), and
// the gauge answers only once the whole frame is in and the block written. So the floor is, per
// block, 0.05 s + the frame's line time + the gauge's write time + the answer's line time; and
// once, the start line, the update command, the ready line, the 0.1 s start delay, the gauge's
// 0.03 s to completion and the completion line. While the blocks go, a timer of the event loop
// measures how long the loop is ever held: the longest gap between its ticks is how late the
// window could answer a click.
// The floor counts the pseudo-terminal's passing as nothing; it is not: the kernel takes its time
// to hand bytes from one end to the other and wake the reader. That time is measured alone (a
// block frame one way and an answer the other, each after the idle wait a block has) and printed
// beside the figures, so that the tool's own share above the floor shows.
#include "app/comport.h"
#include "bench/benchenv.h"
#include "link/serialcmds.h"
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "sim/gaugesim.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPort = 6;
constexpr double kSwitchOnAfterSeconds = 0.2;
constexpr int kBlockAnswerBytes = 12;
constexpr int kUpdateCommandBytes = 15;

struct Line {
    const char* what;
    long baudRate;  // 0: the pseudo-terminal as it is
    int imageBytes;
    int latencyMs = 0;  // the adapter's latency timer, when there is one
};

// One transfer: its result, and whether the image came whole.
bool Transfer(const std::string& folder, const Line& line, double hops)
{
    GaugeBehaviour behaviour;
    behaviour.baudRate = line.baudRate;
    behaviour.latencyMs = line.latencyMs;
    GaugeSim gauge(kPort, folder, behaviour);
    const std::vector<uint8_t> image = PACKAGE_FirmwareImage(static_cast<std::size_t>(line.imageBytes), 300);
    const std::string hex = PACKAGE_HexFromImage(image, kFirmwareStartAddress);
    if (FIRMWAREUPDATE_LoadHexFile(hex.data(), static_cast<int>(hex.size())) != 0)
        return false;
    giPortNumber = kPort;
    if (OpenComConfig(kPort, "", kBootloaderBaudRate, 0, 8, 1, 1024, 512) != 0)
        return false;

    double switchedOnAt = 0;
    std::thread operatorHand([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kSwitchOnAfterSeconds));
        switchedOnAt = Timer();
        gauge.SwitchOn();
    });
    // The event loop's own clock: a timer due every millisecond, and the longest it waited.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    double lastTick = 0, longestGap = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = Timer();
        if (lastTick > 0 && gauge.BlockFramesReceived() > 0)
            longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    tick.start(1);
    const double cpuStart = BENCH_CpuSeconds(CpuOf::Thread);
    RunState run(kPort);
    const int result = FIRMWAREUPDATE_UpdateGauge(run, gsFirmwareImage);
    tick.stop();
    const double endedAt = Timer();
    const double cpu = BENCH_CpuSeconds(CpuOf::Thread) - cpuStart;
    operatorHand.join();
    CloseCom(kPort);

    const int blocks = line.imageBytes / kFirmwareBlockBytes;
    const double byte = line.baudRate > 0 ? 10.0 / static_cast<double>(line.baudRate) : 0.0;
    const double write = behaviour.blockWriteMs / 1000.0;
    const double frame = (kFirmwareBlockBytes + 10 + kFrameOverheadBytes) * byte;
    const double perBlock = 0.05 + frame + write + kBlockAnswerBytes * byte;
    const double once = (3 * kBootloaderLineBytes + kUpdateCommandBytes) * byte + 0.1 + 0.03;
    const double floor = blocks * perBlock + once;
    const double wall = endedAt - switchedOnAt;
    std::printf("%s: %d bytes (%d blocks), result %d, image %s\n", line.what, line.imageBytes, blocks, result,
                gauge.Firmware() == image ? "received whole" : "NOT received whole");
    std::printf("  wall time %.3f s against a floor of %.3f s: %.4f x the floor, %+.3f ms a block above it\n", wall, floor,
                wall / floor, (wall - floor) / blocks * 1000.0);
    std::printf("  beyond the pseudo-terminal's own passing: %+.3f ms a block (the tool's and the simulated gauge's)\n",
                ((wall - floor) / blocks - hops) * 1000.0);
    std::printf("  tool CPU %.3f s: %.2f%% of one core\n", cpu, cpu / wall * 100);
    std::printf("  the event loop held at most %.1f ms during the blocks (a timer due every 1 ms)\n", longestGap * 1000);
    return result == 0 && gauge.Firmware() == image;
}

// The pseudo-terminal's own time for a block: a frame from the tool's end to the gauge's and an
// answer back, each written after a reader has waited idle as long as a block's waits, each
// delivered to a thread blocked in poll. The median of many, in seconds.
double PseudoTerminalHops()
{
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    auto hop = [](int from, int to, std::size_t bytes, double idleSeconds) {
        std::atomic<double> sentAt {0};
        double arrived = 0;
        std::thread reader([&] {
            pollfd wait {to, POLLIN, 0};
            ::poll(&wait, 1, 1000);
            arrived = Timer();
            std::vector<char> buffer(4096);
            if (::read(to, buffer.data(), buffer.size()) < 0)
                arrived = 0;
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const std::vector<char> frame(bytes, 'x');
        sentAt = Timer();
        if (::write(from, frame.data(), frame.size()) < 0)
            sentAt = 0;
        reader.join();
        return arrived - sentAt;
    };
    std::vector<double> blocks;
    for (int i = 0; i < 101; ++i)
        blocks.push_back(hop(slave, master, kFirmwareBlockFrameBytes, 0.05) + hop(master, slave, kBlockAnswerBytes, 0.025));
    ::close(master);
    ::close(slave);
    std::sort(blocks.begin(), blocks.end());
    return blocks[blocks.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, true);
    // "--blocks N": a shorter image on the pseudo-terminal too, for a quick look.
    const int blocks = argc == 3 && std::string(argv[1]) == "--blocks" ? std::atoi(argv[2]) : 0;
    const Line lines[] = {
        {"pseudo-terminal, bytes at once", 0, blocks > 0 ? blocks * kFirmwareBlockBytes : kFirmwareImageBytes},
        {"115200 baud, as a real line", 115200, 64 * kFirmwareBlockBytes},
        {"115200 baud through an adapter left as it is (16 ms latency timer)", 115200, 64 * kFirmwareBlockBytes, 16},
        {"115200 baud through an adapter asked for low latency (1 ms)", 115200, 64 * kFirmwareBlockBytes, 1},
    };
    const double hops = PseudoTerminalHops();
    std::printf("the pseudo-terminal's own passing, a frame there and an answer back after the waits a block has: "
                "%.3f ms a block (median of 101)\n",
                hops * 1000);
    bool whole = true;
    for (const Line& line : lines)
        whole = Transfer(folder, line, hops) && whole;
    CloseEventLoop();
    return whole ? 0 : 1;
}
