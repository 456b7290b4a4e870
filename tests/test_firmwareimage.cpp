/*
 * Builds Intel HEX text in memory and checks what the parser and the firmware loader make of it.
 * Record writes records with a right checksum, so a case that must fail for its checksum or digits
 * is made by editing that text afterwards. Parse reads into the shared gsImage, so values left by
 * one case would show in the next; the FIRMWAREUPDATE tests load gsFirmwareImage instead, from
 * text made by PACKAGE_HexFromImage.
 */
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One Intel HEX record with its checksum and "\r\n".
std::string Record(unsigned type, unsigned address, const std::vector<uint8_t>& data)
{
    // The longest piece is the nine-character header, so 16 holds it with its terminator as long
    // as the count stays within 255 and the address within 0xFFFF.
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string out = text;
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (uint8_t byte : data) {
        std::snprintf(text, sizeof text, "%02X", byte);
        out += text;
        sum += byte;
    }
    // The checksum brings the record's sum to 0 modulo 256: the end record sums to 1 and gets FF.
    // The outer mask matters when the sum's low byte is already 0, where 0x100 would otherwise
    // print three digits.
    std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return out + text;
}

std::vector<uint8_t> Bytes(std::size_t count, uint8_t first)
{
    // Counts upwards from first and wraps after 0xFF, so Bytes(3, 0xFE) gives FE, FF, 00.
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

FirmwareImage gsImage;

int Parse(const std::string& text)
{
    return ReadIntelHexFile(text.data(), static_cast<int>(text.size()), &gsImage);
}

const std::string kEnd = Record(1, 0, {});

}  // namespace

TEST(IntelHex, ParsesTableOfTexts)
{
    struct Case {
        const char* what;
        std::string text;
        int result;
        int byteSize;
        int startAddress;
    };
    std::string changedDigit = Record(0, 0x5000, Bytes(16, 1));
    // Characters 9 and 10 are the first data byte, 11 and 12 the second, 02; it becomes 00 while
    // the checksum stays as it was.
    changedDigit[12] = changedDigit[12] == '0' ? '1' : '0';
    std::string lineFeedsOnly = Record(4, 0, {0, 0}) + Record(0, 0x5000, Bytes(16, 1)) + kEnd;
    for (std::size_t at; (at = lineFeedsOnly.find("\r\n")) != std::string::npos;)
        lineFeedsOnly.replace(at, 2, "\n");
    // "0G" in place of "10": were G a digit worth 16, the checksum would hold.
    std::string notADigit = Record(0, 0x5000, Bytes(16, 0x0E));
    notADigit.replace(13, 2, "0G");
    std::string lowerCase = Record(0, 0x5000, {0xAB, 0xCD});
    for (char& c : lowerCase)
        c = static_cast<char>(std::tolower(c));

    // The hand-written records with a wrong byte count sum to 0 over all the bytes present, as
    // 05+50+00+00+11+22+33+44+01 = 0x100, so a checksum over the whole text would let them
    // through. Linear address 1 goes above the record's 16 bits: 0x10000 + 0x5000 = 0x15000.
    const Case cases[] = {
        {"linear 0, 16 bytes at 0x5000, end", Record(4, 0, {0, 0}) + Record(0, 0x5000, Bytes(16, 1)) + kEnd, 0, 16, 0x5000},
        {"linear address 1", Record(4, 0, {0, 1}) + Record(0, 0x5000, Bytes(16, 1)) + kEnd, 0, 16, 0x15000},
        {"gap between records is closed", Record(0, 0x5000, Bytes(16, 1)) + Record(0, 0x6000, Bytes(16, 2)) + kEnd, 0, 32,
         0x5000},
        {"no end record", Record(0, 0x5000, Bytes(8, 1)), 0, 8, 0x5000},
        {"text after the end record is not read", Record(0, 0x5000, Bytes(4, 1)) + kEnd + "garbage", 0, 4, 0x5000},
        {"types 2, 3 and 5 are ignored",
         Record(2, 0, {1, 0}) + Record(3, 0, {0, 0, 0, 0}) + Record(5, 0, {0, 0, 0, 0}) + Record(0, 0x5000, {7}) + kEnd, 0, 1,
         0x5000},
        {"later linear addresses are ignored",
         Record(4, 0, {0, 0}) + Record(0, 0x5000, {1}) + Record(4, 0, {0, 2}) + Record(0, 0x0000, {2}) + kEnd, 0, 2, 0x5000},
        {"lower-case digits", lowerCase + kEnd, 0, 2, 0x5000},
        {"changed data digit fails the checksum", changedDigit + kEnd, 1, 0, 0},
        {"a letter beyond F among the data digits", notADigit + kEnd, 1, 0, 0},
        {"type 6", Record(6, 0, {}) + kEnd, 1, 0, 0},
        {"single line feeds", lineFeedsOnly, 1, 0, 0},
        {"no colon", std::string("10") + Record(0, 0x5000, {1}).substr(1), 1, 0, 0},
        {"linear address record without its value", Record(4, 0, {}) + kEnd, 1, 0, 0},
        {"byte count beyond the record", ":10500000AAF6\r\n", 1, 0, 0},
        {"byte count one more than its data", ":055000001122334401\r\n", 1, 0, 0},
        {"byte count one less than its data", ":035000001122334403\r\n", 1, 0, 0},
        {"record text too long", std::string(":") + std::string(kHexRecordTextMaxChars + 1, '0') + "\r\n", 1, 0, 0},
        {"empty text", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parse(c.text), c.result) << c.what;
        // A failing text must leave size and start at 0, not at the values of the case before it.
        EXPECT_EQ(gsImage.iByteSize, c.byteSize) << c.what;
        EXPECT_EQ(gsImage.iStartAddress, c.startAddress) << c.what;
    }
}

TEST(IntelHex, EveryByteValueInEitherCase)
{
    for (const bool lower : {false, true}) {
        std::string text;
        std::vector<uint8_t> all;
        // 255 is the most a byte count can say. Starting each record at the size so far gives 0 to
        // 254, then 255, then a second run from 0 to 63, split at 31.
        for (unsigned count : {255u, 1u, 31u, 33u}) {
            const std::vector<uint8_t> bytes = Bytes(count, static_cast<uint8_t>(all.size()));
            text += Record(0, 0x5000, bytes);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        if (lower)
            for (char& c : text)
                c = static_cast<char>(std::tolower(c));
        // kEnd keeps its capital FF, so the lower-case round also mixes both cases in one text.
        ASSERT_EQ(Parse(text + kEnd), 0) << lower;
        EXPECT_EQ(std::vector<uint8_t>(gsImage.aucImage, gsImage.aucImage + gsImage.iByteSize), all) << lower;
    }
}

TEST(IntelHex, NullTextIsAFault)
{
    EXPECT_EQ(ReadIntelHexFile(nullptr, 10, &gsImage), 1);
}

TEST(IntelHex, BytesFollowInRecordOrder)
{
    // The second record lies at a lower address and still goes behind the first: data is appended,
    // not placed by address.
    ASSERT_EQ(Parse(Record(0, 0x5000, {1, 2, 3}) + Record(0, 0x4000, {4, 5}) + kEnd), 0);
    EXPECT_EQ(std::vector<uint8_t>(gsImage.aucImage, gsImage.aucImage + 5), (std::vector<uint8_t> {1, 2, 3, 4, 5}));
}

TEST(IntelHex, FullImageLoadsAndOneByteMoreIsAFault)
{
    std::vector<uint8_t> image = PACKAGE_FirmwareImage(kFirmwareImageBytes, 1234);
    std::string text = PACKAGE_HexFromImage(image, 0x5000);
    ASSERT_EQ(FIRMWAREUPDATE_LoadHexFile(text.data(), static_cast<int>(text.size())), 0);
    EXPECT_EQ(FIRMWAREUPDATE_GetByteSize(), kFirmwareImageBytes);
    EXPECT_EQ(FIRMWAREUPDATE_GetStartAddress(), 0x5000);
    EXPECT_EQ(FIRMWAREUPDATE_GetGaugeModelNumber(), 1234);
    EXPECT_EQ(std::vector<uint8_t>(gsFirmwareImage.aucImage, gsFirmwareImage.aucImage + kFirmwareImageBytes), image);

    image.push_back(0xEE);
    text = PACKAGE_HexFromImage(image, 0x5000);
    EXPECT_EQ(FIRMWAREUPDATE_LoadHexFile(text.data(), static_cast<int>(text.size())), 1);
    // The refused load leaves the size at the full image's, where a failed ReadIntelHexFile above
    // leaves 0.
    EXPECT_EQ(FIRMWAREUPDATE_GetByteSize(), kFirmwareImageBytes);
}

TEST(IntelHex, ModelNumberIsReadFromOffset180)
{
    std::vector<uint8_t> image(200, 0);
    // Low byte first: 0x2C + 0x01 * 256 = 300.
    image[180] = 0x2C;
    image[181] = 0x01;
    std::string text = PACKAGE_HexFromImage(image, 0x5000);
    ASSERT_EQ(FIRMWAREUPDATE_LoadHexFile(text.data(), static_cast<int>(text.size())), 0);
    EXPECT_EQ(FIRMWAREUPDATE_GetGaugeModelNumber(), 300);

    // A shorter image does not reach the field, whatever an earlier image left there.
    std::string shortText = PACKAGE_HexFromImage(std::vector<uint8_t>(183, 0), 0x5000);
    ASSERT_EQ(FIRMWAREUPDATE_LoadHexFile(shortText.data(), static_cast<int>(shortText.size())), 0);
    EXPECT_EQ(FIRMWAREUPDATE_GetGaugeModelNumber(), 0);
}
