/*
 * Gives the program's shared values their storage and starting values.
 */
#include "process/process.h"

char gacAppDataPath[kMaxPathChars] = {};
int giExitApp = 0;
int giPortNumber = 0;
PortState gePortState = PORT_STATE_CLOSED;

const char* GetLocalAppDataPath()
{
    return gacAppDataPath;
}
