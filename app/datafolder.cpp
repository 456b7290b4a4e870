// The data folder's path, kept where the log and the file formats can read it without the rest
// of start-up (startup.h declares it).
#include "app/startup.h"

std::array<char, kMaxPathChars> gacAppDataPath {};

const char* GetLocalAppDataPath()
{
    return gacAppDataPath.data();
}
