/*
 * Cleans text for a terminal, cuts incoming text into lines and draws a progress bar. Nothing is
 * kept between calls: a caller that feeds TakeLines piece by piece holds the unfinished line in
 * its own pending string.
 */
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
            // Compared as unsigned, bytes from 0x80 up pass unchanged, so UTF-8 text survives.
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
        // Reading i + 1 stays in range because a "\r" at the very end has already left the loop.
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
    // 5 of 10 at width 20 fills 10; the clamp keeps width - filled from going negative.
    int filled = maximum > 0 ? std::clamp(value * width / maximum, 0, width) : 0;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(width - filled), '.') +
           "]";
}
