// What every test program shares: a fresh per-user data folder (XDG_DATA_HOME points into a new
// temporary folder, and the program's data folder path is set up in it), the run-time started
// offscreen, and small readers for the files the program writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

// XDG_DATA_HOME of this test program; the program's data folder is this plus "/Tarvik".
const std::string& TestDataHome();
std::string TestDataFolder();

std::string ReadWholeFile(const std::string& path);
// Whether text has the shape: '#' stands for a digit, '*' for any run of characters but line
// ends, every other character for itself.
bool Shaped(const std::string& text, const std::string& shape);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// The log's lines without their stamps ("> date time : " cut off) and line ends.
std::vector<std::string> LogMessages();
void RemoveLog();

// An environment variable set for the length of a scope (for this program and the programs it
// starts), and as it was before after it (unset, if it was).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* mName;
    std::optional<std::string> mBefore;
};
