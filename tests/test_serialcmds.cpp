#include "app/comport.h"
#include "link/msgbuffer.h"
#include "link/serialcmds.h"
#include "platform/line.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "sim/frames.h"
#include "sim/pseudoterminal.h"
#include "tests/support/gaugeline.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class SerialCmds : public GaugeLine {
protected:
    void SetUp() override
    {
        GaugeLine::SetUp();
        SERIALCMDS_SetCommandTrigger(0);
        SERIALCMDS_ResetLastCommand();
        RemoveLog();
    }

    void Send(const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(gauge.Write(bytes));
        WaitForInput(kPort, static_cast<int>(bytes.size()));
    }
    bool Logged(const std::string& message)
    {
        std::vector<std::string> lines = LogMessages();
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }
};

}  // namespace

TEST_F(SerialCmds, FewerThanAHeaderIsLeftWaiting)
{
    std::vector<uint8_t> frame = BuildAck('A');
    for (int n = 0; n <= 6; ++n) {
        FlushInQ(kPort);
        Send(std::vector<uint8_t>(frame.begin(), frame.begin() + n));
        EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
        EXPECT_EQ(GetInQLen(kPort), n);
    }
}

TEST_F(SerialCmds, AckRaisesTheArmedTriggerOnce)
{
    SERIALCMDS_SetCommandTrigger(CMD_ACK);
    Send(BuildAck('A', 0));
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetLastCommand(), CMD_ACK);
    EXPECT_EQ(SERIALCMDS_GetCmdAckResponse(), 'A');
    EXPECT_EQ(SERIALCMDS_GetCmdAckErrorCode(), 0);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 1);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 0);
}

TEST_F(SerialCmds, AckWhileStatusIsArmedIsRecordedWithoutTrigger)
{
    SERIALCMDS_SetCommandTrigger(STATUS_MSG);
    Send(BuildAck('N', 0x1234));
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetLastCommand(), CMD_ACK);
    EXPECT_EQ(SERIALCMDS_GetCmdAckResponse(), 'N');
    EXPECT_EQ(SERIALCMDS_GetCmdAckErrorCode(), 0x1234);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 0);
}

TEST_F(SerialCmds, RecognisedAndUnknownCommands)
{
    struct Case {
        uint16_t command;
        uint16_t lastCommand;
    };
    for (Case c :
         {Case {STATUS_MSG, STATUS_MSG}, Case {0x0222, 0x0222}, Case {0x0226, 0x0226}, Case {0x0225, 0}, Case {0x8223, 0}}) {
        SERIALCMDS_SetCommandTrigger(c.command);
        Send(BuildFrame(CMD_ACK, {'A', 0, 0}));
        ASSERT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
        Send(BuildFrame(c.command, {1, 2, 3, 4}));
        EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
        EXPECT_EQ(SERIALCMDS_GetLastCommand(), c.lastCommand) << std::hex << c.command;
        EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), c.lastCommand ? 1 : 0) << std::hex << c.command;
    }
}

// An acknowledgement with a good CRC but too short for its response is dropped: its response
// would come from its CRC or from the frame before it. One that holds its response but not all of
// its error code (10 or 11 bytes) is taken: 'A' accepts, its code what it holds.
TEST_F(SerialCmds, ShortAcknowledgementIsDroppedOrTakenAsFarAsItHolds)
{
    SERIALCMDS_SetCommandTrigger(CMD_ACK);
    RemoveLog();
    Send(BuildFrame(CMD_ACK, {}));
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 0);
    EXPECT_EQ(SERIALCMDS_GetCmdAckResponse(), 0);
    EXPECT_TRUE(Logged("SERIALCMDS_CheckForRxData::Short Frame=9"));
    struct Case {
        std::vector<uint8_t> fields;
        uint16_t code;
    };
    for (const Case& c :
         {Case {{'A'}, 0}, Case {{'A', 0x07}, 0x07}, Case {{'A', 0x07, 0x01}, 0x0107}, Case {{'N', 0x02}, 0x02}}) {
        SERIALCMDS_SetCommandTrigger(CMD_ACK);
        Send(BuildFrame(CMD_ACK, c.fields));
        EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0) << c.fields.size();
        EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 1) << c.fields.size();
        EXPECT_EQ(SERIALCMDS_GetCmdAckResponse(), static_cast<signed char>(c.fields[0])) << c.fields.size();
        EXPECT_EQ(SERIALCMDS_GetCmdAckErrorCode(), c.code) << c.fields.size();
    }
}

TEST_F(SerialCmds, BadPreambleDiscardsTheInput)
{
    SERIALCMDS_SetCommandTrigger(CMD_ACK);
    std::vector<uint8_t> bytes = BuildAck('A');
    bytes[2] = 0x54;
    std::vector<uint8_t> good = BuildAck('A');
    bytes.insert(bytes.end(), good.begin(), good.end());
    Send(bytes);
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetLastCommand(), 0);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 0);
    EXPECT_TRUE(Logged("SERIALCMDS_CheckForRxData::Preamble Data Error"));
}

TEST_F(SerialCmds, BadCrcDropsOnlyThatFrame)
{
    SERIALCMDS_SetCommandTrigger(CMD_ACK);
    std::vector<uint8_t> bytes = BuildAck('A');
    bytes[7] ^= 0x01;
    std::vector<uint8_t> next = BuildFrame(STATUS_MSG, {});
    bytes.insert(bytes.end(), next.begin(), next.end());
    Send(bytes);
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetLastCommand(), 0);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 0);
    EXPECT_EQ(GetInQLen(kPort), static_cast<int>(next.size()));
    EXPECT_TRUE(Logged("SERIALCMDS_CheckForRxData::CRC Error"));
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetLastCommand(), STATUS_MSG);
}

TEST_F(SerialCmds, TwoFramesBackToBackTakeTwoCalls)
{
    SERIALCMDS_SetCommandTrigger(STATUS_MSG);
    std::vector<uint8_t> bytes = BuildAck('A');
    std::vector<uint8_t> status = BuildFrame(STATUS_MSG, std::vector<uint8_t>(40, 7));
    bytes.insert(bytes.end(), status.begin(), status.end());
    Send(bytes);
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetLastCommand(), CMD_ACK);
    EXPECT_EQ(GetInQLen(kPort), static_cast<int>(status.size()));
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetLastCommand(), STATUS_MSG);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 1);
}

TEST_F(SerialCmds, OverlongHeaderIsRefusedWithoutOverrun)
{
    SERIALCMDS_SetCommandTrigger(STATUS_MSG);
    std::vector<uint8_t> bytes = {0x02, 0x55, 0x55, 0x0A, 0x02, 0xB8, 0x0B};  // 3000 bytes announced
    bytes.resize(1200, 0xEE);
    Send(bytes);
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 0);
    EXPECT_TRUE(Logged("SERIALCMDS_CheckForRxData::Length Error=3000"));
}

TEST_F(SerialCmds, LargestFrameIsReceived)
{
    SERIALCMDS_SetCommandTrigger(0x0224);
    Send(BuildFrame(0x0224, std::vector<uint8_t>(kRxFrameBytes - 9, 0x33)));
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_EQ(SERIALCMDS_GetCommandTriggered(), 1);
}

namespace {

double gdLineClock = 0;
double LineClock()
{
    return gdLineClock;
}
void SleepOnLineClock(double seconds)
{
    gdLineClock += seconds;
}

// While it lives, the line as it is but on a clock of the test's own, which moves only as the
// program sleeps: a wait of seconds passes in ticks, and is measured to the tick. Counts the event
// loop's turns meanwhile: a wait that dispatches no events keeps the window frozen.
class OwnClock {
public:
    OwnClock() : mLine(CurrentLineOps())
    {
        mLine.now = LineClock;
        mLine.sleep = SleepOnLineClock;
        mLine.realTime = false;
        gdLineClock = 1000;
        SetLineOps(&mLine);
        mTimer.setInterval(0);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { ++mTurns; });
        mTimer.start();
    }
    ~OwnClock() { SetLineOps(nullptr); }
    OwnClock(const OwnClock&) = delete;
    OwnClock& operator=(const OwnClock&) = delete;

    double Now() const { return gdLineClock; }
    int Turns() const { return mTurns; }

private:
    LineOps mLine;
    QTimer mTimer;
    int mTurns = 0;
};

}  // namespace

// The frame's rest that never comes, over the pseudo-terminal, on the test's own clock: its 3
// seconds are held to the tick.
TEST_F(SerialCmds, AFramesMissingRestTimesOutAfterThreeSeconds)
{
    std::vector<uint8_t> shortFrame = BuildFrame(STATUS_MSG, std::vector<uint8_t>(20, 1));
    shortFrame.resize(15);
    Send(shortFrame);
    OwnClock clock;
    const double start = clock.Now();
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 3);
    const double waited = clock.Now() - start;
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 3.0 + 0.0015);  // the first look after the deadline, a millisecond's tick at most
    EXPECT_GT(clock.Turns(), 100);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_TRUE(Logged("SERIALCMDS_CheckForRxData::Timeout Error"));
}

// A header that announces fewer bytes than a header holds is no frame: dropped at once, as a
// length too long is, and what waits behind it with it; no rest is waited for.
TEST_F(SerialCmds, AHeaderShorterThanAHeaderIsNoise)
{
    Send(std::vector<uint8_t> {0x02, 0x55, 0x55, 0x0A, 0x02, 0x05, 0x00, 0x01});
    OwnClock clock;
    const double start = clock.Now();
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 0);
    EXPECT_LT(clock.Now() - start, 0.01);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_TRUE(Logged("SERIALCMDS_CheckForRxData::Length Error=5"));
    EXPECT_FALSE(Logged("SERIALCMDS_CheckForRxData::Timeout Error"));
}

TEST_F(SerialCmds, SendMessageWritesTheBuiltFrame)
{
    TXBuffer_Reset();
    for (uint8_t b : {0x02, 0x55, 0x55})
        TXBuffer_AddUint8(b);
    TXBuffer_AddUint16(0x8229);
    TXBuffer_AddUint16(9);
    TXBuffer_AddUint16(CRC_ComputeCRC16Checksum(TXBuffer_GetAt(0), static_cast<uint16_t>(TXBuffer_GetIndex())));
    EXPECT_EQ(SERIALCMDS_SendMessage(kPort), 0);
    EXPECT_EQ(gauge.ReadExactly(9, 1.0), (std::vector<uint8_t> {0x02, 0x55, 0x55, 0x29, 0x82, 0x09, 0x00, 0x96, 0xED}));
}

TEST_F(SerialCmds, OverflowedMessageIsNotSent)
{
    TXBuffer_Reset();
    TXBuffer_MoveIndex(kTxBufferBytes);
    TXBuffer_AddUint16(0);
    EXPECT_EQ(SERIALCMDS_SendMessage(kPort), 3);
    EXPECT_TRUE(gauge.Read(0.2).empty());
}

TEST_F(SerialCmds, VanishedGaugeIsASerialFailure)
{
    gauge.CloseMaster();
    Delay(0.05);
    EXPECT_EQ(SERIALCMDS_CheckForRxData(kPort), 3);
    TXBuffer_Reset();
    TXBuffer_AddUint32(1);
    EXPECT_EQ(SERIALCMDS_SendMessage(kPort), 3);
}

// An adapter that takes nothing more (output stopped, as by flow control): the frame never leaves
// the output queue, and the send gives up after the frame's line time and its margin.
TEST_F(SerialCmds, OutputThatNeverDrainsIsASerialFailure)
{
    int line = ::open(gauge.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    ASSERT_EQ(::tcflow(line, TCOOFF), 0);
    TXBuffer_Reset();
    TXBuffer_MoveIndex(kTxBufferBytes - 2);
    TXBuffer_AddUint16(0);
    int result = 0;
    double last = 0;  // the clock's time taken by the last frame's send
    int turns = 0;
    {
        OwnClock clock;                                            // the margin passes in ticks
        for (int frame = 0; frame < 64 && result == 0; ++frame) {  // until the system's buffer is full
            const double before = clock.Now();
            result = SERIALCMDS_SendMessage(kPort);
            last = clock.Now() - before;
        }
        turns = clock.Turns();
    }
    ::tcflow(line, TCOON);
    ::close(line);
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(Logged("SERIALCMDS_SendMessage::Drain Timeout"));
    // The frame's line time at 460800 baud, the 1-second margin, the first look after them (a
    // millisecond's tick at most) and the 5 ms the line settles after a send.
    const double bound = kTxBufferBytes * 10.0 / 460800 + 1.0 + 0.005;
    EXPECT_GE(last, bound);
    EXPECT_LT(last, bound + 0.0015);
    EXPECT_GT(turns, 50);  // the window went on meanwhile
}
