/*
 * Prepares a front end's data folder and opens and closes its session in the log.
 * InitLocalAppDataPath has to run first, since CheckAppDataFolderExists then probes the folder at
 * that path by opening a file in it. STARTUP_Close logs its closing line last, after the repeat
 * counts.
 */
#include "app/startup.h"

#include "app/comport.h"
#include "package/updatelist.h"
#include "platform/helpers.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "process/applog.h"

#include <array>
#include <string>

#include <unistd.h>

void STARTUP_OpenLog(bool rotate)
{
    if (rotate)
        APPLOG_CheckFileSize();
    LogPrintf("App Start. [%s Ver %s]", APP_TITLE, APP_VERSION);
}

void STARTUP_Close()
{
    CloseCom(giPortNumber);
    UPDATELIST_ClearListAndFreeMem();
    APPLOG_WriteRepeats();  // the counts of a repeat window still open are not lost
    LogPrintf("App Closed");
}

int InitLocalAppDataPath()
{
    // Set before the path is looked up, so that what the helper reports meanwhile reaches the log.
    HELPERS_SetLogSink([](const std::string& line) { LogPrintf("%s", line.c_str()); });
    return FILECOMPUTILS_GetLocalAppDataPath(gacAppDataPath, sizeof gacAppDataPath);
}

int CheckAppDataFolderExists()
{
    int previousBreak = SetBreakOnLibraryErrors(0);
    std::string probePath = std::string(GetLocalAppDataPath()) + "/test.tmp";
    int result = kFolderUsable;
    std::string why;
    // A first start takes two passes: the open fails, MakeDir makes the folder, the second open
    // succeeds. If MakeDir fails, the reason logged is the open's.
    for (;;) {
        if (int probe = OpenDataFile(probePath.c_str(), DataFileMode::Write, &why); probe >= 0) {
            ::close(probe);
            break;
        }
        if (MakeDir(GetLocalAppDataPath()) != 0) {
            LogPrintf("CheckAppDataFolderExists::test.tmp %s", why.c_str());
            result = kFolderNotCreated;
            break;
        }
    }
    SetBreakOnLibraryErrors(previousBreak);
    // What a load killed half-way left behind is never read as a package.
    if (result == kFolderUsable)
        UPDATELIST_RemoveLeftovers();
    return result;
}
