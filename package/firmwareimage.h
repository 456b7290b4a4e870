// The one firmware image of the program, parsed from a firmware item's Intel HEX text: the data
// bytes of all data records in record order, their number and the start address (first extended
// linear address << 16 plus the first data record's address). Each parse replaces the image.
// Results: 0 ok, 1 fault (the first fault stops the parse; what was stored up to it stays).
#pragma once

#include <cstdint>

constexpr int kFirmwareImageBytes = 524288;   // 512 bootloader blocks of 1024
constexpr int kHexRecordTextMaxChars = 1023;  // a longer record is a fault
constexpr int kModelNumberOffset = 0xB4;      // little-endian 32 bits inside the image

struct FirmwareImage {
    uint8_t aucImage[kFirmwareImageBytes];
    int32_t iByteSize;
    int32_t iStartAddress;
};

extern FirmwareImage gsFirmwareImage;

// Parses text (length bytes, not NUL-terminated) into image. Records are ':' and hex pairs with
// exactly two line-end characters before the next ':'; type 1 ends the text, 2, 3 and 5 are
// ignored, types above 5, bad checksums, a byte count other than the record's data pairs and
// data beyond the image's capacity are faults.
int ReadIntelHexFile(const char* text, int length, FirmwareImage* image);

// Whether the last parse's fault was data beyond the image's capacity (kFirmwareImageBytes).
bool FIRMWAREIMAGE_LastTooLarge();
// 0 when the text parsed into image and holds at least one data byte, else 1.
int FIRMWAREIMAGE_Load(const char* text, int length, FirmwareImage* image);
// The same into gsFirmwareImage, the image a run sends.
int FIRMWAREUPDATE_LoadHexFile(const char* text, int length);
// The model number inside an image; 0 for an image too short to hold it.
int32_t FIRMWAREIMAGE_ModelNumber(const FirmwareImage& image);
// The same of gsFirmwareImage.
int32_t FIRMWAREUPDATE_GetGaugeModelNumber();
int32_t FIRMWAREUPDATE_GetByteSize();
int32_t FIRMWAREUPDATE_GetStartAddress();
