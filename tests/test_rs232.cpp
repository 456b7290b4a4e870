#include "platform/rs232.h"
#include "platform/utility.h"
#include "tests/sim/pseudoterminal.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kPort = 7;

class Rs232 : public ::testing::TestWithParam<long> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenComConfig(kPort, "", GetParam(), 0, 8, 1, 1024, 512), 0) << GetRS232ErrorString(ReturnRS232Err());
    }
    void TearDown() override { CloseCom(kPort); }

    // Waits, without any event loop, until the port shows at least count bytes.
    int WaitForInput(int count)
    {
        double deadline = Timer() + 2.0;
        int waiting = 0;
        while ((waiting = GetInQLen(kPort)) < count && waiting >= 0 && Timer() < deadline) {
        }
        return waiting;
    }

    PseudoTerminal gauge {kPort, TestDataHome()};
};

}  // namespace

TEST_P(Rs232, BytesFromTheGaugeAreSeenAndRead)
{
    ASSERT_TRUE(gauge.Write(std::string("hello gauge")));
    ASSERT_EQ(WaitForInput(11), 11);
    char buffer[16] = {};
    EXPECT_EQ(ComRd(kPort, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(GetInQLen(kPort), 6);
    EXPECT_EQ(ComRd(kPort, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), " gauge");
    EXPECT_EQ(GetInQLen(kPort), 0);
}

TEST_P(Rs232, WrittenBytesDrainAndReachTheGauge)
{
    std::string frame(1043, '\x5A');
    EXPECT_EQ(ComWrt(kPort, frame.data(), static_cast<int>(frame.size())), 1043);
    double deadline = Timer() + 2.0;
    int pending;
    while ((pending = GetOutQLen(kPort)) > 0 && Timer() < deadline) {
    }
    EXPECT_EQ(pending, 0);
    std::vector<uint8_t> received = gauge.ReadExactly(frame.size(), 2.0);
    EXPECT_EQ(std::string(received.begin(), received.end()), frame);
}

TEST_P(Rs232, FlushDiscardsWhatWaits)
{
    ASSERT_TRUE(gauge.Write(std::string(300, 'n')));
    ASSERT_EQ(WaitForInput(300), 300);
    EXPECT_EQ(FlushInQ(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    ASSERT_TRUE(gauge.Write(std::string("ok")));
    EXPECT_EQ(WaitForInput(2), 2);
}

TEST_P(Rs232, AVanishedGaugeFailsTheNextOperation)
{
    gauge.CloseMaster();
    Delay(0.05);
    EXPECT_EQ(GetInQLen(kPort), RS_IO_ERROR);
    EXPECT_EQ(GetInQLen(kPort), RS_IO_ERROR);  // and stays failed
    EXPECT_LT(FlushInQ(kPort), 0);
}

INSTANTIATE_TEST_SUITE_P(BaudRates, Rs232, ::testing::Values(115200L, 460800L));

TEST(Rs232Open, MissingDeviceGivesANegativeCodeAndText)
{
    int result = OpenComConfig(42, "", 115200, 0, 8, 1, 1024, 512);
    EXPECT_EQ(result, RS_DEVICE_NOT_FOUND);
    EXPECT_EQ(ReturnRS232Err(), RS_DEVICE_NOT_FOUND);
    EXPECT_NE(std::string(GetRS232ErrorString(result)).find("not found"), std::string::npos);
    EXPECT_EQ(GetInQLen(42), RS_PORT_NOT_OPEN);
    EXPECT_EQ(CloseCom(42), RS_PORT_NOT_OPEN);
}

TEST(Rs232Open, InvalidNumbersAndSettingsAreRefused)
{
    EXPECT_EQ(OpenComConfig(0, "", 115200, 0, 8, 1, 1024, 512), RS_INVALID_PORT_NUMBER);
    EXPECT_EQ(OpenComConfig(-3, "", 115200, 0, 8, 1, 1024, 512), RS_INVALID_PORT_NUMBER);
    PseudoTerminal gauge(9, TestDataHome());
    EXPECT_EQ(OpenComConfig(9, "", 115200, 7, 8, 1, 1024, 512), RS_INVALID_SETTINGS);
    EXPECT_EQ(GetInQLen(9), RS_PORT_NOT_OPEN);
}

TEST(Rs232Open, WithoutALinkPortNIsTtyUsbNMinusOne)
{
    EXPECT_EQ(RS232_DevicePath(3), "/dev/ttyUSB2");
    PseudoTerminal gauge(3, TestDataHome());
    EXPECT_EQ(RS232_DevicePath(3), gauge.SlavePath());
}
