// Making update packages, for the people who build them and for tests: the .dat file of records
// behind a 16-byte header, its ZIP archive, and the payloads in their formats (Intel HEX text from
// an image, gain and V-path table streams, probe configuration images, language files). It reads
// nothing from outside; the package reader checks what it makes like any other package.
#pragma once

#include "package/gain.h"
#include "package/signature.h"
#include "package/updatelist.h"
#include "package/vpath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr uint32_t kPackageFormatVersion = kPackageMaxFormatVersion;

struct PackageRecord {
    uint32_t uiType;                        // UpdateItemType, or any other value for a skipped record
    std::string sVersion;                   // at most 16 characters are stored
    std::string sPayload;                   // none for delete-all-probes
    std::optional<uint32_t> uiLengthField;  // stored instead of the payload's size when set
};

// The .dat bytes: header (signature, 16, format version, 0) and the records in order.
std::string PACKAGE_BuildDat(const std::vector<PackageRecord>& records, uint32_t formatVersion = kPackageFormatVersion);
// NAME.zip holding NAME.dat built from the records, signed with key when one is given (the
// signature in the archive's comment); 0, or a negative code.
int PACKAGE_WriteZip(const std::string& archivePath, const std::vector<PackageRecord>& records, const SecretKey* key = nullptr,
                     long long counter = -1);
// The signature text of a data file named datName: its trusted comment holds the time
// (SOURCE_DATE_EPOCH when set, else now) and the file's name, as minisign's does, and the release
// counter when one is given (>= 0).
std::string PACKAGE_Signature(const std::string& dat, const std::string& datName, const SecretKey& key, long long counter = -1);

// Intel HEX text of an image at startAddress: an extended linear address record, data records of
// 32 bytes (a new linear address record at each 64 KiB boundary), the end-of-file record; "\r\n".
std::string PACKAGE_HexFromImage(const std::vector<uint8_t>& image, uint32_t startAddress);

std::string PACKAGE_GainStream(const std::vector<ProbeGainSettings>& records);
std::string PACKAGE_VPathStream(const std::vector<ProbeVPathSettings>& records);

// A probe configuration image with data size 1420, the given name and lead-in and data bytes
// derived from seed.
std::vector<uint8_t> PACKAGE_ProbeConfigImage(const std::string& name, uint8_t seed);
// A language file: byte order mark, "ORV_TEXT_FILE number first second\r\n", then text lines up to
// about totalBytes.
std::string PACKAGE_LanguageFile(unsigned number, const std::string& first, const std::string& second, std::size_t totalBytes);
// A firmware image of size bytes with the model number at its place and a recognisable pattern.
std::vector<uint8_t> PACKAGE_FirmwareImage(std::size_t size, int32_t modelNumber);
ProbeGainSettings PACKAGE_GainRecord(int32_t probeType, const std::string& name);
ProbeVPathSettings PACKAGE_VPathRecord(int32_t probeType, const std::string& name);
