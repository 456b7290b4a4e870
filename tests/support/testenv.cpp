/*
 * Gives the tests one temporary data home per process, reads and writes whole files in it, and
 * matches text against simple shapes. The folder is made at the first call of TestDataHome, and
 * the other paths are built on it.
 */
#include "tests/support/testenv.h"

#include "app/startup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

const std::string& TestDataHome()
{
    static const std::string home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-test-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so pattern holds the real name
        // afterwards.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    return home;
}

std::string TestDataFolder()
{
    return TestDataHome() + "/Tarvik";
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::vector<std::string> LogMessages()
{
    std::vector<std::string> messages;
    std::istringstream log(ReadWholeFile(TestDataFolder() + "/logfile.txt"));
    std::string line;
    while (std::getline(log, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first separator is cut at: "> 01/02/24 10:11:12 : a : b" gives "a : b". A line
        // without one is kept whole.
        std::size_t separator = line.find(" : ");
        messages.push_back(separator == std::string::npos ? line : line.substr(separator + 3));
    }
    return messages;
}

void RemoveLog()
{
    std::filesystem::remove(TestDataFolder() + "/logfile.txt");
}

bool Shaped(const std::string& text, const std::string& shape)
{
    std::size_t t = 0;
    for (std::size_t s = 0; s < shape.size(); ++s) {
        if (shape[s] == '*') {
            // Tries the longest run first, down to the empty one at rest == t; written as rest + 1
            // > t, the test also ends the loop when t is 0 and rest wraps. "3*50%" matches "3.50%"
            // with "." as the run.
            for (std::size_t rest = text.size(); rest + 1 > t; --rest)
                if (text.substr(t, rest - t).find_first_of("\r\n") == std::string::npos &&
                    Shaped(text.substr(rest), shape.substr(s + 1)))
                    return true;
            return false;
        }
        if (t >= text.size())
            return false;
        const bool digit = text[t] >= '0' && text[t] <= '9';
        if (shape[s] == '#' ? !digit : shape[s] != text[t])
            return false;
        ++t;
    }
    return t == text.size();
}

// Only the pointer to the name is kept, so the name must outlive the object. A variable set to
// empty counts as set and is restored as empty.
ScopedVariable::ScopedVariable(const char* name, const char* value) : mName(name)
{
    if (const char* before = std::getenv(name))
        mBefore = before;
    ::setenv(name, value, 1);
}

ScopedVariable::~ScopedVariable()
{
    if (mBefore)
        ::setenv(mName, mBefore->c_str(), 1);
    else
        ::unsetenv(mName);
}
