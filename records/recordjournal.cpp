#include "records/recordjournal.h"

#include "platform/utility.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The line's kind and form: "run3" lines carry every field of a run; the forms of older programs
// carry the first fields only, the later ones left empty: "run1" before the operator and the lot,
// "run2" before the reason's code.
constexpr const char* kRunMark = "run3";
struct RunForm {
    const char* mark;
    std::size_t fields;
};
constexpr RunForm kRunForms[] = {{"run1", 25}, {"run2", 27}, {kRunMark, std::size(kRunFields)}};
constexpr std::size_t kItemFields = 6;
constexpr std::size_t kItemsMax = 1000;  // a package holds at most 1,000 records

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool Unescaped(const std::string& text, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
            *out += '\\';
            break;
        case 't':
            *out += '\t';
            break;
        case 'n':
            *out += '\n';
            break;
        case 'r':
            *out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

bool Number(const std::string& text, long long* number)
{
    if (text.empty() || text.size() > 20)
        return false;
    char* end = nullptr;
    errno = 0;
    *number = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string RECORDJOURNAL_Line(const RunRecord& record)
{
    std::string line = kRunMark;
    for (const RunField& field : kRunFields)
        line += "\t" + Escaped(RunFieldText(record, field));
    for (const ItemRecord& item : record.items)
        line += "\t" + std::to_string(item.position) + "\t" + Escaped(item.kind) + "\t" + Escaped(item.version) + "\t" +
                Escaped(item.name) + "\t" + Escaped(item.status) + "\t" + std::to_string(item.durationMs);
    return line;
}

bool RECORDJOURNAL_Parse(const std::string& line, RunRecord* record)
{
    const std::vector<std::string> fields = Fields(line);
    std::size_t runFields = 0;
    for (const RunForm& form : kRunForms)
        if (!fields.empty() && fields[0] == form.mark)
            runFields = form.fields;
    if (runFields == 0 || fields.size() < 1 + runFields || (fields.size() - 1 - runFields) % kItemFields != 0 ||
        (fields.size() - 1 - runFields) / kItemFields > kItemsMax)
        return false;
    RunRecord run;
    std::size_t at = 1;
    for (std::size_t i = 0; i < runFields; ++i) {
        const RunField& field = kRunFields[i];
        std::string text;
        if (!Unescaped(fields[at++], &text))
            return false;
        if (field.text)
            run.*field.text = text;
        else if (!Number(text, &(run.*field.number)))
            return false;
    }
    while (at < fields.size()) {
        ItemRecord item;
        long long position = 0;
        if (!Number(fields[at], &position) || position < 1 || position > static_cast<long long>(kItemsMax) ||
            !Unescaped(fields[at + 1], &item.kind) || !Unescaped(fields[at + 2], &item.version) ||
            !Unescaped(fields[at + 3], &item.name) || !Unescaped(fields[at + 4], &item.status) ||
            !Number(fields[at + 5], &item.durationMs))
            return false;
        item.position = static_cast<int>(position);
        run.items.push_back(std::move(item));
        at += kItemFields;
    }
    if (run.runId.empty())
        return false;
    *record = std::move(run);
    return true;
}

namespace {

// Appenders and the one who takes the journal in honour one lock, on the journal itself: nothing
// appended while the journal is read and emptied can be lost. Held for moments; this is plenty.
constexpr double kJournalLockSeconds = 10.0;
constexpr int kReopens = 32;  // a journal taken in and removed between an open and its lock

bool Say(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

// The lock on an open journal within its time (the wall clock's: the records' writer runs beside
// the run, whatever clock the run keeps): true, or false with why.
bool Lock(int file, std::string* why)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kJournalLockSeconds);
    while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Say(why, std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            return Say(why, "held by another program for " + std::to_string(static_cast<int>(kJournalLockSeconds)) + " s");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether the open file is still the one at path (not taken in and removed meanwhile).
bool StillThere(int file, const std::string& path)
{
    struct stat open {
    }, named {};
    return ::fstat(file, &open) == 0 && open.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
           open.st_dev == named.st_dev;
}

constexpr int kNoJournal = -2;

// The journal at path, open and locked, and still the one at path: its descriptor; kNoJournal
// when there is none (and create is false); -1 with why.
int LockedJournal(const std::string& path, bool create, std::string* why)
{
    for (int tries = 0; tries < kReopens; ++tries) {
        const int file = create ? OpenDataFile(path.c_str(), DataFileMode::Append, why)
                                : ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            return !create && errno == ENOENT ? kNoJournal : (create ? -1 : (Say(why, std::strerror(errno)), -1));
        if (!Lock(file, why)) {
            ::close(file);
            return -1;
        }
        if (StillThere(file, path))
            return file;
        ::close(file);
    }
    Say(why, "the journal kept being taken in and made again");
    return -1;
}

}  // namespace

int RECORDJOURNAL_Append(const std::string& path, const RunRecord& record, std::string* why)
{
    const std::string line = RECORDJOURNAL_Line(record) + "\n";
    const int file = LockedJournal(path, true, why);
    if (file < 0)
        return -1;
    // Kept only once it is on the disk: one write, then synced; a part written is cut off.
    const off_t end = ::lseek(file, 0, SEEK_END);
    const ssize_t written = ::write(file, line.data(), line.size());
    int result = 0;
    if (written != static_cast<ssize_t>(line.size()) || ::fdatasync(file) != 0) {
        Say(why, written < 0 || written == static_cast<ssize_t>(line.size()) ? std::strerror(errno) : "the disk is full");
        if (end >= 0 && ::ftruncate(file, end) != 0) {
            // the fragment stays; a line that does not parse is skipped when read
        }
        result = -1;
    }
    ::close(file);
    return result;
}

namespace {

std::vector<RunRecord> Records(const std::string& text, int* skipped)
{
    std::vector<RunRecord> records;
    for (const std::string& line : SplitLines(text)) {
        RunRecord record;
        if (line.empty())
            continue;
        if (!RECORDJOURNAL_Parse(line, &record)) {
            ++*skipped;
            continue;
        }
        const auto same =
            std::find_if(records.begin(), records.end(), [&](const RunRecord& r) { return r.runId == record.runId; });
        if (same == records.end())
            records.push_back(std::move(record));
        else
            *same = std::move(record);  // a later line is the run's later record
    }
    return records;
}

}  // namespace

std::vector<RunRecord> RECORDJOURNAL_Read(const std::string& path, int* skipped)
{
    std::string text;
    if (ReadDataFile(path.c_str(), kRecordsJournalMaxBytes, &text, nullptr) != 0)
        return {};
    return Records(text, skipped);
}

int RECORDJOURNAL_TakeIn(const std::string& path, const std::function<int(const std::vector<RunRecord>&)>& write,
                         std::string* why)
{
    const int file = LockedJournal(path, false, why);
    if (file == kNoJournal)
        return 0;
    if (file < 0)
        return -1;
    struct stat status {};
    std::string text;
    int result = ::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
                         static_cast<std::size_t>(status.st_size) <= kRecordsJournalMaxBytes
                     ? ReadOpenFile(file, static_cast<std::size_t>(status.st_size), &text, why)
                     : (Say(why, "not a journal of at most " + std::to_string(kRecordsJournalMaxBytes) + " bytes"), -1);
    int skipped = 0;
    if (result == 0)
        result = write(Records(text, &skipped));
    // Removed while still locked: an appender waiting for the lock finds it gone and starts a
    // new journal. An empty one is an appender's, made a moment before its lock: it stays.
    if (result == 0 && !text.empty())
        ::unlink(path.c_str());
    ::close(file);
    return result;
}
