// The record of one update run, as the records store keeps it: who ran what on which gauge, when,
// and how it ended. Times are UTC in ISO 8601 with milliseconds; an empty text is unknown.
#pragma once

#include <string>
#include <vector>

// The outcomes of a run. A run is "running" from its start until its end is written; one that
// never got its end (the program was killed, the machine lost power) is "interrupted".
constexpr const char* kOutcomeRunning = "running";
constexpr const char* kOutcomePassed = "passed";
constexpr const char* kOutcomeFailed = "failed";
constexpr const char* kOutcomeAborted = "aborted";
constexpr const char* kOutcomeInterrupted = "interrupted";
constexpr const char* const kOutcomes[] = {kOutcomeRunning, kOutcomePassed, kOutcomeFailed, kOutcomeAborted,
                                           kOutcomeInterrupted};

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
    int portNumber = 0;
    std::string devicePath;
    std::string adapterSerial;
    std::string packageFile;  // its name, without the folder
    long long packageBytes = 0;
    std::string packageSha256;
    std::string packageKeyId;  // of a verified signature
    std::string gaugeId;       // as the operator gave it
    std::string outcome = kOutcomeRunning;
    std::string reason;  // of a run that did not pass, in words
    int firmwareBlocks = 0;
    int firmwareResends = 0;
    long long processId = 0;  // the program that ran it, on its station
    long long processStart = 0;
    std::vector<ItemRecord> items;
};
