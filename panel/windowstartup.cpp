#include "panel/windowstartup.h"

#include "app/applogic.h"
#include "app/comport.h"
#include "app/recording.h"
#include "app/startup.h"
#include "panel/MainPanelUI.h"
#include "panel/callbacks.h"
#include "panel/panelwindow.h"
#include "platform/events.h"
#include "platform/helpers.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "process/applog.h"
#include "process/mainpanel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double kFrameworkOkPauseSeconds = 2.0;                   // lets the operator read the start-up texts
constexpr double kResultShownSeconds = 1.0;                        // a run ended by quitting shows its result this long
constexpr double kRecordsLookSeconds = 1.0;                        // how often the idle window looks at the records' notes
constexpr AppState kStateNotKnownYet = static_cast<AppState>(-1);  // every control dimmed
constexpr int kComThreadingApartment = 2;

constexpr const char* kFrameworkMessageFormat =
    "The .NET Framework needs to be updated to version 4.5 or higher.\rYou can download the .NET framework from "
    "Microsoft,\rjust search for '.NET 4.5 Framework Download'\r\rThe .NET Framework must be installed BEFORE "
    "this application is installed.\rTherefore un-install this application and the 'National Instruments' "
    "software BEFORE\rinstalling the .NET Framework.\r\r.NET Framework found on this computer was;\r\r%s";

HelperHandle instWinDirUtils = 0;

void Status(const char* text)
{
    MAINPANEL_UpdateStatusText(text);
}

void LogLost(const std::string& why)
{
    MAINPANEL_UpdateStatusLine(("Warning : the log " + why + " cannot be written; its entries are lost\r\n").c_str());
}

void Shutdown()
{
    if (ghPanel > 0)
        DiscardPanel(ghPanel);
    ghPanel = 0;
    MAINPANEL_SetView(nullptr);
    CloseCom(giPortNumber);  // the port goes first: nothing waited for afterwards holds it
    RECORDING_Close();
    STARTUP_Close();
    Close_WindowsDirectoryUtils();
}

// Start-up up to the main loop; false when the program must shut down at once.
bool StartUp(int argc, char* argv[])
{
    if (InitRunTime(argc, argv) == 0)
        return false;
    MAINPANEL_RegisterCallbacks();
    ghPanel = LoadPanel(0, MAINPANEL_UI_FILE, PANEL);
    if (ghPanel < 0 || DisplayPanel(ghPanel) < 0)
        return false;
    MAINPANEL_ShowInWindow();
    SetTerminationHandler(WINDOW_OnTermination);
    APPLOG_SetLossWatcher(LogLost);
    // Nothing can be pressed before the program knows its state.
    MAINPANEL_UpdateCommandButtons(kStateNotKnownYet);
    Status("Started");

    CA_InitActiveXThreadStyleForCurrentThread(0, kComThreadingApartment);

    char title[128];
    std::snprintf(title, sizeof title, "%s | %s | %s", APP_TITLE, APP_VERSION, APP_DATE);
    SetPanelAttribute(ghPanel, ATTR_TITLE, title);

    Status("Initialising WinDir");
    Initialize_WindowsDirectoryUtils();
    HelperException exception = 0;
    Status(WindowsDirectoryUtils_WinDirUtils__Create(&instWinDirUtils, &exception) == 0 ? "- Ok\r" : "- Failed\r");

    Status("Initialising FileCompression");
    Status(FILECOMPUTILS_Init() == 0 ? "- Ok\r" : "- Failed\r");

    Status("Initialising FTDIPorts");
    LISTFTDIPORTS_Init();
    Status("- Ok\r");

    Status("Initialising Local App Data");
    Status(InitLocalAppDataPath() == 0 ? "- Ok\r" : "- Failed\r");

    Status("Initialising AppData Folder");
    // The folder check cannot tell a folder it found from one it made; a folder that could not be
    // made is reported like the other failed steps.
    Status(CheckAppDataFolderExists() == kFolderUsable ? "- Ok\r" : "- Failed\r");

    Status("Initialising App Log");
    STARTUP_OpenLog(true);
    Status("- Ok\r");

    MAINPANEL_CreateUpdateListTable();

    Status("Checking .NET Version");
    int frameworkOk = 0;
    WindowsDirectoryUtils_WinDirUtils_CheckIfdotNet45or451FromRegistry(instWinDirUtils, &frameworkOk, &exception);
    if (frameworkOk == 0) {
        Status("- Error\r");
        std::string version;
        WindowsDirectoryUtils_WinDirUtils_GetFrameworkVersionFromRegistry(instWinDirUtils, &version, &exception);
        char message[1024];
        std::snprintf(message, sizeof message, kFrameworkMessageFormat, version.c_str());
        MessagePopup("Error", message);
        LogPrintf("Error .NET Framework version not v4.5");
        return false;
    }
    Status("- Ok\r");
    // The window stays alive through the pause (its controls dimmed): it repaints, and a close
    // ends the program once start-up is done.
    for (const double until = Timer() + kFrameworkOkPauseSeconds; Timer() < until;)
        WaitForEvents(until);

    giPortNumber = LISTFTDIPORTS_GetPortNumber();
    if (giPortNumber == 0)
        LoadComPort(&giPortNumber);
    SetCtrlVal(ghPanel, PANEL_COM_PORT, giPortNumber);

    MAINPANEL_ResetControls();
    APPLOGIC_Init();
    APPLOGIC_Update(0);
    return true;
}

}  // namespace

// A termination request aborts a run without asking, and the program quits once the run has
// ended and is recorded; outside a run it quits at once. No dialog that is open (Help, a file
// selection, the close question) holds it.
void WINDOW_OnTermination()
{
    CloseAllPopups();
    if (APPLOGIC_GetState() == APP_STATE_FIRMWARE) {
        gbQuitAfterRun = true;
        APPLOGIC_AbortForTermination();
    }
    giExitApp = 1;
}

int TarvikMain(int argc, char* argv[])
{
    if (StartUp(argc, argv)) {
        // Idle, the window sleeps until something happens (a click, serial data, a request to end),
        // and looks once a second whether the gauge of the result shown is still there and
        // whether the records' writer has something to say.
        while (giExitApp == 0) {
            WaitForEvents(Timer() + kRecordsLookSeconds);
            APPLOGIC_LookForTheGauge();
            for (const std::string& note : RECORDING_TakeNotes())
                MAINPANEL_UpdateStatusLine(("Records : " + note.substr(note.find("::") + 2) + "\r\n").c_str());
        }
        // A run ended by the request to quit shows its result a moment before the window goes.
        if (gbQuitAfterRun)
            for (const double until = Timer() + kResultShownSeconds; Timer() < until;)
                WaitForEvents(until);
    }
    Shutdown();
    // A forward to the server still under way stays behind: what it has not sent is pending.
    if (RECORDING_ForwardLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    CloseRunTime();
    return 0;
}
