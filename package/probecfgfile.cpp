/*
 * Loads and stores a probe configuration image as one fixed-size block, checking the size field at
 * its start on reading only. Reading goes through a local buffer, so the caller's image changes
 * only when the whole block has arrived and its size field fits.
 */
#include "package/probecfgfile.h"
#include "package/littleendian.h"

#include "platform/utility.h"

#include <array>
#include <cstdio>
#include <cstring>

// Reads the first four bytes without a null check; both callers here test the image first.
uint32_t PROBECFGFILE_DataSize(const uint8_t* image)
{
    return LE_GetUint32(image);
}

int PROBECFGFILE_ReadFromFile(const char* path, uint8_t* image)
{
    if (path == nullptr || image == nullptr)
        return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        DebugPrintf("PROBECFGFILE_ReadFromFile::Error Openning File\r\n");
        return -4;
    }
    std::array<uint8_t, kPcfImageBytes> buffer {};
    int result;
    // One item of 1684 bytes makes the read all or nothing: 1683 bytes give -3, while bytes beyond
    // 1684 are ignored.
    if (std::fread(buffer.data(), buffer.size(), 1, file) != 1) {
        result = -3;
    } else if (PROBECFGFILE_DataSize(buffer.data()) == kPcfDataSize) {
        std::memcpy(image, buffer.data(), buffer.size());
        result = 0;
        DebugPrintf("PROBECFGFILE_ReadFromFile::Read from file '%s' %d bytes\r\n", path,
                    static_cast<int>(PROBECFGFILE_DataSize(buffer.data())));
    } else {
        DebugPrintf("PROBECFGFILE_ReadFromFile::Error Data Size %d %d\r\n",
                    static_cast<int>(PROBECFGFILE_DataSize(buffer.data())), static_cast<int>(kPcfDataSize));
        result = -2;
    }
    std::fclose(file);
    return result;
}

int PROBECFGFILE_WriteToFile(const char* path, const uint8_t* image)
{
    // Tested before fopen, because mode "wb" empties an existing file at once.
    if (path == nullptr || image == nullptr)
        return -1;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        DebugPrintf("PROBECFGFILE_WriteToFile::Error Openning File\r\n");
        return 0;
    }
    if (std::fwrite(image, kPcfImageBytes, 1, file) != 1)
        DebugPrintf("PROBECFGFILE_WriteToFile::Error Writing File\r\n");
    std::fclose(file);
    DebugPrintf("PROBECFGFILE_WriteToFile::Written to file '%s' %d bytes\r\n", path,
                static_cast<int>(PROBECFGFILE_DataSize(image)));
    return 0;
}
