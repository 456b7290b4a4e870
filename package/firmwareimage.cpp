#include "package/firmwareimage.h"
#include "package/littleendian.h"
#include "package/results.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        digits[c] = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                             : -1;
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

// The record whose text starts at first: its hex pairs as bytes, read up to the first blank or the
// end of the text in one pass. The checksum must hold: the sum of all of them, checksum included,
// is 0 modulo 256 (a lone last digit counts as one byte, as a two-digit read of it would). False
// for a character that is neither a hex digit nor a blank, a text longer than
// kHexRecordTextMaxChars or a failed checksum; *length is the text's length.
struct DecodedRecord {
    uint8_t bytes[kHexRecordTextMaxChars / 2];
    std::size_t count = 0;  // whole pairs
};

#if defined(__SSE2__)
// Sixteen characters as their digit values; false when one of them is not a hex digit.
bool Nibbles(__m128i text, __m128i* values)
{
    const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    *values = _mm_or_si128(_mm_and_si128(isDigit, digit), _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    return true;
}

// Each 16-bit lane of digit values (the high digit first in the text) as one byte value.
__m128i Pairs(__m128i values)
{
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(values, 8));
}

// The 32 hex digits at text as 16 bytes at out, added to *sum; false, with nothing written, when
// one of them is not a hex digit.
bool DecodeSixteen(const char* text, uint8_t* out, unsigned* sum)
{
    __m128i first, second;
    if (!Nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), &first) ||
        !Nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), &second))
        return false;
    const __m128i bytes = _mm_packus_epi16(Pairs(first), Pairs(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    *sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    return true;
}
#endif

bool DecodeRecord(const char* first, const char* limit, DecodedRecord& decoded, std::size_t* length)
{
    unsigned sum = 0;
    const char* at = first;
    decoded.count = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while 32 digits follow; the pairs below take the rest.
    while (limit - at >= 32 && decoded.count + 16 <= sizeof decoded.bytes &&
           DecodeSixteen(at, decoded.bytes + decoded.count, &sum)) {
        at += 32;
        decoded.count += 16;
    }
#endif
    for (; limit - at >= 2; at += 2) {
        const int high = Digit(at[0]);
        const int low = Digit(at[1]);
        if ((high | low) < 0)
            break;
        if (decoded.count == sizeof decoded.bytes)
            return false;  // longer than a record may be
        const unsigned byte = static_cast<unsigned>(high * 16 + low);
        decoded.bytes[decoded.count++] = static_cast<uint8_t>(byte);
        sum += byte;
    }
    if (at < limit && Digit(*at) >= 0)
        sum += static_cast<unsigned>(Digit(*at++));
    if (at < limit && !kBlanks[static_cast<unsigned char>(*at)])
        return false;
    *length = static_cast<std::size_t>(at - first);
    return *length <= static_cast<std::size_t>(kHexRecordTextMaxChars) && (sum & 0xFF) == 0;
}

bool gbLastTooLarge = false;  // the last parse's fault was data beyond the image's capacity

}  // namespace

bool FIRMWAREIMAGE_LastTooLarge()
{
    return gbLastTooLarge;
}

int ReadIntelHexFile(const char* text, int length, FirmwareImage* image)
{
    gbLastTooLarge = false;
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
        std::size_t length = 0;
        if (!DecodeRecord(all.data() + position + 1, all.data() + all.size(), decoded, &length) || decoded.count < 5)
            return RESULT_REJECTED;
        position += length + 3;  // ':' and the two line-end characters
        const unsigned count = decoded.bytes[0];
        // The byte count must name exactly the pairs between the type and the checksum.
        if (length % 2 != 0 || decoded.count != count + 5)
            return RESULT_REJECTED;
        const unsigned address = decoded.bytes[1] * 256u + decoded.bytes[2];
        switch (decoded.bytes[3]) {
        case HEX_DATA: {
            if (!haveFirstDataAddress) {
                haveFirstDataAddress = true;
                image->iStartAddress += static_cast<int32_t>(address);
            }
            if (image->iByteSize + count > static_cast<std::size_t>(kFirmwareImageBytes)) {
                gbLastTooLarge = true;
                return RESULT_REJECTED;
            }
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
                image->iStartAddress = static_cast<int32_t>(address + ((decoded.bytes[4] * 256u + decoded.bytes[5]) << 16));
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

int FIRMWAREIMAGE_Load(const char* text, int length, FirmwareImage* image)
{
    // An image without a data byte gives the bootloader nothing to write.
    return (ReadIntelHexFile(text, length, image) != 0 || image->iByteSize == 0) ? 1 : 0;
}

int FIRMWAREUPDATE_LoadHexFile(const char* text, int length)
{
    return FIRMWAREIMAGE_Load(text, length, &gsFirmwareImage);
}

int32_t FIRMWAREIMAGE_ModelNumber(const FirmwareImage& image)
{
    if (image.iByteSize < kModelNumberOffset + 4)
        return 0;
    return static_cast<int32_t>(LE_GetUint32(&image.aucImage[kModelNumberOffset]));
}

int32_t FIRMWAREUPDATE_GetGaugeModelNumber()
{
    return FIRMWAREIMAGE_ModelNumber(gsFirmwareImage);
}

int32_t FIRMWAREUPDATE_GetByteSize()
{
    return gsFirmwareImage.iByteSize;
}

int32_t FIRMWAREUPDATE_GetStartAddress()
{
    return gsFirmwareImage.iStartAddress;
}
