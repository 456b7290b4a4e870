#include "bench/benchenv.h"

#include "app/startup.h"
#include "platform/events.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>

std::string BENCH_SetUp(int argc, char* argv[], bool withRunTime)
{
    char folder[] = "/tmp/tarvik-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    setenv("XDG_DATA_HOME", folder, 1);
    // Gone when the benchmark ends.
    static std::string sFolder;
    sFolder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(sFolder, ignored);
    });
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (withRunTime)
        InitEventLoop(argc, argv);
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    return folder;
}

double BENCH_CpuSeconds(CpuOf who)
{
    rusage usage {};
    getrusage(who == CpuOf::Thread ? RUSAGE_THREAD : RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
