// Loading the largest package the format allows: a 524,288-byte firmware image as Intel HEX, 97
// gain records, 15 V-path records, a probe configuration file and a 65,535-byte language file.
// Prints the time UPDATELIST_LoadUpdateFile takes and the HEX reader's throughput.
#include "bench/benchenv.h"
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "platform/utility.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 20;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, false);

    std::string hex = PACKAGE_HexFromImage(PACKAGE_FirmwareImage(kFirmwareImageBytes, 300), kFirmwareStartAddress);
    std::vector<ProbeGainSettings> gain;
    for (int i = 0; i < kGainMaxRecordsPerFrame; ++i)
        gain.push_back(PACKAGE_GainRecord(i, std::string("G") + std::to_string(i)));
    std::vector<ProbeVPathSettings> vpath;
    for (int i = 0; i < kVPathMaxRecordsPerFrame; ++i)
        vpath.push_back(PACKAGE_VPathRecord(i, std::string("V") + std::to_string(i)));
    std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("LARGEST", 9);
    std::string archive = folder + "/Largest.zip";
    if (PACKAGE_WriteZip(archive, {{UPDATE_ITEM_FIRMWARE, "v9.99", hex, {}},
                                   {UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream(gain), {}},
                                   {UPDATE_ITEM_VPATH, "V", PACKAGE_VPathStream(vpath), {}},
                                   {UPDATE_ITEM_PROBE_CONFIG, "P", std::string(pcf.begin(), pcf.end()), {}},
                                   {UPDATE_ITEM_LANGUAGE, "L", PACKAGE_LanguageFile(1, "ENG", "V1", 65535), {}}}) != 0)
        return 1;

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
    double parse = Median(parses);
    std::printf("UPDATELIST_LoadUpdateFile, largest package: median %.2f ms (min %.2f ms, %d runs)\n",
                Median(loads) * 1000, *std::min_element(loads.begin(), loads.end()) * 1000, kRuns);
    std::printf("ReadIntelHexFile: %.0f MB/s of HEX text (%.2f MB in %.2f ms, median of %d)\n",
                hex.size() / parse / 1e6, hex.size() / 1e6, parse * 1000, kRuns);
    UPDATELIST_ClearListAndFreeMem();
    return 0;
}
