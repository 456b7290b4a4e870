#include "app/comport.h"
#include "package/littleendian.h"
#include "package/results.h"

#include "app/startup.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "process/applog.h"
#include "process/mainpanel.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace {

std::string ComPortFilePath()
{
    return std::string(GetLocalAppDataPath()) + "/" + kComPortFileName;
}

// The file as a stream, opened only when it is what it claims to be (a missing file is no news;
// anything else refused is logged).
std::FILE* OpenComPortFile(DataFileMode mode, const char* owner)
{
    std::string why;
    const std::string path = ComPortFilePath();
    int file = OpenDataFile(path.c_str(), mode, &why);
    if (file < 0) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0)  // there, but not a file to use
            LogPrintf("%s::%s %s", owner, kComPortFileName, why.c_str());
        return nullptr;
    }
    return ::fdopen(file, mode == DataFileMode::Read ? "rb" : "wb");
}

}  // namespace

int LoadComPort(int* portNumber)
{
    int previousBreak = SetBreakOnLibraryErrors(0);
    int result = RESULT_OPEN_FAILED;
    if (std::FILE* file = OpenComPortFile(DataFileMode::Read, "LoadComPort")) {
        unsigned char bytes[4];
        if (std::fread(bytes, sizeof bytes, 1, file) == 1) {
            *portNumber = static_cast<int32_t>(LE_GetUint32(bytes));
            result = RESULT_OK;
        } else {
            result = RESULT_READ_FAILED;
        }
        std::fclose(file);
    }
    SetBreakOnLibraryErrors(previousBreak);
    return result;
}

void SaveComPort(int portNumber)
{
    int previousBreak = SetBreakOnLibraryErrors(0);
    if (std::FILE* file = OpenComPortFile(DataFileMode::Write, "SaveComPort")) {
        uint8_t bytes[4];
        LE_PutUint32(bytes, static_cast<uint32_t>(portNumber));
        std::fwrite(bytes, sizeof bytes, 1, file);
        std::fclose(file);
    }
    SetBreakOnLibraryErrors(previousBreak);
}

int OpenComPort()
{
    return OpenComPortNumber(MAINPANEL_GetPortNumber());
}

int OpenComPortNumber(int portNumber)
{
    giPortNumber = portNumber;
    int result = OpenComConfig(giPortNumber, "", kOperatorBaudRate, 0, 8, 1, kInputQueueBytes, kOutputQueueBytes);
    if (result == 0) {
        MAINPANEL_ShowPortState("Port Opened", PORT_STATE_OPEN);
        SaveComPort(giPortNumber);
        return 0;
    }
    const char* errorText = GetRS232ErrorString(ReturnRS232Err());
    LogPrintf("OpenComPort=%ld %s", static_cast<long>(result), errorText);
    MAINPANEL_ShowPortState(errorText, PORT_STATE_CLOSED);
    // The port field is one line: the whole of a long message (whom to close, which group to
    // join) is said in the status box as well.
    MAINPANEL_UpdateStatusLine(("COM" + std::to_string(giPortNumber) + " : " + errorText + "\r\n").c_str());
    return RESULT_FAILED;
}

void CloseComPort()
{
    CloseCom(giPortNumber);
    MAINPANEL_ShowPortState("Port Closed", PORT_STATE_CLOSED);
}
