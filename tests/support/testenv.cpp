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
        std::size_t separator = line.find(" : ");
        messages.push_back(separator == std::string::npos ? line : line.substr(separator + 3));
    }
    return messages;
}

void RemoveLog()
{
    std::filesystem::remove(TestDataFolder() + "/logfile.txt");
}
