// Writes the seed inputs of every fuzz target into FOLDER/NAME/, for fuzz/run.sh.
#include "fuzz/seedcorpus.h"

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    for (const char* target : kFuzzTargets) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
        std::filesystem::create_directories(folder);
        int n = 0;
        for (const std::string& seed : FUZZ_SeedInputs(target))
            std::ofstream(folder / ("seed-" + std::to_string(++n)), std::ios::binary) << seed;
    }
    return 0;
}
