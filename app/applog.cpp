#include "app/applog.h"

#include "app/startup.h"
#include "platform/utility.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include <locale.h>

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

int LogPrintf(const char* format, ...)
{
    std::string path = std::string(GetLocalAppDataPath()) + kLogFileName;

    std::string entry = FormatLocalTime(kStampFormat);
    va_list args;
    va_start(args, format);
    entry += VFormat(format, args);
    va_end(args);
    entry += "\r\n";

    AppendToFile(path.c_str(), entry);  // a lost entry is not reported
    return 0;
}

void APPLOG_CheckFileSize()
{
    std::string path = std::string(GetLocalAppDataPath()) + kLogFileName;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    bool due = false;
    if (std::fseek(file, 0, SEEK_END) == 0)
        due = std::ftell(file) > kLogRotateAboveBytes;
    std::fclose(file);
    if (!due)
        return;
    std::string rotated = std::string(GetLocalAppDataPath()) + FormatLocalTime(kRotatedNameFormat);
    // Never replace an earlier rotated log: on failure the log keeps its name.
    RenameWithoutReplacing(path.c_str(), rotated.c_str());
}
