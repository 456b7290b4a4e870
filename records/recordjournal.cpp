#include "records/recordjournal.h"

#include "platform/utility.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kRunMark = "run1";  // the line's kind and form, so that a later form can differ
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
    const std::size_t runFields = std::size(kRunFields);
    if (fields.empty() || fields[0] != kRunMark || fields.size() < 1 + runFields ||
        (fields.size() - 1 - runFields) % kItemFields != 0 || (fields.size() - 1 - runFields) / kItemFields > kItemsMax)
        return false;
    RunRecord run;
    std::size_t at = 1;
    for (const RunField& field : kRunFields) {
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

int RECORDJOURNAL_Append(const std::string& path, const RunRecord& record, std::string* why)
{
    return AppendToFile(path.c_str(), RECORDJOURNAL_Line(record) + "\n", why);
}

std::vector<RunRecord> RECORDJOURNAL_Read(const std::string& path, int* skipped)
{
    std::vector<RunRecord> records;
    std::string text;
    if (ReadDataFile(path.c_str(), kRecordsJournalMaxBytes, &text, nullptr) != 0)
        return records;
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
