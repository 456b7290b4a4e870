// A package as the package tool reports it: loaded exactly as the updater loads it, with the
// status texts and log lines the load produced, each item's kind, version, name and size, and on
// request what each payload holds (read again by the updater's readers) or a copy of it; and the
// words for its signature.
#pragma once

#include "package/updatelist.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ItemReport {
    UpdateItem item {};  // its payload pointer cleared: the list has freed it
    std::string name;
    std::size_t payloadBytes = 0;
    std::string payload;                // for extract alone
    int32_t model = 0, imageBytes = 0;  // firmware
    uint32_t start = 0, crc = 0;
    std::vector<std::pair<int, std::string>> records;  // gain and V-path tables: probe type, name
};
struct PackageReport {
    std::string archive;
    int result = 0;
    int rejected = 0;
    std::vector<std::string> statusTexts, logLines;
    std::vector<ItemReport> items;
    PackageSignature signature;
    bool Whole() const { return result == 0 && rejected == 0 && !items.empty(); }
};

// What a command needs of each item beyond its kind, version, name and size.
enum class Want { Summary, Details, Payloads };

// The package loaded as the updater loads it (a name without a folder part is the package in the
// current folder); with details, each payload read again; with payloads, a copy of each.
PackageReport PKGREPORT_Load(const char* archive, Want want);

// The signature's state in one word (verified, unsigned, unchecked, unknown-key, bad, refused), and in
// words for a person.
const char* PKGREPORT_SignatureWord(const PackageSignature& signature);
std::string PKGREPORT_SignatureText(const PackageSignature& signature);
