// The settings senders' frames, byte for byte, as the gauge receives them.
#include "app/comport.h"
#include "link/settingscmds.h"
#include "package/gain.h"
#include "package/packagebuilder.h"
#include "package/vpath.h"
#include "platform/rs232.h"
#include "sim/pseudoterminal.h"
#include "tests/support/gaugeline.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs each sender over the pseudo-terminal and compares what arrives at the gauge's end, so the
// checks cover the bytes on the line and not the program's own buffer.
class SettingsCmds : public GaugeLine {
protected:
    // What a sender of the port's number put on the line.
    std::vector<uint8_t> Sent(const std::function<int(int)>& send, std::size_t length)
    {
        // A failed send is recorded but doesn't stop the test, so the bytes that did arrive are
        // still compared.
        EXPECT_EQ(send(kPort), 0);
        return gauge.ReadExactly(length, 2.0);
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

}  // namespace

TEST_F(SettingsCmds, FixedFrames)
{
    // Both tables are emptied first because their record count travels in byte 7: with none, a
    // frame is 7 header bytes, a zero count and 2 CRC bytes, 10 in all.
    GAIN_InitList();
    VPATH_InitList();
    EXPECT_EQ(Sent(SERIALCMDS_SendProbeGainSettings, 10), Bytes({0x02, 0x55, 0x55, 0x23, 0x82, 0x0A, 0x00, 0x00, 0x05, 0x6F}));
    EXPECT_EQ(Sent(SERIALCMDS_SendVPathTable, 10), Bytes({0x02, 0x55, 0x55, 0x2A, 0x82, 0x0A, 0x00, 0x00, 0xD9, 0x6E}));
    EXPECT_EQ(Sent(SERIALCMDS_RequestProbeGainSettings, 9), Bytes({0x02, 0x55, 0x55, 0x28, 0x82, 0x09, 0x00, 0x97, 0x11}));
    EXPECT_EQ(Sent(SERIALCMDS_RequestVPathTable, 9), Bytes({0x02, 0x55, 0x55, 0x29, 0x82, 0x09, 0x00, 0x96, 0xED}));
    // The length field 0x21 announces 33 bytes: these 11, zeros up to 31, then the two CRC bytes.
    std::vector<uint8_t> erase = Bytes({0x02, 0x55, 0x55, 0x2D, 0x82, 0x21, 0x00, 0x11, 0x0A, 0x00, 0x00});
    erase.resize(31, 0);
    erase.push_back(0xBA);
    erase.push_back(0xDE);
    EXPECT_EQ(Sent(SERIALCMDS_Send_SET_PCF_DELETE, 33), erase);
}

TEST_F(SettingsCmds, GainTableGoesSortedWithTypeBytesAndEightNameBytes)
{
    // The types go in as 7, 2, 0x105, so only a sorted table can send them as 2, 7, 0x105.
    std::string stream = PACKAGE_GainStream(
        {PACKAGE_GainRecord(7, "SEVEN"), PACKAGE_GainRecord(2, "ABCDEFGH"), PACKAGE_GainRecord(0x105, "FIVE")});
    ASSERT_EQ(GAIN_ReadFromStream(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size())), 0);
    // Each record takes 21 bytes, and the header, count and CRC another 10: 21 * 3 + 10 = 73.
    std::vector<uint8_t> frame = Sent(SERIALCMDS_SendProbeGainSettings, 21 * 3 + 10);
    ASSERT_EQ(frame.size(), 73u);
    EXPECT_EQ(frame[5] | (frame[6] << 8), 73);
    EXPECT_EQ(frame[7], 3);
    EXPECT_EQ(frame[8], 2);
    EXPECT_EQ(std::string(frame.begin() + 9, frame.begin() + 17), "ABCDEFGH");  // no terminator travels
    EXPECT_EQ(frame[9 + 8] | (frame[9 + 9] << 8), 200);                         // gain A0 of type 2
    EXPECT_EQ(frame[9 + 10] | (frame[9 + 11] << 8), 250);                       // then gain B0
    // Records start at byte 8 and every 21 bytes after it: 8, 29, 50.
    EXPECT_EQ(frame[29], 7);
    // Sorting by the low byte alone would put 5 between 2 and 7.
    EXPECT_EQ(frame[50], 0x05);  // type 0x105 by its low byte, last in the order
    ProbeGainSettings first {};
    // Index 1 is the lowest type, so this index counts from 1.
    GAIN_GetProbeGainSettingsByIndex(1, &first);
    EXPECT_EQ(first.iProbeType, 2);  // the table stays sorted
}

TEST_F(SettingsCmds, LargestTablesFitTheirFrames)
{
    // Records of the same type must all be kept: 97 of them make 97 * 21 + 10 = 2047 bytes.
    std::string gain = PACKAGE_GainStream(std::vector<ProbeGainSettings>(kGainMaxRecordsPerFrame, PACKAGE_GainRecord(1, "G")));
    ASSERT_EQ(GAIN_ReadFromStream(reinterpret_cast<const uint8_t*>(gain.data()), static_cast<int>(gain.size())), 0);
    EXPECT_EQ(Sent(SERIALCMDS_SendProbeGainSettings, 2047).size(), 2047u);
    std::string vpath =
        PACKAGE_VPathStream(std::vector<ProbeVPathSettings>(kVPathMaxRecordsPerFrame, PACKAGE_VPathRecord(1, "V")));
    ASSERT_EQ(VPATH_ReadFromStream(reinterpret_cast<const uint8_t*>(vpath.data()), static_cast<int>(vpath.size())), 0);
    EXPECT_EQ(Sent(SERIALCMDS_SendVPathTable, 2035).size(), 2035u);
}
