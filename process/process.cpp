#include "process/process.h"

#include "process/mainpanel.h"

char gacAppDataPath[kMaxPathChars] = {};
int giExitApp = 0;
int giPortNumber = 0;
PortState gePortState = PORT_STATE_CLOSED;

namespace {

int giAbortFlags = 0;
std::string gsAbortReason;
Cause geAbortCause = Cause::Operator;

}  // namespace

const char* GetLocalAppDataPath()
{
    return gacAppDataPath;
}

void APPLOGIC_SetAbort()
{
    giAbortFlags |= 1;
    MAINPANEL_UpdateStatusLine("Update Aborted!\r\n");
}

void APPLOGIC_ResetAbort()
{
    giAbortFlags = 0;
    gsAbortReason.clear();
    geAbortCause = Cause::Operator;
}

void APPLOGIC_SetAbortReason(Cause cause, const std::string& reason)
{
    geAbortCause = cause;
    gsAbortReason = reason;
}

Cause APPLOGIC_GetAbortCause()
{
    return geAbortCause;
}

const std::string& APPLOGIC_GetAbortReason()
{
    return gsAbortReason;
}

int APPLOGIC_GetAbort()
{
    return giAbortFlags;
}
