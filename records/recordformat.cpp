/*
 * Turns run records into CSV text and converts times between seconds, the records' UTC form, file
 * names and what a query may say. Header and rows walk the same kRunFields table with the same
 * test, so their columns stay in step, and each cell of a row passes through
 * RECORDS_AppendCsvCell. Every time written comes from RECORDS_Utc, so a query's bounds have the
 * same form as the records' times. Nothing is kept between calls.
 */
#include "records/recordformat.h"

#include "platform/utility.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

void RECORDS_AppendCsvCell(std::string& csv, const std::string& text, char end)
{
    // The length 6 leaves the literal's terminating null out of the search, so a cell that starts
    // with a null byte is no formula.
    const bool formula = !text.empty() && std::memchr("=+-@\t\r", text[0], 6) != nullptr;
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos;
    if (quoted)
        csv += '"';
    // Comes after the opening quote, so that the mark is part of the cell: =1,2 becomes "'=1,2".
    if (formula)
        csv += '\'';
    // What a terminal acts on, but for a line end or a tab, is shown as its code ("\x1B",
    // "\u{202E}"): a CSV printed on a terminal moves, clears or turns around nothing.
    std::string cell;
    std::size_t start = 0;
    // Runs one step past the end so that the last stretch is added like the others; line ends and
    // tabs are copied as they are.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\r' || text[i] == '\n' || text[i] == '\t') {
            cell += PrintableText(text.substr(start, i - start));
            if (i < text.size())
                cell += text[i];
            start = i + 1;
        }
    for (char c : cell)
        csv.append(c == '"' ? 2 : 1, c);
    if (quoted)
        csv += '"';
    csv += end;
}

std::string RECORDS_Utc(std::time_t seconds, int milliseconds)
{
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
    return text;
}

std::time_t RECORDS_TimeOf(const std::string& utc)
{
    std::tm parts {};
    // 19 characters reach through the seconds; what follows them, such as .000Z, is not read.
    if (utc.size() < 19 || std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                                       &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return -1;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return ::timegm(&parts);
}

std::string RECORDS_UtcNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return RECORDS_Utc(std::chrono::system_clock::to_time_t(now), static_cast<int>(milliseconds));
}

std::string RECORDS_FileTimeNow()
{
    std::string text;
    // The first 19 characters stop before the milliseconds: 2026-12-31T12:00:00 becomes
    // 20261231T120000.
    for (char c : RECORDS_UtcNow().substr(0, 19))
        if (c != '-' && c != ':')
            text += c;
    return text + "Z";
}

std::string RECORDS_ItemsText(const RunRecord& run)
{
    std::string text;
    for (const ItemRecord& item : run.items) {
        char duration[32];
        std::snprintf(duration, sizeof duration, " (%.2f s)", static_cast<double>(item.durationMs) / 1000);
        if (!text.empty())
            text += "; ";
        text += std::to_string(item.position);
        text += ' ';
        text += item.kind;
        for (const std::string* part : {&item.name, &item.version})
            if (!part->empty())
                (text += ' ') += *part;
        (text += ": ") += item.status;
        text += duration;
    }
    return text;
}

std::string RECORDS_CsvHeader()
{
    std::string csv;
    for (const RunField& field : kRunFields)
        if (field.jsonName)
            csv += std::string(field.column) + ",";
    return csv + "items\r\n";
}

std::string RECORDS_CsvRows(const std::vector<RunRecord>& runs)
{
    std::string csv;
    for (const RunRecord& run : runs) {
        for (const RunField& field : kRunFields)
            if (field.jsonName)
                RECORDS_AppendCsvCell(csv, RunFieldText(run, field), ',');
        RECORDS_AppendCsvCell(csv, RECORDS_ItemsText(run), '\r');
        csv += '\n';
    }
    return csv;
}

std::string RECORDS_Csv(const std::vector<RunRecord>& runs)
{
    return RECORDS_CsvHeader() + RECORDS_CsvRows(runs);
}

bool RECORDS_ParseTime(const std::string& text, bool endOfDay, std::string* utc)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    unsigned long amount = 0;
    char unit = 0;
    int used = 0;  // characters read
    // %n does not count towards the 2, and used must equal the length, so 7dx falls through and is
    // refused below. The first character must be a digit because %lu would also take leading
    // spaces or a sign.
    if (std::sscanf(text.c_str(), "%lu%c%n", &amount, &unit, &used) == 2 && used == static_cast<int>(text.size()) &&
        (unit == 'd' || unit == 'h') && amount <= 100000 && text[0] >= '0' && text[0] <= '9') {
        *utc = RECORDS_Utc(now - static_cast<std::time_t>(amount) * (unit == 'd' ? 86400 : 3600));
        return true;
    }
    std::string clock = text;
    if (!clock.empty() && clock.back() == 'Z')
        clock.pop_back();
    // The shapes taken: a date, then optionally hours and minutes, then optionally seconds.
    const std::string shape = "####-##-##T##:##:##";
    // These lengths end on a whole part: 10 is the date, 16 adds hours and minutes, 19 the
    // seconds. The check also keeps shape[i] below in range.
    if (clock.size() != 10 && clock.size() != 16 && clock.size() != 19)
        return false;
    for (std::size_t i = 0; i < clock.size(); ++i)
        if (shape[i] == '#' ? (clock[i] < '0' || clock[i] > '9') : clock[i] != shape[i])
            return false;
    // A part beyond the end of a shorter text counts as 0, so a date alone means midnight.
    auto number = [&](std::size_t at, std::size_t digits) { return at < clock.size() ? std::stoi(clock.substr(at, digits)) : 0; };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const bool dateOnly = clock.size() == 10;
    std::tm when {};
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    // The end of a day is the next midnight: 2026-12-31 gives day 32, which timegm carries to
    // 2027-01-01T00:00:00.
    when.tm_mday = day + (dateOnly && endOfDay ? 1 : 0);
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    const std::time_t seconds = ::timegm(&when);
    // A day that the month does not have (31 April) is refused, not carried into the next month.
    std::tm check {};
    // The added day is taken off again before the comparison: 30 April as an end has become 1 May,
    // and must be checked as 30 April.
    const std::time_t asGiven = seconds - (dateOnly && endOfDay ? 86400 : 0);
    ::gmtime_r(&asGiven, &check);
    if (check.tm_mday != day || check.tm_mon != month - 1)
        return false;
    *utc = RECORDS_Utc(seconds);
    return true;
}
