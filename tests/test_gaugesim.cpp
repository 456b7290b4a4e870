// The simulated gauge's own timing, in process on its clock: at a line rate every byte takes its
// 10 bit times each way, behind a latency timer a short answer waits its time in the adapter, and
// without either the gauge answers as soon as it is due.
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "sim/gaugesim.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kPort = 5;
constexpr int kLineBytes = 24;  // a bootloader line
const std::string kUpdateCommand = "VX-RQ-UPDATE0\r\n";

// From the update command written to the ready line received whole, on the gauge's clock.
double CommandToReadyLine(long baudRate, int latencyMs = 0)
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
    const double sentAt = Timer();
    ComWrt(kPort, kUpdateCommand.data(), static_cast<int>(kUpdateCommand.size()));
    while (GetInQLen(kPort) < kLineBytes && Timer() < sentAt + 1.0)
        Delay(0.001);
    const double took = Timer() - sentAt;
    EXPECT_GE(GetInQLen(kPort), kLineBytes) << "no ready line";
    CloseCom(kPort);
    return took;
}

}  // namespace

TEST(GaugeSimTiming, ALineRateDelaysEveryByteEachWay)
{
    // The gauge answers a millisecond after the command is in; the clock moves in milliseconds.
    const double free = CommandToReadyLine(0);
    EXPECT_LE(free, 0.003);
    const double lineTime = (kUpdateCommand.size() + kLineBytes) * 10.0 / 9600.0;  // 40.6 ms
    const double slow = CommandToReadyLine(9600);
    EXPECT_GE(slow, lineTime + 0.001);
    EXPECT_LE(slow, lineTime + 0.004);
}

TEST(GaugeSimTiming, ALatencyTimerHoldsAShortAnswer)
{
    // The ready line (24 bytes, less than a packet) waits the timer out; the clock moves in
    // milliseconds.
    for (int latency : {1, 16}) {
        const double held = CommandToReadyLine(0, latency);
        EXPECT_GE(held, 0.001 + latency / 1000.0) << latency;
        EXPECT_LE(held, 0.004 + latency / 1000.0) << latency;
    }
}

namespace {

constexpr int kBlocks = 4;

// A short firmware transfer at 115200 baud through an adapter with this latency timer, on the
// gauge's clock.
double TransferSeconds(int latencyMs)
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
    const double start = Timer();
    EXPECT_EQ(FIRMWAREUPDATE_UpdateGauge(kPort), 0);
    const double took = Timer() - start;
    EXPECT_EQ(gauge.Firmware(), image);
    CloseCom(kPort);
    return took;
}

}  // namespace

// Every block's answer, shorter than a packet, waits the latency timer out: a default adapter
// costs about 16 ms a block more than one asked for low latency.
TEST(GaugeSimTiming, ALatencyTimerSlowsEveryBlock)
{
    const double prompt = TransferSeconds(1);
    const double held = TransferSeconds(16);
    // The blocks' answers and the ready and completion lines each wait 15 ms longer.
    EXPECT_GE(held - prompt, kBlocks * 0.015);
    EXPECT_LE(held - prompt, (kBlocks + 3) * 0.015 + 0.01);
}
