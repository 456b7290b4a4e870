/*
 * Writes the log entries and holds back messages that repeat too often. LogPrintf formats an
 * entry, closes the repeat window if its time is up, then either counts the message or passes it
 * to Append, which tells the watcher and adds the stamped line to the file. The counts, the
 * window's start, the prefix and the watchers are globals of this module, used without a lock.
 */
#include "process/applog.h"

#include "platform/utility.h"
#include "process/process.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include <locale.h>
#include <sys/stat.h>

namespace {

constexpr const char* kLogFileName = "/logfile.txt";
constexpr const char* kStampFormat = "> %x %X : ";
constexpr const char* kRotatedNameFormat = "/logfile_%d%m%y_%H%M%S.txt";
constexpr std::size_t kStampBufferSize = 255;

// The stamp reads the same whatever locale the user runs in.
std::string FormatLocalTime(const char* format)
{
    // Made once, at the first call, and kept for the life of the program.
    static locale_t sCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char buffer[kStampBufferSize];
    std::size_t length = strftime_l(buffer, sizeof buffer, format, &local, sCLocale);
    return std::string(buffer, length);
}

}  // namespace

namespace {

// How often each message was written, and then counted, in the current window.
struct Repeats {
    int written = 0;
    int counted = 0;
};
constexpr std::size_t kTrackedMessages = 1024;  // beyond that, a window's new messages are written
std::map<std::string, Repeats> gRepeats;
double gdWindowStart = 0;
bool gbLossReported = false;
std::string gsLinePrefix;
void (*gWatcher)(const std::string&) = nullptr;
void (*gLossWatcher)(const std::string&) = nullptr;

void Append(const std::string& message)
{
    // The watcher comes before the write, so it sees an entry even when the file cannot take it.
    if (gWatcher)
        gWatcher(message);
    const std::string path = std::string(GetLocalAppDataPath()) + kLogFileName;
    std::string why;
    if (AppendToFile(path.c_str(), FormatLocalTime(kStampFormat) + gsLinePrefix + message + "\r\n", &why) != 0 &&
        !gbLossReported) {
        // Set before the loss watcher runs and never cleared, so a watcher that logs something
        // itself does not set off a second report.
        gbLossReported = true;
        std::fprintf(stderr, "The log %s cannot be written (%s); its entries are lost.\n", path.c_str(), why.c_str());
        if (gLossWatcher)
            gLossWatcher(path + " (" + why + ")");
    }
}

// A message that came 25 times was written 20 times and now adds "... repeated 5 times". The
// summaries go straight to Append, since LogPrintf would count them in the very map being walked.
void WriteRepeats()
{
    for (const auto& [message, repeats] : gRepeats)
        if (repeats.counted > 0)
            Append(message + " ... repeated " + std::to_string(repeats.counted) + " times");
    gRepeats.clear();
    gdWindowStart = Timer();
}

// No timer closes a window: its summaries wait for the next entry or for APPLOG_WriteRepeats, and
// carry the time of that moment.
void EndWindowIfDue()
{
    if (Timer() - gdWindowStart >= kLogRepeatWindowSeconds)
        WriteRepeats();
}

}  // namespace

int LogPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = VFormat(format, args);
    va_end(args);

    // Must come before the lookup, because closing the window clears the map and would leave the
    // iterator dangling.
    EndWindowIfDue();
    auto it = gRepeats.find(message);
    // With 1024 messages tracked, a new one gets no entry: it is written each time and never
    // counted.
    if (it == gRepeats.end() && gRepeats.size() < kTrackedMessages)
        it = gRepeats.emplace(message, Repeats {}).first;
    if (it != gRepeats.end() && it->second.written >= kLogRepeatsWritten) {
        ++it->second.counted;
        return 0;
    }
    if (it != gRepeats.end())
        ++it->second.written;
    Append(message);
    return 0;
}

void APPLOG_WriteRepeats()
{
    WriteRepeats();
}

void APPLOG_SetLossWatcher(void (*watcher)(const std::string& why))
{
    gLossWatcher = watcher;
}

void APPLOG_SetLinePrefix(const char* prefix)
{
    // A std::string must not be assigned a null pointer, so null means no prefix.
    gsLinePrefix = prefix ? prefix : "";
}

void APPLOG_SetWatcher(void (*watcher)(const std::string& message))
{
    gWatcher = watcher;
}

void APPLOG_CheckFileSize()
{
    std::string path = std::string(GetLocalAppDataPath()) + kLogFileName;
    // Only the log itself is moved aside, never what a link in its place points to.
    struct stat status {};
    // A log of exactly 1048576 bytes stays; one byte more and it is moved.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= kLogRotateAboveBytes)
        return;
    std::string rotated = std::string(GetLocalAppDataPath()) + FormatLocalTime(kRotatedNameFormat);
    // Never replace an earlier rotated log: on failure the log keeps its name.
    RenameWithoutReplacing(path.c_str(), rotated.c_str());
}
