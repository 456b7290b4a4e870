#include "fuzz/fuzzdata.h"

#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

const std::string& FUZZ_DataHome()
{
    static std::string sHome;
    if (!sHome.empty())
        return sHome;
    sHome = (fs::temp_directory_path() / ("tarvik-fuzz-" + std::to_string(getpid()))).string();
    fs::create_directories(sHome + "/Tarvik/logfile.txt");  // a folder: log entries are dropped
    setenv("XDG_DATA_HOME", sHome.c_str(), 1);
    setenv("TARVIK_TRUSTED_KEYS_DIR", (sHome + "/system-keys").c_str(), 1);
    std::snprintf(gacAppDataPath.data(), gacAppDataPath.size(), "%s/Tarvik", sHome.c_str());
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(sHome, ignored);
    });
    return sHome;
}
