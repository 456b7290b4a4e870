// tarvik-pkg as a process against GNU objcopy as a process: `tarvik-pkg list` of the largest
// legal package (a 524,288-byte image as Intel HEX, 97 gain records, 15 V-path records, a probe
// configuration file, a 65,535-byte language file) and `objcopy -I ihex -O binary` of the same
// HEX, each started, run and ended, medians of many runs. `tarvik-pkg --version` shows what
// starting the program costs alone.
#include "bench/benchenv.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/packagebuilder.h"
#include "package/vpath.h"
#include "platform/utility.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kRuns = 41;

// The median wall time of running the command to its end, output to /dev/null; negative when it
// could not run or failed.
double MedianRun(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const double start = Timer();
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 || ::waitpid(child, &status, 0) < 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        times.push_back(Timer() - start);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, false);
    const std::string hex = PACKAGE_HexFromImage(PACKAGE_FirmwareImage(kFirmwareImageBytes, 300), kFirmwareStartAddress);
    std::vector<ProbeGainSettings> gain;
    for (int i = 0; i < kGainMaxRecordsPerFrame; ++i)
        gain.push_back(PACKAGE_GainRecord(i, "G" + std::to_string(i)));
    std::vector<ProbeVPathSettings> vpath;
    for (int i = 0; i < kVPathMaxRecordsPerFrame; ++i)
        vpath.push_back(PACKAGE_VPathRecord(i, "V" + std::to_string(i)));
    const std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("LARGEST", 9);
    const std::string archive = folder + "/Largest.zip";
    if (PACKAGE_WriteZip(archive, {{UPDATE_ITEM_FIRMWARE, "v9.99", hex, {}},
                                   {UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream(gain), {}},
                                   {UPDATE_ITEM_VPATH, "V", PACKAGE_VPathStream(vpath), {}},
                                   {UPDATE_ITEM_PROBE_CONFIG, "P", std::string(pcf.begin(), pcf.end()), {}},
                                   {UPDATE_ITEM_LANGUAGE, "L", PACKAGE_LanguageFile(1, "ENG", "V1", 65535), {}}}) != 0)
        return 1;
    std::ofstream(folder + "/app.hex", std::ios::binary) << hex;

    const double list = MedianRun({TARVIK_PKG_PATH, "list", archive});
    const double start = MedianRun({TARVIK_PKG_PATH, "--version"});
    const double objcopy = MedianRun({"objcopy", "-I", "ihex", "-O", "binary", folder + "/app.hex", folder + "/app.bin"});
    std::printf("tarvik-pkg list, largest package: %.2f ms (medians of %d runs)\n", list * 1000, kRuns);
    std::printf("tarvik-pkg --version, start alone: %.2f ms\n", start * 1000);
    if (objcopy > 0)
        std::printf("objcopy -I ihex -O binary, the same HEX: %.2f ms; tarvik-pkg list takes %.2f x its time\n",
                    objcopy * 1000, list / objcopy);
    else
        std::printf("objcopy did not run\n");
    return list > 0 ? 0 : 1;
}
