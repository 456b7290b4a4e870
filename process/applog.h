// The application log: "logfile.txt" in the per-user data folder, one stamped line per entry,
// only ever appended to. Every entry is on disk when LogPrintf returns, written in one piece, so
// several programs may append to the same log without mixing their lines.
#pragma once

#include <cstddef>
#include <string>

constexpr long kLogRotateAboveBytes = 1048576;  // a larger log is moved aside at start-up

// A noisy line repeats its complaints thousands of times a second: each message is written at most
// kLogRepeatsWritten times in a window of kLogRepeatWindowSeconds, and the window's further
// repetitions are counted and written as "<message> ... repeated N times" when the window ends.
constexpr int kLogRepeatsWritten = 20;
constexpr double kLogRepeatWindowSeconds = 5.0;

// Appends "> %x %X : " (local time, C locale), the formatted message and "\r\n". Always 0. An entry
// that cannot be written is dropped, and the first such loss is said on stderr.
int LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the counted repeats of the window now open ("... repeated N times") and starts a new
// window: at the program's end, before its last line.
void APPLOG_WriteRepeats();

// Called once, with the reason, when the log is first found unwritable (besides stderr), so that
// a window can say it where the operator looks; nullptr: nobody.
void APPLOG_SetLossWatcher(void (*watcher)(const std::string& why));

// Put in front of every message from now on (empty: nothing), so that the lines of several
// programs that share the log say whose they are ("COM4: ").
void APPLOG_SetLinePrefix(const char* prefix);

// Also hands every entry written from now on (the message alone, without stamp or prefix) to
// watcher, for a tool that shows the reasons a load gave; nullptr: nobody.
void APPLOG_SetWatcher(void (*watcher)(const std::string& message));

// At start-up only: a log larger than kLogRotateAboveBytes is renamed to
// "logfile_%d%m%y_%H%M%S.txt"; an existing file of that name is never overwritten.
void APPLOG_CheckFileSize();
