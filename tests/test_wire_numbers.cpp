// The wire's and the package format's numbers, each pinned by what the gauge sees or what the
// format says: a recording line between the tool and the simulated gauge (in process, on its
// clock) takes every port opening with its settings and every write and read with its time, to
// the tick; the data file and the table streams are checked against bytes written out by hand. A
// number changed in the code (a baud rate, a pause, a deadline, a table's kind, a header field)
// fails here, whatever the rest of the code agrees to.
#include "package/gain.h"
#include "package/packagebuilder.h"
#include "package/vpath.h"
#include "platform/line.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"
#include "tests/support/updaterun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Opened {
    long baudRate;
    int parity, dataBits, stopBits;
};
struct Moved {
    bool written;  // else read
    std::string bytes;
    long long atMicroseconds;
};

const LineOps* gInner = nullptr;
GaugeSim* gGauge = nullptr;
std::vector<Opened> gOpens;
std::vector<Moved> gMoves;

int RecordOpen(int port, const char* device, long baud, int parity, int dataBits, int stopBits, int in, int out)
{
    gOpens.push_back({baud, parity, dataBits, stopBits});
    return gInner->open(port, device, baud, parity, dataBits, stopBits, in, out);
}

int RecordWrite(int port, const char* buffer, int count)
{
    gMoves.push_back({true, std::string(buffer, static_cast<std::size_t>(std::max(count, 0))), gGauge->ClockMicroseconds()});
    return gInner->write(port, buffer, count);
}

int RecordRead(int port, char* buffer, int count)
{
    const int got = gInner->read(port, buffer, count);
    if (got > 0)
        gMoves.push_back({false, std::string(buffer, static_cast<std::size_t>(got)), gGauge->ClockMicroseconds()});
    return got;
}

class Wire : public UpdateRun {
protected:
    // Prepares the package, then puts the recording line between the tool and the gauge.
    void Record(const std::vector<PackageRecord>& records, const GaugeBehaviour& behaviour = {})
    {
        Prepare(records, behaviour);
        gGauge = gauge.get();
        gInner = &CurrentLineOps();
        recording = *gInner;
        recording.open = RecordOpen;
        recording.write = RecordWrite;
        recording.read = RecordRead;
        SetLineOps(&recording);
        gOpens.clear();
        gMoves.clear();
    }
    void TearDown() override
    {
        if (gInner)
            SetLineOps(gInner);
        gInner = nullptr;
        UpdateRun::TearDown();
        gGauge = nullptr;
    }
    // The writes of 1,000 bytes or more: the firmware's block frames, in order.
    static std::vector<const Moved*> Blocks()
    {
        std::vector<const Moved*> blocks;
        for (const Moved& move : gMoves)
            if (move.written && move.bytes.size() >= 1000)
                blocks.push_back(&move);
        return blocks;
    }
    // The first read after a write at that time (the bootloader's answer to it).
    static const Moved* ReadAfter(long long at)
    {
        for (const Moved& move : gMoves)
            if (!move.written && move.atMicroseconds > at)
                return &move;
        return nullptr;
    }

    LineOps recording {};
};

}  // namespace

// The bootloader's line is 115200 baud, the application firmware's 460800, both 8 data bits, no
// parity, one stop bit; the transfer waits 0.1 s before its first block, 0.05 s before each block,
// and 4.0 s for a block's answer before it sends the block again.
TEST_F(Wire, EveryNumberOfTheFirmwareTransfer)
{
    GaugeBehaviour silentOnce;
    silentOnce.blockFaults = {{1, BlockFault::Silent}};
    Record({FirmwareRecord(3 * 1024), {UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}}},
           silentOnce);
    Run();
    ASSERT_TRUE(Green()) << StatusBoxText();

    ASSERT_GE(gOpens.size(), 2u);
    EXPECT_EQ(gOpens.front().baudRate, 115200);
    EXPECT_EQ(gOpens.back().baudRate, 460800);
    for (const Opened& opened : gOpens) {
        EXPECT_EQ(opened.parity, 0) << opened.baudRate;
        EXPECT_EQ(opened.dataBits, 8) << opened.baudRate;
        EXPECT_EQ(opened.stopBits, 1) << opened.baudRate;
    }

    const std::vector<const Moved*> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 4u);  // three blocks, the second sent twice
    // The update command; 0.005 s for its answer to come, 0.1 s before the transfer, 0.05 s
    // before the block.
    const Moved* command = nullptr;
    for (const Moved& move : gMoves)
        if (move.written && move.bytes.rfind("VX-RQ-UPDATE", 0) == 0)
            command = &move;
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(blocks[0]->atMicroseconds - command->atMicroseconds, 5'000 + 100'000 + 50'000);
    // Block 0 answered; 0.05 s later block 1.
    const Moved* answer0 = ReadAfter(blocks[0]->atMicroseconds);
    ASSERT_NE(answer0, nullptr);
    EXPECT_EQ(blocks[1]->atMicroseconds - answer0->atMicroseconds, 50'000);
    // Block 1 unanswered: 4.0 s after it had left (its drain takes the clock's one tick), the
    // pause, and block 1 again.
    EXPECT_EQ(blocks[2]->bytes, blocks[1]->bytes);
    EXPECT_EQ(blocks[2]->atMicroseconds - blocks[1]->atMicroseconds, 1'000 + 4'000'000 + 50'000);
}

// The gain table's stream as the format has it: a header of 12, 34, 1 (little-endian 32-bit), then
// 29-byte records; the writer's bytes are these, and the reader takes these and no other kind.
TEST(GainFormat, IsTheFormatsBytes)
{
    const std::string golden = std::string("\x0c\x00\x00\x00\x22\x00\x00\x00\x01\x00\x00\x00", 12);
    const std::string stream = PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")});
    ASSERT_EQ(stream.size(), 12u + 29u);
    EXPECT_EQ(stream.substr(0, 12), golden);
    EXPECT_EQ(GAIN_ReadFromStream(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size())), 0);
    EXPECT_EQ(GAIN_GetNumberItems(), 1);
    std::string otherKind = stream;
    otherKind[4] = 35;
    EXPECT_EQ(GAIN_ReadFromStream(reinterpret_cast<const uint8_t*>(otherKind.data()), static_cast<int>(otherKind.size())), 1);
    std::string vpathKind = stream;
    vpathKind[4] = 51;
    EXPECT_EQ(GAIN_ReadFromStream(reinterpret_cast<const uint8_t*>(vpathKind.data()), static_cast<int>(vpathKind.size())), 1);
}

// The V-path table's likewise: 12, 51, 1; a gain table's kind is not taken.
TEST(VPathFormat, IsTheFormatsBytes)
{
    const std::string golden = std::string("\x0c\x00\x00\x00\x33\x00\x00\x00\x01\x00\x00\x00", 12);
    const std::string stream = PACKAGE_VPathStream({PACKAGE_VPathRecord(3, "V3")});
    EXPECT_EQ(stream.substr(0, 12), golden);
    EXPECT_EQ(VPATH_ReadFromStream(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size())), 0);
    std::string gainKind = stream;
    gainKind[4] = 34;
    EXPECT_EQ(VPATH_ReadFromStream(reinterpret_cast<const uint8_t*>(gainKind.data()), static_cast<int>(gainKind.size())), 1);
}

// The package's data file as the format has it, byte for byte: its 16-byte header (signature
// 0xC4900005, 16, format version 5, 0), each record's 24-byte header (type, payload length, the
// version NUL-padded to 16) and payload, a delete request with none. The writer makes exactly
// these bytes, and the reader takes them field by field.
TEST(PackageFormat, IsTheFormatsBytes)
{
    const std::string gainRecord = std::string("\x1d\x00\x00\x00"
                                               "G3\x00\x00\x00\x00\x00\x00\x00"
                                               "\x03\x00\x00\x00"
                                               "\x2c\x01\x2d\x01\x2e\x01"
                                               "\x5e\x01\x5f\x01\x60\x01",
                                               29);
    const std::string gainTable = std::string("\x0c\x00\x00\x00\x22\x00\x00\x00\x01\x00\x00\x00", 12) + gainRecord;
    const std::string golden =
        std::string("\x05\x00\x90\xc4\x10\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00", 16) +
        std::string("\x02\x00\x00\x00\x29\x00\x00\x00G1.0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 24) + gainTable +
        std::string("\x06\x00\x00\x00\x00\x00\x00\x00"
                    "D\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                    24);
    const std::vector<PackageRecord> records = {{UPDATE_ITEM_GAIN, "G1.0", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}},
                                                {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}};
    EXPECT_EQ(PACKAGE_BuildDat(records), golden);

    const std::string path = TestDataHome() + "/Golden.zip";
    ASSERT_EQ(PACKAGE_WriteZip(path, records), 0);
    ASSERT_EQ(UPDATELIST_LoadUpdateFile(path.c_str()), 0);
    ASSERT_EQ(UPDATELIST_GetNumItems(), 2);
    UpdateItem gain {}, erase {};
    UPDATELIST_GetItem(&gain, 1);
    UPDATELIST_GetItem(&erase, 2);
    EXPECT_EQ(gain.eItemType, UPDATE_ITEM_GAIN);
    EXPECT_STREQ(gain.acVersion, "G1.0");
    EXPECT_EQ(gain.iPayloadSize, 41);
    ASSERT_NE(gain.pcPayload, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gain.pcPayload), 41), gainTable);
    EXPECT_EQ(erase.eItemType, UPDATE_ITEM_DELETE_ALL_PROBES);
    EXPECT_STREQ(erase.acVersion, "D");
    EXPECT_EQ(erase.iPayloadSize, 0);
    ProbeGainSettings read {};
    ASSERT_EQ(GAIN_GetProbeGainSettingsByIndex(1, &read), 0);
    EXPECT_EQ(read.iProbeType, 3);
    EXPECT_STREQ(read.acProbeName, "G3");
    EXPECT_EQ(read.ausGainA[0], 300);
    EXPECT_EQ(read.ausGainB[2], 352);
    UPDATELIST_ClearListAndFreeMem();
}

// A block answer cut short after its head waits for its rest until the answer's deadline, then the
// block goes again: 4.0 s after it left, as for no answer at all.
// One whose head announces fewer bytes than a head holds is no answer: the deadline ends the
// wait for one there too.
TEST_F(Wire, AShortAnswerWaitsForItsRestUntilItsDeadline)
{
    for (const BlockFault fault : {BlockFault::Truncated, BlockFault::Understated}) {
        GaugeBehaviour shortOnce;
        shortOnce.blockFaults = {{1, fault}};
        Record({FirmwareRecord(3 * 1024)}, shortOnce);
        Run();
        ASSERT_TRUE(Green()) << StatusBoxText();
        const std::vector<const Moved*> blocks = Blocks();
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(blocks[2]->bytes, blocks[1]->bytes);
        EXPECT_EQ(blocks[2]->atMicroseconds - blocks[1]->atMicroseconds, 1'000 + 4'000'000 + 50'000)
            << (fault == BlockFault::Truncated ? "truncated" : "understated");
        SetLineOps(gInner);
        Click("PANEL_OPEN_CLOSE");
        Click("PANEL_RESET_NEXT");
    }
}
