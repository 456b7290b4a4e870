// Fuzz target: the archive extraction into a folder of its own: nothing may appear outside it,
// and inside it at most the one plain file.
#include "fuzz/fuzzdata.h"
#include "platform/helpers.h"

#include <cstddef>
#include <cstdint>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Any breach aborts, which the fuzzer reports as a finding. The checks go from the data home down
// to the output folder.
void CheckExtraction(const fs::path& folder, const fs::path& out)
{
    for (const auto& entry : fs::directory_iterator(FUZZ_DataHome()))
        if (entry.path().filename() != "Tarvik" && entry.path() != folder)
            std::abort();
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != folder / "in.zip" && entry.path() != out)
            std::abort();
    // The link test is needed because is_regular_file follows links: a link named A.dat to a plain
    // file would pass without it.
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().filename() != "A.dat" || entry.is_symlink() || !entry.is_regular_file())
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FUZZ_DataHome();
    const fs::path folder = fs::path(FUZZ_DataHome()) / "archive";
    const fs::path out = folder / "out";
    // What an earlier input left would otherwise be blamed on this one.
    fs::remove_all(folder);
    fs::create_directories(out);
    // The unnamed stream closes at the end of this statement, so the archive is complete on disk
    // before it is opened below.
    std::ofstream(folder / "in.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FILECOMPUTILS_UnzipFileTo((folder / "in.zip").c_str(), out.c_str(), "A.dat");
    CheckExtraction(folder, out);
    return 0;
}
