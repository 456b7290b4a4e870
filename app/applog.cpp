#include "app/applog.h"

#include "app/startup.h"
#include "platform/utility.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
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

// The run of one message in a row.
std::string gsLastMessage;
int giRepeats = 0;          // times the last message came again
int giRepeatsCounted = 0;   // of those, not written
double gdCountSince = 0;
bool gbLossReported = false;

void Append(const std::string& message)
{
    const std::string path = std::string(GetLocalAppDataPath()) + kLogFileName;
    std::string why;
    if (AppendToFile(path.c_str(), FormatLocalTime(kStampFormat) + message + "\r\n", &why) != 0 && !gbLossReported) {
        gbLossReported = true;
        std::fprintf(stderr, "The log %s cannot be written (%s); its entries are lost.\n", path.c_str(), why.c_str());
    }
}

void WriteCount()
{
    if (giRepeatsCounted > 0)
        Append(gsLastMessage + " ... repeated " + std::to_string(giRepeatsCounted) + " times");
    giRepeatsCounted = 0;
}

}  // namespace

int LogPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = VFormat(format, args);
    va_end(args);

    if (message == gsLastMessage) {
        if (++giRepeats > kLogRepeatsWritten) {
            if (giRepeatsCounted++ == 0)
                gdCountSince = Timer();
            if (Timer() - gdCountSince >= kLogRepeatReportSeconds)
                WriteCount();
            return 0;
        }
    } else {
        WriteCount();
        gsLastMessage = message;
        giRepeats = 0;
    }
    Append(message);
    return 0;
}

void APPLOG_CheckFileSize()
{
    std::string path = std::string(GetLocalAppDataPath()) + kLogFileName;
    // Only the log itself is moved aside, never what a link in its place points to.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= kLogRotateAboveBytes)
        return;
    std::string rotated = std::string(GetLocalAppDataPath()) + FormatLocalTime(kRotatedNameFormat);
    // Never replace an earlier rotated log: on failure the log keeps its name.
    RenameWithoutReplacing(path.c_str(), rotated.c_str());
}
