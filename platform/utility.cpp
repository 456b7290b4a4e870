#include "platform/utility.h"

#include <QLoggingCategory>

#include <chrono>
#include <cstdarg>
#include <string>
#include <thread>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTarvikTrace, "tarvik.trace", QtWarningMsg)

double Timer()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Delay(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int MakeDir(const char* path)
{
    if (path == nullptr || *path == '\0')
        return -1;
    return ::mkdir(path, 0777) == 0 ? 0 : -1;
}

int AppendToFile(const char* path, const std::string& bytes)
{
    int file = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    ssize_t written = ::write(file, bytes.data(), bytes.size());
    ::close(file);
    return written == static_cast<ssize_t>(bytes.size()) ? 0 : -1;
}

int RenameWithoutReplacing(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : -1;
}

int LockFile(const char* path)
{
    int handle = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (handle < 0)
        return -1;
    while (::flock(handle, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(handle);
            return -1;
        }
    }
    return handle;
}

void UnlockFile(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

static int giBreakOnLibraryErrors = 1;

int SetBreakOnLibraryErrors(int newValue)
{
    int previous = giBreakOnLibraryErrors;
    giBreakOnLibraryErrors = newValue;
    return previous;
}

int CA_InitActiveXThreadStyleForCurrentThread(int, int)
{
    return 0;
}

std::string VFormat(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void DebugPrintf(const char* format, ...)
{
    if (!lcTarvikTrace().isDebugEnabled())
        return;
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    qCDebug(lcTarvikTrace).noquote() << QString::fromStdString(text);
}
