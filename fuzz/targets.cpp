// libFuzzer entry points for what the program reads from outside, one binary per reader (chosen by
// FUZZ_TARGET when compiling): the package readers, the frame receiver and the bootloader dialogue
// behind a line fed by the input, and the archive extraction. The data folder is a temporary one
// whose log cannot be written, so that the log does not grow while the fuzzer runs.
#include "app/comport.h"
#include "app/startup.h"
#include "fuzz/fuzzline.h"
#include "link/serialcmds.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/languagefile.h"
#include "package/updatelist.h"
#include "package/vpath.h"
#include "platform/helpers.h"
#include "platform/rs232.h"
#include "procedures/firmwareupdate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFuzzPort = 1;
constexpr int kMaxReceivePasses = 100000;

std::string gsHome;

void SetUpDataFolder()
{
    if (!gsHome.empty())
        return;
    gsHome = (fs::temp_directory_path() / ("tarvik-fuzz-" + std::to_string(getpid()))).string();
    fs::create_directories(gsHome + "/Tarvik/logfile.txt");  // a folder: log entries are dropped
    setenv("XDG_DATA_HOME", gsHome.c_str(), 1);
    InitLocalAppDataPath();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(gsHome, ignored);
    });
}

#if FUZZ_TARGET == 1
FirmwareImage gsFuzzImage;
#endif

#if FUZZ_TARGET == 8
// Nothing may appear outside the extraction folder, and inside it at most the one plain file.
void CheckExtraction(const fs::path& folder, const fs::path& out)
{
    for (const auto& entry : fs::directory_iterator(gsHome))
        if (entry.path().filename() != "Tarvik" && entry.path() != folder)
            std::abort();
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != folder / "in.zip" && entry.path() != out)
            std::abort();
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().filename() != "A.dat" || entry.is_symlink() || !entry.is_regular_file())
            std::abort();
}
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
#elif FUZZ_TARGET == 6
    // The gauge's frames, one reception after another, with an acknowledgement awaited.
    FUZZLINE_Install(data, size, false);
    giPortNumber = kFuzzPort;
    SERIALCMDS_ResetLastCommand();
    SERIALCMDS_SetCommandTrigger(CMD_ACK);
    for (int pass = 0; pass < kMaxReceivePasses; ++pass) {
        SERIALCMDS_CheckForRxData();
        SERIALCMDS_GetCommandTriggered();
        if (FUZZLINE_AllArrived() && GetInQLen(kFuzzPort) < kFrameHeaderBytes)
            break;
    }
    FUZZLINE_Remove();
#elif FUZZ_TARGET == 7
    // The bootloader's lines and answers to a firmware of three blocks, a chunk for each write.
    FUZZLINE_Install(data, size, true);
    gsFirmwareImage.iByteSize = 2 * kFirmwareBlockBytes + 1;
    FIRMWAREUPDATE_UpdateGauge(kFuzzPort);
    FUZZLINE_Remove();
#elif FUZZ_TARGET == 8
    const fs::path folder = fs::path(gsHome) / "archive";
    const fs::path out = folder / "out";
    fs::remove_all(folder);
    fs::create_directories(out);
    std::ofstream(folder / "in.zip", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                             static_cast<std::streamsize>(size));
    FILECOMPUTILS_UnzipFileTo((folder / "in.zip").c_str(), out.c_str(), "A.dat");
    CheckExtraction(folder, out);
#endif
    return 0;
}
