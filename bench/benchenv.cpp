/*
 * Gives the benchmarks their common ground: a throwaway data folder, sample records and packages,
 * and clocks for work done here or in a child process. BENCH_SetUp makes the folder, which lasts
 * until exit. The timings are medians of wall time read from Timer, around a function call or
 * around a spawned command from its launch to its end; CPU time comes separately, from the
 * kernel's own counters.
 */
#include "bench/benchenv.h"

#include "app/startup.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/updatelist.h"
#include "package/vpath.h"
#include "platform/events.h"
#include "platform/utility.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

std::string BENCH_SetUp(int argc, char* argv[], bool withRunTime)
{
    // mkdtemp writes the chosen name over the X's, so this is a writable array and not a pointer
    // to a literal.
    char folder[] = "/tmp/tarvik-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    // Set before InitLocalAppDataPath, so that the benchmark's data goes to the temporary folder
    // and not to the user's own.
    setenv("XDG_DATA_HOME", folder, 1);
    // Gone when the benchmark ends.
    static std::string sFolder;
    // The exit handler captures nothing and runs after this function has returned, so the path is
    // kept in a static.
    sFolder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(sFolder, ignored);
    });
    // The final 0 keeps a platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (withRunTime)
        InitEventLoop(argc, argv);
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    return folder;
}

RunRecord BENCH_Run(const std::string& runId, const std::string& station, const std::string& startedUtc)
{
    RunRecord record;
    record.runId = runId;
    record.startedUtc = startedUtc;
    record.endedUtc = startedUtc;
    record.station = station;
    record.user = "op";
    record.program = "runner";
    record.programVersion = "2.17";
    record.portNumber = 4;
    record.packageFile = "Qn7-C300-v3.02.zip";
    record.outcome = kOutcomePassed;
    record.items = {{1, "Firmware", "C300 v3.02", "", "Sent", 41200},
                    {2, "Gain", "G1", "", "Sent", 300},
                    {3, "Language", "L1", "ENG", "Sent", 900}};
    return record;
}

double BENCH_CpuSeconds(CpuOf who)
{
    rusage usage {};
    getrusage(who == CpuOf::Thread ? RUSAGE_THREAD : who == CpuOf::Children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
    // User and system time together: 1 s 500,000 us and 0 s 250,000 us give 1.75.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<PackageRecord> BENCH_LargestPackage()
{
    const std::string hex = PACKAGE_HexFromImage(PACKAGE_FirmwareImage(kFirmwareImageBytes, 300), kFirmwareStartAddress);
    std::vector<ProbeGainSettings> gain;
    for (int i = 0; i < kGainMaxRecordsPerFrame; ++i)
        gain.push_back(PACKAGE_GainRecord(i, "G" + std::to_string(i)));
    std::vector<ProbeVPathSettings> vpath;
    for (int i = 0; i < kVPathMaxRecordsPerFrame; ++i)
        vpath.push_back(PACKAGE_VPathRecord(i, "V" + std::to_string(i)));
    const std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("LARGEST", 9);
    return {{UPDATE_ITEM_FIRMWARE, "v9.99", hex, {}},
            {UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream(gain), {}},
            {UPDATE_ITEM_VPATH, "V", PACKAGE_VPathStream(vpath), {}},
            {UPDATE_ITEM_PROBE_CONFIG, "P", std::string(pcf.begin(), pcf.end()), {}},
            {UPDATE_ITEM_LANGUAGE, "L", PACKAGE_LanguageFile(1, "ENG", "V1", 65535), {}}};
}

std::vector<double> BENCH_MedianRuns(const std::vector<std::vector<std::string>>& commands, int runs)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::vector<double>> times(commands.size());
    // The -1 stays for a command with even one failed run, because its list of times is then
    // shorter than runs.
    std::vector<double> medians(commands.size(), -1);
    for (int run = 0; run < runs; ++run) {
        for (std::size_t which = 0; which < commands.size(); ++which) {
            // Holds pointers into the words of commands, which stay in place until the child has
            // been waited for; the null added last marks the end for posix_spawnp.
            std::vector<char*> argv;
            for (const std::string& word : commands[which])
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            const double start = Timer();
            pid_t child = 0;
            int status = 0;
            if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 || ::waitpid(child, &status, 0) < 0 ||
                !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                continue;
            times[which].push_back(Timer() - start);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    for (std::size_t which = 0; which < commands.size(); ++which) {
        std::sort(times[which].begin(), times[which].end());
        if (static_cast<int>(times[which].size()) == runs)
            medians[which] = times[which][times[which].size() / 2];
    }
    return medians;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the upper middle value,
// not a mean: 1, 2, 3, 4 gives 3.
double BENCH_Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double BENCH_MedianOf(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const double start = Timer();
        work();
        times.push_back(Timer() - start);
    }
    return BENCH_Median(std::move(times));
}

double BENCH_MedianRun(const std::vector<std::string>& command, int runs)
{
    return BENCH_MedianRuns({command}, runs).front();
}

int BENCH_ForkTelling(const std::function<void(int tell)>& child, int* told)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    const pid_t forked = ::fork();
    // The parent gives up its writing end, so that a read from *told can meet end of file once the
    // child is gone.
    if (forked != 0) {
        ::close(ends[1]);
        *told = ends[0];
        return forked;
    }
    ::close(ends[0]);
    child(ends[1]);
    // _Exit skips the exit handlers; the one BENCH_SetUp registers would otherwise remove the
    // folder while the parent still uses it.
    std::_Exit(0);
}
