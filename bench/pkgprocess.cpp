// tarvik-pkg as a process against GNU objcopy as a process: `tarvik-pkg list` of the largest
// legal package (a 524,288-byte image as Intel HEX, 97 gain records, 15 V-path records, a probe
// configuration file, a 65,535-byte language file) and `objcopy -I ihex -O binary` of the same
// HEX, each started, run and ended, medians of many runs. `tarvik-pkg --version` shows what
// starting the program costs alone.
#include "bench/benchenv.h"
#include "package/packagebuilder.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kRuns = 101;

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, false);
    const std::vector<PackageRecord> largest = BENCH_LargestPackage();
    const std::string archive = folder + "/Largest.zip";
    if (PACKAGE_WriteZip(archive, largest) != 0)
        return 1;
    const std::string& hex = largest.front().sPayload;
    std::ofstream(folder + "/app.hex", std::ios::binary) << hex;

    const std::vector<double> medians =
        BENCH_MedianRuns({{TARVIK_PKG_PATH, "list", archive},
                          {TARVIK_PKG_PATH, "--version"},
                          {"objcopy", "-I", "ihex", "-O", "binary", folder + "/app.hex", folder + "/app.bin"}},
                         kRuns);
    const double list = medians[0];
    const double start = medians[1];
    const double objcopy = medians[2];
    std::printf("tarvik-pkg list, largest package: %.2f ms (medians of %d runs, the three commands in turn)\n", list * 1000,
                kRuns);
    std::printf("tarvik-pkg --version, start alone: %.2f ms\n", start * 1000);
    if (objcopy > 0)
        std::printf("objcopy -I ihex -O binary, the same HEX: %.2f ms; tarvik-pkg list takes %.2f x its time\n", objcopy * 1000,
                    list / objcopy);
    else
        std::printf("objcopy did not run\n");
    return list > 0 ? 0 : 1;
}
