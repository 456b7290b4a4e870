// The application log: "logfile.txt" in the per-user data folder, one stamped line per entry,
// only ever appended to. Every entry is on disk when LogPrintf returns, written in one piece, so
// several programs may append to the same log without mixing their lines.
#pragma once

#include <cstddef>

constexpr long kLogRotateAboveBytes = 1048576;  // a larger log is moved aside at start-up

constexpr int kLogRepeatsWritten = 3;           // of one message in a row, before the rest are counted
constexpr double kLogRepeatReportSeconds = 5.0;  // a count still growing is written this often

// Appends "> %x %X : " (local time, C locale), the formatted message and "\r\n". Always 0. An entry
// that cannot be written is dropped, and the first such loss is said on stderr. A message repeated
// more than kLogRepeatsWritten times in a row (a noisy line) is written as one entry
// "<message> ... repeated N times" once another message comes, or every kLogRepeatReportSeconds.
int LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// At start-up only: a log larger than kLogRotateAboveBytes is renamed to
// "logfile_%d%m%y_%H%M%S.txt"; an existing file of that name is never overwritten.
void APPLOG_CheckFileSize();
