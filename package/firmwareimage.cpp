#include "package/firmwareimage.h"

#include <optional>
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

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The value of digits hex digits at position at of the record text, if they are all there.
std::optional<unsigned> ReadHex(std::string_view record, std::size_t at, std::size_t digits)
{
    if (at + digits > record.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        int digit = HexDigit(record[at + i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\0';
}

// The sum of the record's bytes, checksum included, must be 0 modulo 256. A lone last digit
// counts as one byte, as a two-digit read of it would.
bool ChecksumHolds(std::string_view record)
{
    unsigned sum = 0;
    for (std::size_t at = 0; at < record.size(); at += 2) {
        std::optional<unsigned> pair = ReadHex(record, at, record.size() - at >= 2 ? 2 : 1);
        if (!pair)
            return false;
        sum += *pair;
    }
    return (sum & 0xFF) == 0;
}

}  // namespace

int ReadIntelHexFile(const char* text, int length, FirmwareImage* image)
{
    image->iStartAddress = 0;
    image->iByteSize = 0;
    if (text == nullptr || length < 0)
        return 1;

    const std::string_view all(text, static_cast<std::size_t>(length));
    std::size_t position = 0;
    bool haveFirstDataAddress = false;
    bool haveLinearAddress = false;
    while (position < all.size()) {
        if (all[position] != ':')
            return 1;
        std::size_t end = position + 1;
        while (end < all.size() && !IsBlank(all[end]))
            ++end;
        const std::string_view record = all.substr(position + 1, end - position - 1);
        if (record.empty() || record.size() > kHexRecordTextMaxChars)
            return 1;
        position += record.size() + 3;  // ':' and the two line-end characters

        if (!ChecksumHolds(record))
            return 1;
        std::optional<unsigned> count = ReadHex(record, 0, 2);
        std::optional<unsigned> address = ReadHex(record, 2, 4);
        std::optional<unsigned> type = ReadHex(record, 6, 2);
        if (!count || !address || !type)
            return 1;

        switch (*type) {
        case HEX_DATA: {
            if (!haveFirstDataAddress) {
                haveFirstDataAddress = true;
                image->iStartAddress += static_cast<int32_t>(*address);
            }
            bool faulty = false;
            for (unsigned j = 0; j < *count; ++j) {
                std::optional<unsigned> byte = ReadHex(record, 8 + 2 * j, 2);
                if (!byte) {
                    faulty = true;
                    continue;
                }
                if (image->iByteSize >= kFirmwareImageBytes)
                    return 1;
                image->aucImage[image->iByteSize++] = static_cast<uint8_t>(*byte);
            }
            if (faulty)
                return 1;
            break;
        }
        case HEX_END_OF_FILE:
            return 0;
        case HEX_EXTENDED_LINEAR_ADDRESS: {
            std::optional<unsigned> value = ReadHex(record, 8, 4);
            if (!value)
                return 1;
            if (!haveLinearAddress) {
                haveLinearAddress = true;
                image->iStartAddress = static_cast<int32_t>(*address + (*value << 16));
            }
            break;
        }
        case HEX_EXTENDED_SEGMENT_ADDRESS:
        case HEX_START_SEGMENT_ADDRESS:
        case HEX_START_LINEAR_ADDRESS:
            break;
        default:
            return 1;
        }
    }
    return 0;
}

int FIRMWAREUPDATE_LoadHexFile(const char* text, int length)
{
    return ReadIntelHexFile(text, length, &gsFirmwareImage) != 0 ? 1 : 0;
}

int32_t FIRMWAREUPDATE_GetGaugeModelNumber()
{
    if (gsFirmwareImage.iByteSize < kModelNumberOffset + 4)
        return 0;
    const uint8_t* field = &gsFirmwareImage.aucImage[kModelNumberOffset];
    return static_cast<int32_t>(uint32_t(field[0]) | (uint32_t(field[1]) << 8) | (uint32_t(field[2]) << 16) |
                                (uint32_t(field[3]) << 24));
}

int32_t FIRMWAREUPDATE_GetByteSize()
{
    return gsFirmwareImage.iByteSize;
}

int32_t FIRMWAREUPDATE_GetStartAddress()
{
    return gsFirmwareImage.iStartAddress;
}
