/*
 * Builds update packages from the inside out: payload makers produce the bytes of each item,
 * PACKAGE_BuildDat joins them into one data file, and PACKAGE_WriteZip archives that with an
 * optional signature. Numbers are written byte by byte in little-endian order, whatever the host's
 * order, except in the hex text. The sample makers derive their contents from their arguments, so
 * equal arguments give equal bytes. Only the signature depends on the clock, and not when
 * SOURCE_DATE_EPOCH is set.
 */
#include "package/packagebuilder.h"

#include "package/firmwareimage.h"
#include "package/probecfgfile.h"
#include "package/settingstable.h"
#include "package/updatelist.h"
#include "platform/helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void PutUint32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// Count must fit one byte, since the record stores it in two hex digits. The checksum brings the
// sum of all bytes to 0 modulo 256: the end record sums to 1, so it closes with FF as
// ":00000001FF". The outer mask turns 0x100 into 00 when the sum is already a multiple of 256. The
// line end must stay two characters, because ReadIntelHexFile skips exactly two.
void AppendHexRecord(std::string& out, uint8_t type, uint16_t address, const uint8_t* data, std::size_t count)
{
    char text[16];
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(count), address, type);
    out += text;
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02X", data[i]);
        out += text;
        sum += data[i];
    }
    std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += text;
}

// Writes a 12-byte header and then the records in the caller's order, with no record count: two
// gain records give 12 + 2 * 29 = 70 bytes. One buffer serves all records, so encode must fill all
// recordBytes each time.
template <typename Record, typename Encode>
std::string TableStream(const std::vector<Record>& records, int recordBytes, int tableKind, Encode encode)
{
    std::string out;
    PutUint32(out, kTableHeaderLength);
    PutUint32(out, static_cast<uint32_t>(tableKind));
    PutUint32(out, kTableVersion);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(recordBytes));
    for (const Record& record : records) {
        encode(record, bytes.data());
        out.append(bytes.begin(), bytes.end());
    }
    return out;
}

// Never writes the last byte of the field, so the terminator relies on the caller having zeroed
// the record. A nine-character name keeps eight.
void CopyName(char (&field)[kProbeNameBytes], const std::string& name)
{
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

}  // namespace

std::string PACKAGE_BuildDat(const std::vector<PackageRecord>& records, uint32_t formatVersion)
{
    std::string out;
    PutUint32(out, kPackageSignature);
    PutUint32(out, kPackageHeaderLength);
    PutUint32(out, formatVersion);
    PutUint32(out, 0);
    for (const PackageRecord& record : records) {
        PutUint32(out, record.uiType);
        // A set length field changes only the number stored; the payload is still appended whole,
        // so the two can disagree on purpose.
        PutUint32(out, record.uiLengthField.value_or(static_cast<uint32_t>(record.sPayload.size())));
        std::string version = record.sVersion.substr(0, kVersionFieldChars);
        // Shorter versions are padded with NULs to keep the field's width fixed; one that fills
        // the field has no terminator.
        version.resize(kVersionFieldChars, '\0');
        out += version;
        out += record.sPayload;
    }
    return out;
}

int PACKAGE_WriteZip(const std::string& archivePath, const std::vector<PackageRecord>& records, const SecretKey* key,
                     long long counter)
{
    // Without a '/', npos + 1 wraps to 0 and the whole path is the name.
    std::string name = archivePath.substr(archivePath.find_last_of('/') + 1);
    // The next step drops four characters whatever they are, and a shorter name would make that
    // subtraction wrap.
    if (name.size() < 4)
        return -1;
    name = name.substr(0, name.size() - 4) + ".dat";
    // Built once, so the signature covers the same bytes that go into the archive.
    const std::string dat = PACKAGE_BuildDat(records);
    return FILECOMPUTILS_ZipFiles(archivePath.c_str(), {ZipEntry {name, dat}},
                                  key ? PACKAGE_Signature(dat, name, *key, counter) : "");
}

// The comment's fields are separated by tabs, for example "timestamp:1000", "file:pack.dat",
// "counter:5", "hashed". A negative counter leaves its field out. SOURCE_DATE_EPOCH text that does
// not start with a number counts as 0.
std::string PACKAGE_Signature(const std::string& dat, const std::string& datName, const SecretKey& key, long long counter)
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    const long long now = epoch ? std::strtoll(epoch, nullptr, 10) : static_cast<long long>(std::time(nullptr));
    return SIGNATURE_Sign(reinterpret_cast<const uint8_t*>(dat.data()), dat.size(), key,
                          "timestamp:" + std::to_string(now) + "\tfile:" + datName +
                              (counter >= 0 ? "\tcounter:" + std::to_string(counter) : "") + "\thashed");
}

std::string PACKAGE_HexFromImage(const std::vector<uint8_t>& image, uint32_t startAddress)
{
    constexpr std::size_t kBytesPerRecord = 32;
    std::string out;
    out.reserve(image.size() * 2 + image.size() / 2 + 64);
    uint32_t linear = startAddress >> 16;
    const uint8_t upper[2] = {static_cast<uint8_t>(linear >> 8), static_cast<uint8_t>(linear)};
    // Written even when the upper half is 0, and before any data: data records carry only the low
    // 16 address bits, and the reader adds the first of them to this base.
    AppendHexRecord(out, 4, 0, upper, 2);
    for (std::size_t at = 0; at < image.size();) {
        uint32_t address = startAddress + static_cast<uint32_t>(at);
        if ((address >> 16) != linear) {
            linear = address >> 16;
            const uint8_t next[2] = {static_cast<uint8_t>(linear >> 8), static_cast<uint8_t>(linear)};
            AppendHexRecord(out, 4, 0, next, 2);
        }
        // No record may cross a 64 KiB boundary. For 40 bytes at 0x0800FFF0 the first record holds
        // 16 bytes, then comes a linear address record for 0x0801, then 24 bytes at 0x0000.
        std::size_t toBoundary = 0x10000 - (address & 0xFFFF);
        std::size_t count = std::min({kBytesPerRecord, image.size() - at, toBoundary});
        AppendHexRecord(out, 0, static_cast<uint16_t>(address), image.data() + at, count);
        at += count;
    }
    AppendHexRecord(out, 1, 0, nullptr, 0);
    return out;
}

// The number of records is not limited here; the table rejects a stream of more than 97.
std::string PACKAGE_GainStream(const std::vector<ProbeGainSettings>& records)
{
    return TableStream(records, kGainRecordBytes, kGainTableKind, GAIN_EncodeRecord);
}

std::string PACKAGE_VPathStream(const std::vector<ProbeVPathSettings>& records)
{
    return TableStream(records, kVPathRecordBytes, kVPathTableKind, VPATH_EncodeRecord);
}

std::vector<uint8_t> PACKAGE_ProbeConfigImage(const std::string& name, uint8_t seed)
{
    std::vector<uint8_t> image(kPcfImageBytes);
    for (std::size_t i = 4; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(seed + i * 7);
    for (int i = 0; i < 4; ++i)
        image[static_cast<std::size_t>(i)] = static_cast<uint8_t>(kPcfDataSize >> (8 * i));
    // Clears the pattern from the name field first, so a short name is followed by zeros. A name
    // of full width has no terminator inside the field.
    std::fill(image.begin() + kPcfNameOffset, image.begin() + kPcfNameOffset + kPcfNameChars, 0);
    std::memcpy(image.data() + kPcfNameOffset, name.data(), std::min<std::size_t>(name.size(), kPcfNameChars));
    return image;
}

std::string PACKAGE_LanguageFile(unsigned number, const std::string& first, const std::string& second, std::size_t totalBytes)
{
    std::string out = "\xEF\xBB\xBF";
    out += std::string("ORV_TEXT_FILE ") + std::to_string(number) + " " + first + " " + second + "\r\n";
    for (unsigned line = 1; out.size() < totalBytes; ++line)
        out += std::string("TEXT_") + std::to_string(line) + "=Text number " + std::to_string(line) + "\r\n";
    // The cut may fall inside a text line but never inside the header line: a 29-byte header with
    // totalBytes 10 stays 29 bytes. With totalBytes 0 the result is the header line alone.
    if (out.size() > totalBytes && totalBytes > 0)
        out.resize(std::max(totalBytes, out.find("\r\n") + 2));
    return out;
}

std::vector<uint8_t> PACKAGE_FirmwareImage(std::size_t size, int32_t modelNumber)
{
    std::vector<uint8_t> image(size);
    // The products repeat every 256 bytes; adding i >> 10 makes neighbouring 1024-byte blocks
    // differ, so byte 0 is 0 and byte 1024 is 1.
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>((i * 31 + (i >> 10)) & 0xFF);
    // Overwrites the pattern, so it must come after it. Images under 184 bytes get no number, and
    // FIRMWAREIMAGE_ModelNumber returns 0 for them.
    if (size >= kModelNumberOffset + 4)
        for (int i = 0; i < 4; ++i)
            image[kModelNumberOffset + static_cast<std::size_t>(i)] =
                static_cast<uint8_t>(static_cast<uint32_t>(modelNumber) >> (8 * i));
    return image;
}

// Values follow from the type, so a mixed-up record shows: type 3 gives gains A 300 to 302 and B
// 350 to 352. Larger types wrap at 16 bits.
ProbeGainSettings PACKAGE_GainRecord(int32_t probeType, const std::string& name)
{
    ProbeGainSettings record {};
    record.iRecordSize = kGainRecordBytes;
    CopyName(record.acProbeName, name);
    record.iProbeType = probeType;
    for (int i = 0; i < 3; ++i) {
        record.ausGainA[i] = static_cast<uint16_t>(probeType * 100 + i);
        record.ausGainB[i] = static_cast<uint16_t>(probeType * 100 + 50 + i);
    }
    return record;
}

// Type 3 gives parameters 3007 and 6, and its entry 2 is the pair 30002 and 7.
ProbeVPathSettings PACKAGE_VPathRecord(int32_t probeType, const std::string& name)
{
    ProbeVPathSettings record {};
    record.iRecordSize = kVPathRecordBytes;
    CopyName(record.acProbeName, name);
    record.iProbeType = probeType;
    record.uiTableParam = static_cast<uint32_t>(probeType) * 1000u + 7u;
    record.usTableParam = static_cast<uint16_t>(probeType + 3);
    for (int k = 0; k < kVPathTableEntries; ++k)
        record.astTable[k] = {static_cast<uint32_t>(probeType * 10000 + k), static_cast<uint32_t>(k * 3 + 1)};
    return record;
}
