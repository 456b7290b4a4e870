// The bootloader's firmware block frame, built without a port into a buffer the caller owns:
//   02 55 55 | 9000 | 1043 u16 | block u16 | block count u16 | bytes in this block u16 |
//   image size u32 | 1024 data bytes (zeros behind a short last block) | CRC-16 u16
// and its answer, read from the bytes the caller took off the line:
//   02 55 55 | 9001 | length u16 | block u16 | status (0xAC: accepted) | CRC-16 u16
// all little-endian, each CRC over everything before it.
#pragma once

#include <array>
#include <cstdint>

constexpr int kFirmwareBlockBytes = 1024;  // bootloader block payload, fixed by the bootloader
constexpr int kFirmwareBlockFrameBytes = 1043;
using BlockFrame = std::array<uint8_t, kFirmwareBlockFrameBytes>;

// The number of blocks of an image of imageBytes (a short last block counts).
int BLOCKFRAME_Count(int imageBytes);
// The bytes of block `block` (from 0) of an image of imageBytes: 1024, fewer for the last block.
int BLOCKFRAME_Length(int imageBytes, int block);
// Fills frame with block `block` of the image (imageBytes bytes at image): kFirmwareBlockFrameBytes,
// or 0 (frame untouched) when the block is not one of the image's or imageBytes is not above 0.
int BLOCKFRAME_Build(const uint8_t* image, int imageBytes, int block, BlockFrame& frame);

// The answer's head (preamble, command, length) and the most an answer may announce.
constexpr int kBlockAnswerHeadBytes = 7;
constexpr int kBlockAnswerMaxBytes = 20;
constexpr int kBlockAccepted = 0xAC;

// What a whole answer (length bytes, as its head announced) says of block `block`.
enum class BlockAnswer {
    Accepted,
    Rejected,      // a status other than accepted
    BadCrc,        // its CRC does not hold, or it is too short to hold one
    OtherCommand,  // an answer to something else
    OtherBlock,    // an answer for another block: not this one's
};
BlockAnswer BLOCKFRAME_ReadAnswer(const uint8_t* answer, int length, int block);
