// The records that the station's database could not take yet, kept in a small journal file beside
// it (records-pending.journal in the data folder), one run's latest record a line, so that a
// locked, full or spoilt database loses nothing: whoever next opens the database for writing
// writes them into it and removes the journal. Appends are one write each, synced (a run is said
// kept only once it is on the disk); appenders and the one who takes the journal in honour one
// lock on the file, so that nothing appended meanwhile is lost. The file is outside input when
// read back, every line checked.
#pragma once

#include "records/runrecord.h"

#include <functional>
#include <string>
#include <vector>

constexpr const char* kRecordsJournalFileName = "records-pending.journal";
constexpr std::size_t kRecordsJournalMaxBytes = 8 * 1024 * 1024;

// One record as a journal line (without its line end), and back: false for a line that is none.
std::string RECORDJOURNAL_Line(const RunRecord& record);
bool RECORDJOURNAL_Parse(const std::string& line, RunRecord* record);

// Appends the record to the journal at path: 0 once it is on the disk, or -1 with why.
int RECORDJOURNAL_Append(const std::string& path, const RunRecord& record, std::string* why);
// Takes the journal in under its lock: write gets its records (as RECORDJOURNAL_Read gives them)
// and, when it returns 0, the journal is removed before anyone may append again. 0 (also for no
// journal), write's result, or -1 with why.
int RECORDJOURNAL_TakeIn(const std::string& path, const std::function<int(const std::vector<RunRecord>&)>& write,
                         std::string* why);
// The journal's records, the latest of each run, in the order their runs first appear; a missing
// journal holds none. Lines that are no record are skipped (counted in skipped).
std::vector<RunRecord> RECORDJOURNAL_Read(const std::string& path, int* skipped);
