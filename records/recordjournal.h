// The records that the station's database could not take yet, kept in a small journal file beside
// it (records-pending.journal in the data folder), one run's latest record a line, so that a
// locked, full or spoilt database loses nothing: whoever next opens the database for writing
// writes them into it and empties the journal. Appends are one write each (several programs may
// append at once); the file is outside input when read back, every line checked.
#pragma once

#include "records/runrecord.h"

#include <string>
#include <vector>

constexpr const char* kRecordsJournalFileName = "records-pending.journal";
constexpr std::size_t kRecordsJournalMaxBytes = 8 * 1024 * 1024;

// One record as a journal line (without its line end), and back: false for a line that is none.
std::string RECORDJOURNAL_Line(const RunRecord& record);
bool RECORDJOURNAL_Parse(const std::string& line, RunRecord* record);

// Appends the record to the journal at path: 0, or -1 with why.
int RECORDJOURNAL_Append(const std::string& path, const RunRecord& record, std::string* why);
// The journal's records, the latest of each run, in the order their runs first appear; a missing
// journal holds none. Lines that are no record are skipped (counted in skipped).
std::vector<RunRecord> RECORDJOURNAL_Read(const std::string& path, int* skipped);
