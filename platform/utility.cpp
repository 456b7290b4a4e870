/*
 * Opens, reads, writes, appends to and locks files through POSIX calls, and checks, escapes,
 * splits and formats text. OpenDataFile is the gate for the data files: reading, writing,
 * appending and locking all take their descriptor from it, while ReadSystemSettingsFile opens for
 * itself because it has to follow links. Both readers end in ReadOpenFile, which relies on the
 * size they have checked. Utf8SequenceLength alone decides what is well-formed, and PrintableText
 * and IsUtf8 step through text by its answers. The break setting and the trace sink are
 * process-wide variables.
 */
#include "platform/utility.h"

#include <chrono>
#include <cstdarg>
#include <string>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int MakeDir(const char* path)
{
    if (path == nullptr || *path == '\0')
        return -1;
    // Parent folders are not made, and the umask cuts the mode: 022 leaves 0755.
    return ::mkdir(path, 0777) == 0 ? 0 : -1;
}

namespace {

void Say(std::string* why, std::string text)
{
    // A null why drops the text, so callers report a failure without testing the pointer first.
    if (why)
        *why = std::move(text);
}

std::string OpenError(int error)
{
    switch (error) {
    case ELOOP:
        return "a symbolic link";
    case ENXIO:
        return "not a regular file";  // a FIFO that nobody reads
    // Comes from opens that ask for writing; a folder opened for reading succeeds and is caught by
    // the fstat that follows.
    case EISDIR:
        return "a folder";
    default:
        return std::strerror(error);
    }
}

// With pages of 4096 bytes this is 64 pages; a smaller buffer is left to fault in by itself.
constexpr std::size_t kPrefaultFromBytes = 256 * 1024;

// A large buffer about to be filled: its fresh pages are mapped in one call instead of a fault
// each as they are first written (a few microseconds a page, a third of a millisecond for a
// megabyte). Where the system cannot, they fault in as before.
void PrefaultPages(char* data, std::size_t bytes)
{
    if (bytes < kPrefaultFromBytes)
        return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so only pages wholly inside the buffer are
    // touched. With 4096-byte pages, 300000 bytes at address 5000 give first 8192 and end 303104,
    // which is 72 pages. The mask works because a page size is a power of two.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

}  // namespace

int OpenDataFile(const char* path, DataFileMode mode, std::string* why)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end, and O_CLOEXEC keeps the
    // descriptor, with any lock on it, out of programs started by exec.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    switch (mode) {
    case DataFileMode::Read:
        flags |= O_RDONLY;
        break;
    case DataFileMode::Write:
        // O_TRUNC is left out on purpose: it would empty the file before the checks below have
        // seen what it is.
        flags |= O_WRONLY | O_CREAT;
        break;
    case DataFileMode::Append:
        // With O_APPEND the kernel moves to the end of the file as part of each write, whatever
        // other processes have added since.
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    case DataFileMode::Lock:
        flags |= O_RDWR | O_CREAT;
        break;
    }
    int file = ::open(path, flags, 0644);
    if (file < 0) {
        Say(why, OpenError(errno));
        return -1;
    }
    // The checks look at the open descriptor and not at the path, so they hold for the very file
    // that is used, even if the path is renamed meanwhile.
    struct stat status {};
    const char* refusal = nullptr;
    if (::fstat(file, &status) != 0)
        refusal = "cannot be examined";
    else if (S_ISDIR(status.st_mode))
        refusal = "a folder";
    else if (!S_ISREG(status.st_mode))
        refusal = "not a regular file";
    else if (mode != DataFileMode::Read && status.st_nlink > 1)
        refusal = "linked under another name";
    // Emptied only now: a file of another kind, or one that another name shares, is left alone.
    if (!refusal && mode == DataFileMode::Write && ::ftruncate(file, 0) != 0)
        refusal = std::strerror(errno);
    // From here on a refusal also has to close the descriptor; the caller owns one only when the
    // result is not negative.
    if (refusal) {
        Say(why, refusal);
        ::close(file);
        return -1;
    }
    ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK);
    // The descriptor goes out in blocking mode, since O_NONBLOCK was wanted for the open alone.
    // The caller closes it.
    return file;
}

int ReadDataFile(const char* path, std::size_t maxBytes, std::string* bytes, std::string* why)
{
    int file = OpenDataFile(path, DataFileMode::Read, why);
    if (file < 0)
        return -1;
    struct stat status {};
    int result = 0;
    // Tested before a buffer is made, so maxBytes bounds the memory used; a file of exactly
    // maxBytes is still read.
    if (::fstat(file, &status) != 0 || static_cast<std::size_t>(status.st_size) > maxBytes) {
        Say(why, "larger than " + std::to_string(maxBytes) + " bytes");
        result = -1;
    } else {
        result = ReadOpenFile(file, static_cast<std::size_t>(status.st_size), bytes, why);
    }
    ::close(file);
    return result;
}

int ReadSystemSettingsFile(const char* path, std::size_t maxBytes, std::string* bytes, std::string* why)
{
    // No O_NOFOLLOW here, as the path may be a link. O_NOCTTY keeps a terminal found there from
    // becoming the controlling one.
    const int file = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        // A missing file is an answer of its own and leaves why untouched; a link whose target is
        // gone ends here too.
        if (errno == ENOENT)
            return 1;
        Say(why, OpenError(errno));
        return -1;
    }
    struct stat status {};
    // Stays a failure unless the last branch below, reached when each check has passed, replaces
    // it.
    int result = -1;
    if (::fstat(file, &status) != 0)
        Say(why, "cannot be examined");
    else if (S_ISDIR(status.st_mode))
        Say(why, "a folder, not a file");
    else if (!S_ISREG(status.st_mode))
        Say(why, "not a regular file");
    else if (static_cast<std::size_t>(status.st_size) > maxBytes)
        Say(why, "larger than " + std::to_string(maxBytes) + " bytes");
    else
        result = ReadOpenFile(file, static_cast<std::size_t>(status.st_size), bytes, why);
    ::close(file);
    return result;
}

// Reads from the descriptor's current position and leaves closing it to the caller. After a
// failure bytes has its full size but not its full contents, so it must not be used.
int ReadOpenFile(int file, std::size_t size, std::string* bytes, std::string* why)
{
    // The order matters: reserve obtains the memory, the prefault maps it, and resize then fills
    // it with zeros without moving it, being within the capacity.
    bytes->reserve(size);
    PrefaultPages(bytes->data(), size);
    bytes->resize(size);
    std::size_t done = 0;
    while (done < bytes->size()) {
        // A read may deliver less than asked: of 10 bytes, a first read of 6 leaves done at 6 and
        // the next asks for 4. A size of 0 never enters the loop.
        ssize_t got = ::read(file, bytes->data() + done, bytes->size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the size seen earlier; errno says nothing then, hence
        // the text of its own.
        if (got <= 0) {
            Say(why, got < 0 ? std::strerror(errno) : "shorter than it was");
            return -1;
        }
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

int WriteDataFile(const char* path, const std::string& bytes, std::string* why)
{
    int file = OpenDataFile(path, DataFileMode::Write, why);
    if (file < 0)
        return -1;
    ssize_t written = ::write(file, bytes.data(), bytes.size());
    const bool whole = written == static_cast<ssize_t>(bytes.size());
    if (!whole)
        Say(why, written < 0 ? std::strerror(errno) : "the disk is full");
    // The close stands first in the condition so that it happens even after a short write; its own
    // failure also makes the result -1.
    return (::close(file) == 0 && whole) ? 0 : -1;
}

int AppendToFile(const char* path, const std::string& bytes, std::string* why)
{
    int file = OpenDataFile(path, DataFileMode::Append, why);
    if (file < 0)
        return -1;
    ssize_t written = ::write(file, bytes.data(), bytes.size());
    int result = 0;
    if (written != static_cast<ssize_t>(bytes.size())) {
        Say(why, written < 0 ? std::strerror(errno) : "the disk is full");
        // A fragment would run on into the next entry: it is cut back off.
        if (written > 0) {
            // After the write the position is the end of the fragment. If 300 of 500 bytes went in
            // behind 1000, end is 1300 and the file is cut back to 1000.
            off_t end = ::lseek(file, 0, SEEK_CUR);
            if (end >= written && ::ftruncate(file, end - written) != 0) {
                // the fragment stays; nothing more can be done about it here
            }
        }
        result = -1;
    }
    ::close(file);
    return result;
}

int RenameWithoutReplacing(const char* from, const char* to)
{
    // The kernel tests for the new name and renames in one step, so a file that appears there at
    // the last moment is not overwritten.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : -1;
}

int LockFile(const char* path, double waitSeconds, std::string* why)
{
    int handle = OpenDataFile(path, DataFileMode::Lock, why);
    if (handle < 0)
        return -1;
    const double deadline = Timer() + waitSeconds;
    // The lock is tried before the deadline is looked at, so a waitSeconds of 0 still makes one
    // attempt.
    while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere or an interrupting signal leads to another try; other errors end
        // the wait.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            Say(why, std::strerror(errno));
            ::close(handle);
            return -1;
        }
        if (Timer() >= deadline) {
            Say(why, "held by another program");
            ::close(handle);
            return LOCK_HELD;
        }
        Delay(0.01);
    }
    return handle;
}

void UnlockFile(int handle)
{
    // Closing the descriptor releases the lock. The negative results of LockFile, LOCK_HELD among
    // them, may be passed in and do nothing.
    if (handle >= 0)
        ::close(handle);
}

static int giBreakOnLibraryErrors = 1;

int SetBreakOnLibraryErrors(int newValue)
{
    // The old value is returned so that a caller can put it back, as PROCEDURE_ReopenPort does.
    int previous = giBreakOnLibraryErrors;
    giBreakOnLibraryErrors = newValue;
    return previous;
}

int CA_InitActiveXThreadStyleForCurrentThread(int, int)
{
    return 0;
}

namespace {

// The code point of the well-formed sequence of length bytes at text[at].
char32_t CodePointAt(const std::string& text, std::size_t at, std::size_t length)
{
    // Goes through unsigned char because a plain char may be signed, and a byte such as 0xE2 would
    // then spread its sign over the upper bits.
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        // The masks strip the marker bits: C3 A9 gives 0x03 << 6 | 0x29, which is 0xE9.
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

// A character a terminal acts on, or that turns the text around it: the C0 and C1 controls, DEL,
// and the bidirectional and other invisible format controls.
bool ActedOn(char32_t c)
{
    // Tab, line feed and carriage return lie below 0x20 as well, so escaped text stays on one
    // line.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string PrintableText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        char escaped[16];
        if (length == 0) {  // a byte that is no part of well-formed UTF-8
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escaped;
            // Only one byte is skipped, so a good character right behind is kept: E2 82 41 becomes
            // \xE2\x82A.
            ++i;
            continue;
        }
        const char32_t c = CodePointAt(text, i, length);
        if (!ActedOn(c)) {
            out.append(text, i, length);
        } else {
            std::snprintf(escaped, sizeof escaped, c < 0x80 ? "\\x%02X" : "\\u{%04X}", static_cast<unsigned>(c));
            out += escaped;
        }
        i += length;
    }
    return out;
}

std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // 80 to BF only continue a sequence, C0 and C1 could only begin overlong forms, and F5 upwards
    // would exceed U+10FFFF.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // Must precede the loop, which reads the following bytes without a bounds test.
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = at + 1; i < at + length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // No overlong forms, surrogates or code points beyond U+10FFFF.
    if ((lead == 0xE0 && byte(at + 1) < 0xA0) || (lead == 0xED && byte(at + 1) > 0x9F) || (lead == 0xF0 && byte(at + 1) < 0x90) ||
        (lead == 0xF4 && byte(at + 1) > 0x8F))
        return 0;
    return length;
}

bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool IsPrintableUtf8(const std::string& text)
{
    // An escape is longer than the bytes it replaces, so the texts are equal only when nothing was
    // escaped.
    return PrintableText(text) == text;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    // For "  ab \r" first is 2 and the last kept position 3, so two characters remain. A line feed
    // is not a blank here.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\r\n\nb" gives "a", "" and "b". A final line feed adds no empty line, and empty text gives
    // no lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string VFormat(const char* format, va_list args)
{
    va_list copy;
    // Formatting uses up an argument list, so the measuring pass gets a copy and args stays fresh
    // for the second pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    // The extra byte is for the terminating null, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void VPrintToSink(const TextSink& sink, const char* format, va_list args)
{
    if (sink)
        sink(VFormat(format, args));
}

namespace {

TextSink gTraceSink = nullptr;

}  // namespace

void SetTraceSink(TextSink sink)
{
    // A null sink switches the traces off again, and VPrintToSink then skips the formatting.
    gTraceSink = sink;
}

void DebugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintToSink(gTraceSink, format, args);
    va_end(args);
}
