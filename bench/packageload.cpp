// Loading the largest package the format allows: a 524,288-byte firmware image as Intel HEX, 97
// gain records, 15 V-path records, a probe configuration file and a 65,535-byte language file.
// Prints the time UPDATELIST_LoadUpdateFile takes, the peak memory a load adds to the program at
// rest against the data file's size, and the HEX reader's throughput. Then the growth: packages of
// 1, 4, 16 and 64 times the records of a package of tables, a probe file and a language file, their
// load time and peak memory, which should grow in step with the size.
#include "bench/benchenv.h"
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "platform/utility.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

namespace {

constexpr int kRuns = 20;

// The process's resident size now and at its peak since the peak was last reset, in bytes.
long StatusBytes(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kilobytes = 0;
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            kilobytes = std::atol(line + std::strlen(field));
    if (status)
        std::fclose(status);
    return kilobytes * 1024;
}

// The peak memory one load adds to the program at rest: the heap given back and the peak reset
// first (the kernel's clear_refs), then the load, then the peak read.
long LoadPeakBytes(const std::string& archive)
{
    UPDATELIST_ClearListAndFreeMem();
    malloc_trim(0);
    if (std::FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", reset);
        std::fclose(reset);
    }
    const long rest = StatusBytes("VmRSS:");
    UPDATELIST_LoadUpdateFile(archive.c_str());
    return StatusBytes("VmHWM:") - rest;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, false);

    const std::string archive = folder + "/Largest.zip";
    const std::vector<PackageRecord> largest = BENCH_LargestPackage();
    const std::string& hex = largest.front().sPayload;
    if (PACKAGE_WriteZip(archive, largest) != 0)
        return 1;
    const double datBytes = static_cast<double>(PACKAGE_BuildDat(largest).size());

    std::vector<double> loads;
    for (int run = 0; run < kRuns; ++run) {
        double start = Timer();
        int result = UPDATELIST_LoadUpdateFile(archive.c_str());
        loads.push_back(Timer() - start);
        if (result != 0 || UPDATELIST_GetNumItems() != 5) {
            std::fprintf(stderr, "the package did not load (%d)\n", result);
            return 1;
        }
    }

    std::vector<double> parses;
    for (int run = 0; run < kRuns; ++run) {
        double start = Timer();
        if (ReadIntelHexFile(hex.data(), static_cast<int>(hex.size()), &gsFirmwareImage) != 0)
            return 1;
        parses.push_back(Timer() - start);
    }
    double parse = BENCH_Median(parses);
    const double peak = static_cast<double>(LoadPeakBytes(archive));
    std::printf("UPDATELIST_LoadUpdateFile, largest package: median %.2f ms (min %.2f ms, %d runs)\n", BENCH_Median(loads) * 1000,
                *std::min_element(loads.begin(), loads.end()) * 1000, kRuns);
    std::printf("peak memory of a load above the program at rest: %.2f MB, %.2f x the %.2f MB data file\n", peak / 1e6,
                peak / datBytes, datBytes / 1e6);
    std::printf("ReadIntelHexFile: %.0f MB/s of HEX text (%.2f MB in %.2f ms, median of %d)\n", hex.size() / parse / 1e6,
                hex.size() / 1e6, parse * 1000, kRuns);

    // Growth: the tables, the probe file and the language file again and again.
    const std::vector<PackageRecord> unit(largest.begin() + 1, largest.end());
    std::printf("growth:  times  records  data file   load (median)  per MB     peak above rest  x data file\n");
    for (int times : {1, 4, 16, 64}) {
        std::vector<PackageRecord> records;
        for (int i = 0; i < times; ++i)
            records.insert(records.end(), unit.begin(), unit.end());
        const std::string grown = folder + "/Grown.zip";
        if (PACKAGE_WriteZip(grown, records) != 0)
            return 1;
        const double bytes = static_cast<double>(PACKAGE_BuildDat(records).size());
        records.clear();
        std::vector<double> growthLoads;
        for (int run = 0; run < 5; ++run) {
            const double start = Timer();
            if (UPDATELIST_LoadUpdateFile(grown.c_str()) != 0 || UPDATELIST_GetNumItems() != 4 * times)
                return 1;
            growthLoads.push_back(Timer() - start);
        }
        const double grownPeak = static_cast<double>(LoadPeakBytes(grown));
        const double load = BENCH_Median(growthLoads);
        std::printf("        %5d  %7d  %7.2f MB  %9.2f ms  %6.2f ms  %11.2f MB  %10.2f\n", times, 4 * times, bytes / 1e6,
                    load * 1000, load * 1000 / (bytes / 1e6), grownPeak / 1e6, grownPeak / bytes);
    }
    UPDATELIST_ClearListAndFreeMem();
    return 0;
}
