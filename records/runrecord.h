// The record of one update run, as the records store keeps it: who ran what on which gauge, when,
// and how it ended. Times are UTC in ISO 8601 with milliseconds; an empty text is unknown.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The outcomes of a run. A run is "running" from its start until its end is written; one that
// never got its end (the program was killed, the machine lost power) is "interrupted".
constexpr const char* kOutcomeRunning = "running";
constexpr const char* kOutcomePassed = "passed";
constexpr const char* kOutcomeFailed = "failed";
constexpr const char* kOutcomeAborted = "aborted";
constexpr const char* kOutcomeInterrupted = "interrupted";
constexpr const char* const kOutcomes[] = {kOutcomeRunning, kOutcomePassed, kOutcomeFailed, kOutcomeAborted, kOutcomeInterrupted};

// A gauge's identifier is a label the operator gives: printable, and short enough for a table.
constexpr std::size_t kGaugeIdMaxChars = 64;

struct ItemRecord {
    int position = 0;  // in the package, from 1
    std::string kind;
    std::string version;
    std::string name;
    std::string status;  // the item's final status text
    long long durationMs = 0;
};

struct RunRecord {
    std::string runId;  // a random UUID
    std::string startedUtc;
    std::string endedUtc;
    std::string station;  // the host name
    std::string user;     // the operating-system user
    std::string program;  // "window" or "runner"
    std::string programVersion;
    long long portNumber = 0;
    std::string devicePath;
    std::string adapterSerial;
    std::string packageFile;  // its name, without the folder
    long long packageBytes = 0;
    std::string packageSha256;
    std::string packageKeyId;    // of a verified signature
    std::string signatureState;  // verified, unsigned or unchecked
    std::string keyFingerprint;  // SHA-256 of the verifying key
    long long signatureCounter = 0;
    std::string dataSha256;  // of the data file's bytes verified at load
    std::string gaugeId;     // as the operator gave it
    std::string operatorId;  // who ran it, as given (a badge scanned, a name typed)
    std::string lot;         // the work order or lot it was run for
    std::string outcome = kOutcomeRunning;
    std::string reason;  // of a run that did not pass, in words
    std::string code;    // the reason's stable code ("gauge-gone", "signal"); empty for a pass
    long long firmwareBlocks = 0;
    long long firmwareResends = 0;
    long long processId = 0;  // the program that ran it, on its station
    long long processStart = 0;
    std::vector<ItemRecord> items;
};

// A run's fields in the order of the runs table: the column's name (also the CSV header's), the
// name JSON gives it (none: kept in the database alone), and the member that holds it.
struct RunField {
    const char* column;
    const char* jsonName;
    std::string RunRecord::*text;
    long long RunRecord::*number;
};

inline const RunField kRunFields[] = {
    {"run_id", "runId", &RunRecord::runId, nullptr},
    {"started_utc", "started", &RunRecord::startedUtc, nullptr},
    {"ended_utc", "ended", &RunRecord::endedUtc, nullptr},
    {"station", "station", &RunRecord::station, nullptr},
    {"os_user", "user", &RunRecord::user, nullptr},
    {"program", "program", &RunRecord::program, nullptr},
    {"program_version", "programVersion", &RunRecord::programVersion, nullptr},
    {"port_number", "port", nullptr, &RunRecord::portNumber},
    {"device_path", "device", &RunRecord::devicePath, nullptr},
    {"adapter_serial", "adapterSerial", &RunRecord::adapterSerial, nullptr},
    {"package_file", "package", &RunRecord::packageFile, nullptr},
    {"package_bytes", "packageBytes", nullptr, &RunRecord::packageBytes},
    {"package_sha256", "packageSha256", &RunRecord::packageSha256, nullptr},
    {"package_key_id", "keyId", &RunRecord::packageKeyId, nullptr},
    {"gauge_id", "gaugeId", &RunRecord::gaugeId, nullptr},
    {"outcome", "outcome", &RunRecord::outcome, nullptr},
    {"reason", "reason", &RunRecord::reason, nullptr},
    {"firmware_blocks", "firmwareBlocks", nullptr, &RunRecord::firmwareBlocks},
    {"firmware_resends", "firmwareResends", nullptr, &RunRecord::firmwareResends},
    {"process_id", nullptr, nullptr, &RunRecord::processId},
    {"process_start", nullptr, nullptr, &RunRecord::processStart},
    {"signature_state", "signature", &RunRecord::signatureState, nullptr},
    {"key_fingerprint", "keyFingerprint", &RunRecord::keyFingerprint, nullptr},
    {"signature_counter", "signatureCounter", nullptr, &RunRecord::signatureCounter},
    {"data_sha256", "dataSha256", &RunRecord::dataSha256, nullptr},
    {"operator", "operator", &RunRecord::operatorId, nullptr},
    {"lot", "lot", &RunRecord::lot, nullptr},
    {"code", "code", &RunRecord::code, nullptr},
};

// The field's value as a text (a number in decimal).
inline std::string RunFieldText(const RunRecord& run, const RunField& field)
{
    return field.text ? run.*field.text : std::to_string(run.*field.number);
}
