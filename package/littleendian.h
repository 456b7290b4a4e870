// The byte order of every field that the package files, the table files and the gauge's frames
// carry: little-endian, least significant byte first. No dependencies, so that every reader and
// writer of those formats can use the one codec.
#pragma once

#include <cstdint>

inline uint16_t LE_GetUint16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LE_GetUint32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t LE_GetUint64(const uint8_t* p)
{
    return uint64_t(LE_GetUint32(p)) | (uint64_t(LE_GetUint32(p + 4)) << 32);
}

inline void LE_PutUint16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void LE_PutUint32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void LE_PutUint64(uint8_t* p, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}
