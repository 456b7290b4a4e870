// The firmware block frame, built without a port: its fields, the zeros behind a short last
// block, its CRC, and the blocks that are not the image's.
#include "link/blockframe.h"
#include "link/msgbuffer.h"
#include "package/littleendian.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct BlockCase {
    int imageBytes;
    int block;
    int built;   // the frame's length, or 0
    int blocks;  // in the image
    int length;  // of this block
};

const BlockCase kBlockCases[] = {
    {2560, 0, kFirmwareBlockFrameBytes, 3, 1024},
    {2560, 1, kFirmwareBlockFrameBytes, 3, 1024},
    {2560, 2, kFirmwareBlockFrameBytes, 3, 512},  // the short last block
    {2048, 1, kFirmwareBlockFrameBytes, 2, 1024},
    {1, 0, kFirmwareBlockFrameBytes, 1, 1},
    {524288, 511, kFirmwareBlockFrameBytes, 512, 1024},
    {2560, 3, 0, 3, 0},  // beyond the image
    {2560, -1, 0, 3, 0},
    {0, 0, 0, 0, 0},  // no image
};

TEST(BlockFrame, HoldsItsBlockAsTheBootloaderReadsIt)
{
    for (const BlockCase& c : kBlockCases) {
        std::vector<uint8_t> image(static_cast<std::size_t>(c.imageBytes));
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i * 7 + 1);
        BlockFrame frame;
        frame.fill(0xEE);
        EXPECT_EQ(BLOCKFRAME_Count(c.imageBytes), c.blocks) << c.imageBytes;
        ASSERT_EQ(BLOCKFRAME_Build(image.data(), c.imageBytes, c.block, frame), c.built) << c.imageBytes << " " << c.block;
        if (c.built == 0) {
            EXPECT_EQ(frame[0], 0xEE) << "a frame not built is left as it was";
            continue;
        }
        const std::vector<uint8_t> head(frame.begin(), frame.begin() + 7);
        EXPECT_EQ(head, (std::vector<uint8_t> {0x02, 0x55, 0x55, 0x00, 0x90, 0x13, 0x04}));
        EXPECT_EQ(LE_GetUint16(&frame[7]), c.block);
        EXPECT_EQ(LE_GetUint16(&frame[9]), c.blocks);
        EXPECT_EQ(LE_GetUint16(&frame[11]), c.length);
        EXPECT_EQ(LE_GetUint32(&frame[13]), static_cast<uint32_t>(c.imageBytes));
        for (int i = 0; i < kFirmwareBlockBytes; ++i)
            ASSERT_EQ(frame[17 + i], i < c.length ? image[static_cast<std::size_t>(c.block * 1024 + i)] : 0) << i;
        EXPECT_EQ(CRC_ComputeCRC16Checksum(frame.data(), kFirmwareBlockFrameBytes), 0) << "the CRC holds";
    }
}

}  // namespace

namespace {

// An answer as the bootloader sends it: 02 55 55, command, length 12, block, status, CRC; then
// spoilt as the case asks.
std::vector<uint8_t> Answer(uint16_t command, uint16_t block, uint8_t status)
{
    std::vector<uint8_t> answer = {0x02,
                                   0x55,
                                   0x55,
                                   static_cast<uint8_t>(command),
                                   static_cast<uint8_t>(command >> 8),
                                   12,
                                   0,
                                   static_cast<uint8_t>(block),
                                   static_cast<uint8_t>(block >> 8),
                                   status};
    const uint16_t crc = CRC_ComputeCRC16Checksum(answer.data(), static_cast<uint16_t>(answer.size()));
    answer.push_back(static_cast<uint8_t>(crc));
    answer.push_back(static_cast<uint8_t>(crc >> 8));
    return answer;
}

}  // namespace

// The bootloader's answer to a block, read beside the frame it answers.
TEST(BlockFrame, ItsAnswerIsReadAsTheBootloaderWritesIt)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> answer;
        int length;  // as the head announced; -1: the answer's own
        int block;
        BlockAnswer says;
    };
    std::vector<uint8_t> badCrc = Answer(0x9001, 4, 0xAC);
    badCrc.back() ^= 1;
    std::vector<uint8_t> spoilt = Answer(0x9001, 4, 0xAC);
    spoilt[9] = 0xAD;  // the status changed under its CRC
    // A whole status message of the gauge's firmware, shorter than an answer: its CRC holds.
    std::vector<uint8_t> status = {0x02, 0x55, 0x55, 0x0A, 0x02, 0x0A, 0x00, 0x01};
    const uint16_t statusCrc = CRC_ComputeCRC16Checksum(status.data(), static_cast<uint16_t>(status.size()));
    status.push_back(static_cast<uint8_t>(statusCrc));
    status.push_back(static_cast<uint8_t>(statusCrc >> 8));
    const std::vector<Case> cases = {
        {"a status message, whole and short", status, -1, 4, BlockAnswer::OtherCommand},
        {"accepted", Answer(0x9001, 4, 0xAC), -1, 4, BlockAnswer::Accepted},
        {"refused", Answer(0x9001, 4, 0x4E), -1, 4, BlockAnswer::Rejected},
        {"for another block", Answer(0x9001, 5, 0xAC), -1, 4, BlockAnswer::OtherBlock},
        {"for the block 256 higher", Answer(0x9001, 4 + 256, 0xAC), -1, 4, BlockAnswer::OtherBlock},
        {"another command", Answer(0x9002, 4, 0xAC), -1, 4, BlockAnswer::OtherCommand},
        {"a wrong CRC", badCrc, -1, 4, BlockAnswer::BadCrc},
        {"a byte changed", spoilt, -1, 4, BlockAnswer::BadCrc},
        {"too short to hold its fields", Answer(0x9001, 4, 0xAC), 11, 4, BlockAnswer::BadCrc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BLOCKFRAME_ReadAnswer(c.answer.data(), c.length < 0 ? static_cast<int>(c.answer.size()) : c.length, c.block),
                  c.says)
            << c.what;
}
