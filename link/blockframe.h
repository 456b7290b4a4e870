// The bootloader's firmware block frame, built without a port into a buffer the caller owns:
//   02 55 55 | 9000 | 1043 u16 | block u16 | block count u16 | bytes in this block u16 |
//   image size u32 | 1024 data bytes (zeros behind a short last block) | CRC-16 u16
// all little-endian, the CRC over everything before it.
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
