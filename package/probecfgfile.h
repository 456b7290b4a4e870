// The probe configuration file (PCF): a 1684-byte image that defines one probe. Its first word is
// the size of the configuration data (1420, at image offset 264); the 20-byte lead-in at offset 4
// goes to the gauge ahead of it; the probe's name is a text of at most 32 characters at offset 280.
// Results: 0 ok, -1 no path or image, -2 data size not 1420, -3 file too short, -4 no file.
#pragma once

#include <cstdint>

constexpr int kPcfImageBytes = 1684;
constexpr uint32_t kPcfDataSize = 1420;
constexpr int kPcfLeadInOffset = 4;
constexpr int kPcfLeadInBytes = 20;
constexpr int kPcfDataOffset = 264;
constexpr int kPcfNameOffset = 280;
constexpr int kPcfNameChars = 32;

// The data size field of an image.
uint32_t PROBECFGFILE_DataSize(const uint8_t* image);

int PROBECFGFILE_ReadFromFile(const char* path, uint8_t* image);
// Writes the image as it is; 0 even when the file could not be written (-1 only without arguments).
int PROBECFGFILE_WriteToFile(const char* path, const uint8_t* image);
