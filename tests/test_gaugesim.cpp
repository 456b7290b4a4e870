// The simulated gauge's own timing, in process on its clock: at a line rate every byte takes its
// 10 bit times each way, behind a latency timer a short answer waits its time in the adapter, and
// without either the gauge answers as soon as it is due. And its port link, which a gauge that
// ends takes along only while it is its own.
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "sim/gaugesim.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPort = 5;
constexpr int kLineBytes = 24;  // a bootloader line
const std::string kUpdateCommand = "VX-RQ-UPDATE0\r\n";
constexpr long long kMs = 1000;  // the gauge's clock counts microseconds

// Where the in-process clock starts: as on a machine just booted, one up for a quarter of an
// hour, for a year, and an odd number of ticks; what the tool measures must not depend on it.
const long long kClockStarts[] = {0, 900'000'000, 31'536'000'000'000, 123'456'789'012'345};

// From the update command written to the ready line received whole, in microseconds of the
// gauge's clock.
long long CommandToReadyLine(long baudRate, int latencyMs = 0)
{
    GaugeBehaviour behaviour;
    behaviour.baudRate = baudRate;
    behaviour.latencyMs = latencyMs;
    GaugeSim gauge(kPort, TestDataHome(), behaviour, GaugeSim::Cable::InProcess);
    EXPECT_EQ(OpenComConfig(kPort, "", 115200, 0, 8, 1, 1024, 512), 0);
    gauge.SwitchOn();
    const double giveUp = Timer() + 1.0;
    while (GetInQLen(kPort) < kLineBytes && Timer() < giveUp)
        Delay(0.001);
    EXPECT_GE(GetInQLen(kPort), kLineBytes) << "no start line";
    FlushInQ(kPort);
    const long long sentAt = gauge.ClockMicroseconds();
    ComWrt(kPort, kUpdateCommand.data(), static_cast<int>(kUpdateCommand.size()));
    while (GetInQLen(kPort) < kLineBytes && gauge.ClockMicroseconds() < sentAt + 1000 * kMs)
        Delay(0.001);
    const long long took = gauge.ClockMicroseconds() - sentAt;
    EXPECT_GE(GetInQLen(kPort), kLineBytes) << "no ready line";
    CloseCom(kPort);
    return took;
}

}  // namespace

TEST(GaugeSimTiming, ALineRateDelaysEveryByteEachWay)
{
    // The gauge answers a millisecond after the command is in; the clock moves in milliseconds.
    for (long long start : kClockStarts) {
        const ScopedVariable at("TARVIK_SIM_CLOCK_START_US", std::to_string(start).c_str());  // the gauge's clock starts there
        EXPECT_LE(CommandToReadyLine(0), 3 * kMs) << start;
        const long long lineTime = (kUpdateCommand.size() + kLineBytes) * 10 * 1'000'000 / 9600;  // 40.6 ms
        const long long slow = CommandToReadyLine(9600);
        EXPECT_GE(slow, lineTime + 1 * kMs) << start;
        EXPECT_LE(slow, lineTime + 4 * kMs) << start;
    }
}

TEST(GaugeSimTiming, ALatencyTimerHoldsAShortAnswer)
{
    // The ready line (24 bytes, less than a packet) waits the timer out; the clock moves in
    // milliseconds.
    for (long long start : kClockStarts) {
        const ScopedVariable at("TARVIK_SIM_CLOCK_START_US", std::to_string(start).c_str());  // the gauge's clock starts there
        for (int latency : {1, 16}) {
            const long long held = CommandToReadyLine(0, latency);
            EXPECT_GE(held, (1 + latency) * kMs) << latency << " at " << start;
            EXPECT_LE(held, (4 + latency) * kMs) << latency << " at " << start;
        }
    }
}

// The tool's own waits, read from Timer() in seconds, end on the tick they are due at whatever
// tick the clock started.
TEST(GaugeSimTiming, TheToolsWaitsEndOnTheirTickAtAnyClockStart)
{
    for (long long start : kClockStarts) {
        const ScopedVariable at("TARVIK_SIM_CLOCK_START_US", std::to_string(start).c_str());  // the gauge's clock starts there
        GaugeSim gauge(kPort, TestDataHome(), {}, GaugeSim::Cable::InProcess);
        const long long before = gauge.ClockMicroseconds();
        const double deadline = Timer() + 2.0;
        while (Timer() < deadline)
            Delay(0.001);
        const long long waited = gauge.ClockMicroseconds() - before;
        EXPECT_GE(waited, 2000 * kMs) << start;
        EXPECT_LE(waited, 2001 * kMs) << start;
    }
}

namespace {

constexpr int kBlocks = 4;

// A short firmware transfer at 115200 baud through an adapter with this latency timer, in
// microseconds of the gauge's clock.
long long TransferMicroseconds(int latencyMs)
{
    GaugeBehaviour behaviour;
    behaviour.baudRate = 115200;
    behaviour.latencyMs = latencyMs;
    behaviour.startRepeatMs = 50;  // switched on before the port is opened again, it says so again
    GaugeSim gauge(kPort, TestDataHome(), behaviour, GaugeSim::Cable::InProcess);
    const std::vector<uint8_t> image = PACKAGE_FirmwareImage(kBlocks * kFirmwareBlockBytes, 300);
    const std::string hex = PACKAGE_HexFromImage(image, kFirmwareStartAddress);
    EXPECT_EQ(FIRMWAREUPDATE_LoadHexFile(hex.data(), static_cast<int>(hex.size())), 0);
    gauge.SwitchOn();
    const long long start = gauge.ClockMicroseconds();
    RunState run(kPort);
    EXPECT_EQ(FIRMWAREUPDATE_UpdateGauge(run, gsFirmwareImage), 0);
    const long long took = gauge.ClockMicroseconds() - start;
    EXPECT_EQ(gauge.Firmware(), image);
    CloseCom(kPort);
    return took;
}

}  // namespace

// Every block's answer, shorter than a packet, waits the latency timer out: a default adapter
// costs about 16 ms a block more than one asked for low latency.
TEST(GaugeSimTiming, ALatencyTimerSlowsEveryBlock)
{
    for (long long start : {kClockStarts[0], kClockStarts[3]}) {
        const ScopedVariable at("TARVIK_SIM_CLOCK_START_US", std::to_string(start).c_str());  // the gauge's clock starts there
        const long long prompt = TransferMicroseconds(1);
        const long long held = TransferMicroseconds(16);
        // The blocks' answers and the ready and completion lines each wait 15 ms longer.
        EXPECT_GE(held - prompt, kBlocks * 15 * kMs) << start;
        EXPECT_LE(held - prompt, (kBlocks + 3) * 15 * kMs + 10 * kMs) << start;
    }
}

// A gauge that ends takes its own port link with it, never a newer gauge's on the same port.
TEST(GaugeSimLink, AnEndingGaugeLeavesANewerGaugesLink)
{
    const std::string link = TestDataFolder() + "/ports/COM27";
    auto older = std::make_unique<GaugeSim>(27, TestDataHome());
    const std::filesystem::path olderTarget = std::filesystem::read_symlink(link);
    GaugeSim newer(27, TestDataHome());
    const std::filesystem::path newerTarget = std::filesystem::read_symlink(link);
    EXPECT_NE(olderTarget, newerTarget);
    older.reset();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), newerTarget);
}
