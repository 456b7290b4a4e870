/*
 * Splits a firmware image into numbered 1024-byte blocks, frames one block at a time and judges
 * the reply to it. Building a frame derives the block count and the block's length from the image
 * size, so the caller only has to keep a block number. Nothing is stored between calls, so the
 * same block can be built again for a resend.
 */
#include "link/blockframe.h"

#include "link/msgbuffer.h"
#include "link/serialcmds.h"
#include "package/littleendian.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the fields stand in the frame, behind its header.
constexpr int kBlockOffset = kFrameHeaderBytes;
constexpr int kBlocksOffset = 9;
constexpr int kBlockBytesOffset = 11;
constexpr int kImageBytesOffset = 13;
constexpr int kDataOffset = 17;
constexpr int kCrcOffset = kDataOffset + kFirmwareBlockBytes;
static_assert(kCrcOffset + 2 == kFirmwareBlockFrameBytes);
// The answer's fields, behind its head.
constexpr int kAnswerBlockOffset = kBlockAnswerHeadBytes;
constexpr int kAnswerStatusOffset = 9;
constexpr int kAnswerBytes = 12;  // with its CRC
static_assert(kBlockAnswerHeadBytes == kFrameHeaderBytes);

}  // namespace

int BLOCKFRAME_Count(int imageBytes)
{
    // The remainder is tested instead of rounding up by addition, which could overflow near the
    // largest int. 2049 bytes give 2 + 1 = 3 blocks.
    return imageBytes <= 0 ? 0 : imageBytes / kFirmwareBlockBytes + (imageBytes % kFirmwareBlockBytes ? 1 : 0);
}

int BLOCKFRAME_Length(int imageBytes, int block)
{
    if (block < 0 || block >= BLOCKFRAME_Count(imageBytes))
        return 0;
    // The range check keeps the product below imageBytes. For 2049 bytes, block 2 gets min(2049 -
    // 2048, 1024) = 1.
    return std::min(imageBytes - block * kFirmwareBlockBytes, kFirmwareBlockBytes);
}

int BLOCKFRAME_Build(const uint8_t* image, int imageBytes, int block, BlockFrame& frame)
{
    const int length = BLOCKFRAME_Length(imageBytes, block);
    if (length == 0)
        return 0;
    // A reused frame would otherwise carry bytes of an earlier block behind a short one, and the
    // CRC would cover them.
    frame.fill(0);
    SERIALCMDS_WriteHeader(frame.data(), FIRMWARE_BLOCK, kFirmwareBlockFrameBytes);
    LE_PutUint16(&frame[kBlockOffset], static_cast<uint32_t>(block));
    LE_PutUint16(&frame[kBlocksOffset], static_cast<uint32_t>(BLOCKFRAME_Count(imageBytes)));
    LE_PutUint16(&frame[kBlockBytesOffset], static_cast<uint32_t>(length));
    LE_PutUint32(&frame[kImageBytesOffset], static_cast<uint32_t>(imageBytes));
    std::memcpy(&frame[kDataOffset], image + static_cast<std::size_t>(block) * kFirmwareBlockBytes,
                static_cast<std::size_t>(length));
    LE_PutUint16(&frame[kCrcOffset], CRC_ComputeCRC16Checksum(frame.data(), kCrcOffset));
    return kFirmwareBlockFrameBytes;
}

BlockAnswer BLOCKFRAME_ReadAnswer(const uint8_t* answer, int length, int block)
{
    // Taken over an intact answer including its own CRC, the checksum comes to 0, so the two CRC
    // bytes need not be located.
    const bool checks = length >= kFrameHeaderBytes + 2 && CRC_ComputeCRC16Checksum(answer, static_cast<uint16_t>(length)) == 0;
    // A whole frame of another command (a status message, shorter than an answer) is that, not a
    // failed check.
    if (checks && SERIALCMDS_ReadHeader(answer).usCommand != FIRMWARE_BLOCK_ACK)
        return BlockAnswer::OtherCommand;
    if (length < kAnswerBytes || !checks)
        return BlockAnswer::BadCrc;
    if (RXBuffer_GetUint16(&answer[kAnswerBlockOffset]) != block)
        return BlockAnswer::OtherBlock;
    return answer[kAnswerStatusOffset] == kBlockAccepted ? BlockAnswer::Accepted : BlockAnswer::Rejected;
}
