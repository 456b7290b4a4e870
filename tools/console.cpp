#include "tools/console.h"

#include "platform/utility.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

std::string PlainLines(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n' || text[i] == '\t' ||
                   (static_cast<unsigned char>(text[i]) >= 0x20 && static_cast<unsigned char>(text[i]) != 0x7F)) {
            out += text[i];
        } else {
            out += PrintableText(std::string(1, text[i]));  // an escape sequence shown as its code
        }
    }
    return out;
}

void TakeLines(const std::string& text, std::string& pending, void (*line)(const std::string&, void*), void* context)
{
    pending += text;
    std::size_t start = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i] != '\r' && pending[i] != '\n')
            continue;
        if (pending[i] == '\r' && i + 1 == pending.size())
            break;  // a "\n" may follow in the next text
        line(pending.substr(start, i - start), context);
        if (pending[i] == '\r' && pending[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    pending.erase(0, start);
}

bool IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

std::string ProgressBar(int value, int maximum, int width)
{
    int filled = maximum > 0 ? std::clamp(value * width / maximum, 0, width) : 0;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '.') +
           "]";
}

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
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

}  // namespace

std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x80 && Utf8Length(text, i) == 0)) {
            // A control character, or a byte that is not UTF-8, read as Latin-1.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            out.append(text, i, length);
            i += length - 1;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonArray(const std::vector<std::string>& elements, bool quote)
{
    std::string out = "[";
    for (const std::string& element : elements)
        out += (out.size() > 1 ? "," : "") + (quote ? Json(element) : element);
    return out + "]";
}
