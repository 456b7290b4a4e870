// libFuzzer entry points for the readers of package input, one binary per reader (chosen by
// FUZZ_TARGET when compiling). The data folder is a temporary one whose log cannot be written,
// so that the log does not grow while the fuzzer runs.
#include "app/startup.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/languagefile.h"
#include "package/updatelist.h"
#include "package/vpath.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

void SetUpDataFolder()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::string home = (std::filesystem::temp_directory_path() / ("tarvik-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(home + "/Tarvik/logfile.txt");  // a folder: log entries are dropped
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    InitLocalAppDataPath();
}

#if FUZZ_TARGET == 1
FirmwareImage gsFuzzImage;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpDataFolder();
#if FUZZ_TARGET == 1
    ReadIntelHexFile(reinterpret_cast<const char*>(data), static_cast<int>(size), &gsFuzzImage);
#elif FUZZ_TARGET == 2
    GAIN_ReadFromStream(data, static_cast<int>(size));
#elif FUZZ_TARGET == 3
    VPATH_ReadFromStream(data, static_cast<int>(size));
#elif FUZZ_TARGET == 4
    LanguageFileVersion version {};
    LANGUAGEFILE_GetFileVersionFromStream(data, size, &version);
#elif FUZZ_TARGET == 5
    UPDATELIST_ReadPackage(data, size);
    UPDATELIST_ClearListAndFreeMem();
#endif
    return 0;
}
