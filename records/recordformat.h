// The records in the forms people use: a CSV file of runs (RFC 4180, one line a run, its items in
// one column), a run's items in a line, their times, and the times that queries take.
#pragma once

#include "records/runrecord.h"

#include <ctime>
#include <string>
#include <vector>

// The header line and one line per run, each ended by CRLF; a cell that a spreadsheet would read as
// a formula starts with "'".
std::string RECORDS_Csv(const std::vector<RunRecord>& runs);
// The same in parts, for runs read a page at a time.
std::string RECORDS_CsvHeader();
// A cell as RFC 4180 has it, then end (',' or '\r' before the line's '\n'); one that a
// spreadsheet would take for a formula (its first character =, +, -, @, a tab or a carriage
// return) is made text by a leading "'", as OWASP advises.
void RECORDS_AppendCsvCell(std::string& csv, const std::string& text, char end);
std::string RECORDS_CsvRows(const std::vector<RunRecord>& runs);
// "1 Firmware C300 3.02: Sent (41.20 s); 2 Gain Table 1.0: Failed (0.35 s)".
std::string RECORDS_ItemsText(const RunRecord& run);

// A time in the records' form: UTC as ISO 8601 with milliseconds ("2026-12-31T12:00:00.000Z").
std::string RECORDS_Utc(std::time_t seconds, int milliseconds = 0);
std::string RECORDS_UtcNow();
// A time in the records' form as seconds since the epoch (its milliseconds dropped); -1 when the
// text is none.
std::time_t RECORDS_TimeOf(const std::string& utc);
// Now, UTC, as a file name takes it: "20261231T120000Z".
std::string RECORDS_FileTimeNow();

// A time of a query, in the records' form (UTC, ISO 8601 with milliseconds): "2026-12-31",
// "2026-12-31T08:30", "2026-12-31T08:30:15" (a trailing "Z" allowed; all UTC), or a time back
// from now: "12h", "7d". A date alone as the end of a period (endOfDay) takes in that whole day.
// False for anything else.
bool RECORDS_ParseTime(const std::string& text, bool endOfDay, std::string* utc);
