#include "package/firmwareimage.h"
#include "package/littleendian.h"
#include "package/results.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

FirmwareImage gsFirmwareImage {};

namespace {

enum HexRecordType {
    HEX_DATA = 0,
    HEX_END_OF_FILE = 1,
    HEX_EXTENDED_SEGMENT_ADDRESS = 2,
    HEX_START_SEGMENT_ADDRESS = 3,
    HEX_EXTENDED_LINEAR_ADDRESS = 4,
    HEX_START_LINEAR_ADDRESS = 5,
};

constexpr std::array<int8_t, 256> MakeHexDigits()
{
    std::array<int8_t, 256> digits {};
    for (int c = 0; c < 256; ++c)
        digits[c] = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    return digits;
}
constexpr std::array<int8_t, 256> kHexDigits = MakeHexDigits();

constexpr std::array<bool, 256> MakeBlanks()
{
    std::array<bool, 256> blanks {};
    for (char c : {' ', '\t', '\r', '\n', '\v', '\f', '\0'})
        blanks[static_cast<unsigned char>(c)] = true;
    return blanks;
}
constexpr std::array<bool, 256> kBlanks = MakeBlanks();

int Digit(char c)
{
    return kHexDigits[static_cast<unsigned char>(c)];
}

// A record text as the bytes of its hex pairs. The checksum must hold: the sum of all of them,
// checksum included, is 0 modulo 256 (a lone last digit counts as one byte, as a two-digit read of
// it would). False for a character that is no hex digit or a failed checksum.
struct DecodedRecord {
    uint8_t bytes[kHexRecordTextMaxChars / 2];
    std::size_t count = 0;  // whole pairs
};

bool Decode(std::string_view record, DecodedRecord& decoded)
{
    unsigned sum = 0;
    std::size_t at = 0;
    for (; at + 1 < record.size(); at += 2) {
        int high = Digit(record[at]);
        int low = Digit(record[at + 1]);
        if (high < 0 || low < 0)
            return false;
        decoded.bytes[decoded.count++] = static_cast<uint8_t>(high * 16 + low);
        sum += static_cast<unsigned>(high * 16 + low);
    }
    if (at < record.size()) {
        int lone = Digit(record[at]);
        if (lone < 0)
            return false;
        sum += static_cast<unsigned>(lone);
    }
    return (sum & 0xFF) == 0;
}

}  // namespace

int ReadIntelHexFile(const char* text, int length, FirmwareImage* image)
{
    image->iStartAddress = 0;
    image->iByteSize = 0;
    if (text == nullptr || length < 0)
        return RESULT_REJECTED;

    const std::string_view all(text, static_cast<std::size_t>(length));
    std::size_t position = 0;
    bool haveFirstDataAddress = false;
    bool haveLinearAddress = false;
    DecodedRecord decoded;
    while (position < all.size()) {
        if (all[position] != ':')
            return RESULT_REJECTED;
        std::size_t end = position + 1;
        while (end < all.size() && !kBlanks[static_cast<unsigned char>(all[end])])
            ++end;
        const std::string_view record = all.substr(position + 1, end - position - 1);
        if (record.empty() || record.size() > kHexRecordTextMaxChars)
            return RESULT_REJECTED;
        position += record.size() + 3;  // ':' and the two line-end characters

        decoded.count = 0;
        if (!Decode(record, decoded) || decoded.count < 5)
            return RESULT_REJECTED;
        const unsigned count = decoded.bytes[0];
        // The byte count must name exactly the pairs between the type and the checksum.
        if (record.size() % 2 != 0 || decoded.count != count + 5)
            return RESULT_REJECTED;
        const unsigned address = decoded.bytes[1] * 256u + decoded.bytes[2];
        switch (decoded.bytes[3]) {
        case HEX_DATA: {
            if (!haveFirstDataAddress) {
                haveFirstDataAddress = true;
                image->iStartAddress += static_cast<int32_t>(address);
            }
            if (image->iByteSize + count > static_cast<std::size_t>(kFirmwareImageBytes))
                return RESULT_REJECTED;
            std::memcpy(image->aucImage + image->iByteSize, decoded.bytes + 4, count);
            image->iByteSize += static_cast<int32_t>(count);
            break;
        }
        case HEX_END_OF_FILE:
            return 0;
        case HEX_EXTENDED_LINEAR_ADDRESS:
            if (count < 2)
                return RESULT_REJECTED;
            if (!haveLinearAddress) {
                haveLinearAddress = true;
                image->iStartAddress =
                    static_cast<int32_t>(address + ((decoded.bytes[4] * 256u + decoded.bytes[5]) << 16));
            }
            break;
        case HEX_EXTENDED_SEGMENT_ADDRESS:
        case HEX_START_SEGMENT_ADDRESS:
        case HEX_START_LINEAR_ADDRESS:
            break;
        default:
            return RESULT_REJECTED;
        }
    }
    return 0;
}

int FIRMWAREUPDATE_LoadHexFile(const char* text, int length)
{
    // An image without a data byte gives the bootloader nothing to write.
    return (ReadIntelHexFile(text, length, &gsFirmwareImage) != 0 || gsFirmwareImage.iByteSize == 0) ? 1 : 0;
}

int32_t FIRMWAREUPDATE_GetGaugeModelNumber()
{
    if (gsFirmwareImage.iByteSize < kModelNumberOffset + 4)
        return 0;
    return static_cast<int32_t>(LE_GetUint32(&gsFirmwareImage.aucImage[kModelNumberOffset]));
}

int32_t FIRMWAREUPDATE_GetByteSize()
{
    return gsFirmwareImage.iByteSize;
}

int32_t FIRMWAREUPDATE_GetStartAddress()
{
    return gsFirmwareImage.iStartAddress;
}
