/*
 * Recognises a language file by its byte order mark and first line, and extracts the number and
 * two texts from that line. The file variant reads a bounded head and passes it to the stream
 * variant, which does all the parsing. Small readers share one position that moves forward through
 * the line, so they must be called in field order.
 */
#include "package/languagefile.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
constexpr std::string_view kHeaderWord = "ORV_TEXT_FILE";
// Enough of a file for any header line the fields can hold, with room for long white space.
constexpr std::size_t kHeaderReadBytes = 4096;

// NUL is not a space here, although ReadText ends a run at it. A NUL right after the first text
// therefore makes the read of the second text fail.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void SkipSpace(std::string_view text, std::size_t& at)
{
    while (at < text.size() && IsSpace(text[at]))
        ++at;
}

// A run of non-blank characters, cut to fit a field of capacity characters plus a terminator.
bool ReadText(std::string_view text, std::size_t& at, char* field, std::size_t capacity)
{
    SkipSpace(text, at);
    std::size_t start = at;
    while (at < text.size() && !IsSpace(text[at]) && text[at] != '\0')
        ++at;
    // An absent field is a failure, not an empty text.
    if (at == start)
        return false;
    // Only the copy is cut: the position has already passed the whole run. "ABCDEFGHIJ EN" with
    // capacity 7 stores "ABCDEFG", and the next read starts before "EN", not at "HIJ".
    std::size_t kept = std::min(at - start, capacity);
    std::memcpy(field, text.data() + start, kept);
    field[kept] = '\0';
    return true;
}

// Takes unsigned decimal digits only, so a sign fails. The value is reduced to 16 bits: 65537 is
// stored as 1.
bool ReadNumber(std::string_view text, std::size_t& at, uint16_t* number)
{
    SkipSpace(text, at);
    std::size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<unsigned long>(text[at] - '0');
        ++at;
    }
    *number = static_cast<uint16_t>(value);
    return at > start;
}

}  // namespace

int LANGUAGEFILE_GetFileVersionFromStream(const uint8_t* stream, std::size_t length, LanguageFileVersion* version)
{
    if (version == nullptr)
        return -1;
    *version = LanguageFileVersion {};
    if (stream == nullptr) {
        version->bNoSource = 1;
        return -1;
    }
    if (length < sizeof kByteOrderMark || std::memcmp(stream, kByteOrderMark, sizeof kByteOrderMark) != 0)
        return -1;
    std::string_view text(reinterpret_cast<const char*>(stream) + sizeof kByteOrderMark, length - sizeof kByteOrderMark);
    // Without this cut, SkipSpace would cross the line end and take a missing second text from the
    // following line. With no line end present, the whole text is kept.
    text = text.substr(0, text.find_first_of("\r\n"));  // the header is the first line alone
    if (text.substr(0, kHeaderWord.size()) != kHeaderWord)
        return -1;
    std::size_t at = kHeaderWord.size();
    // Fields collect in a local value, so a header that fails halfway leaves the caller's version
    // zeroed.
    LanguageFileVersion parsed {};
    if (!ReadNumber(text, at, &parsed.usNumber) || !ReadText(text, at, parsed.acFirstText, kLanguageFirstTextChars) ||
        !ReadText(text, at, parsed.acSecondText, kLanguageSecondTextChars))
        return -1;
    *version = parsed;
    version->bHeaderOk = 1;
    return 0;
}

int LANGUAGEFILE_GetFileVersion(const char* path, LanguageFileVersion* version)
{
    if (version == nullptr)
        return -1;
    *version = LanguageFileVersion {};
    // A null path is treated like a file that cannot be opened. bNoSource tells both apart from a
    // file that was read but not recognised.
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        version->bNoSource = 1;
        return -1;
    }
    std::vector<uint8_t> head(kHeaderReadBytes);
    // A short file is normal; only the bytes actually read are passed on to the parser.
    std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    return LANGUAGEFILE_GetFileVersionFromStream(head.data(), got, version);
}
