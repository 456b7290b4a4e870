#include "bench/benchenv.h"

#include "app/startup.h"
#include "platform/ui.h"

#include <cstdio>
#include <cstdlib>

std::string BENCH_SetUp(int argc, char* argv[], bool withRunTime)
{
    char folder[] = "/tmp/tarvik-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (withRunTime)
        InitRunTime(argc, argv);
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    return folder;
}
