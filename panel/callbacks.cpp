#include "panel/callbacks.h"

#include "app/applogic.h"
#include "app/comport.h"
#include "app/recording.h"
#include "app/startup.h"
#include "panel/MainPanelUI.h"
#include "panel/historypanel.h"
#include "panel/panelwindow.h"
#include "platform/helpers.h"
#include "platform/ui.h"
#include "process/mainpanel.h"

#include <cstdio>
#include <string>

// The first step and step 9 speak of the platform's driver; the rest is the same everywhere.
#ifdef _WIN32
#define TARVIK_CONNECT_STEP "Connect the gauge to the computer and wait for Windows to load its driver."
#define TARVIK_NEXT_GAUGE_STEP "Connect the next gauge and wait for Windows to load its driver"
#else
#define TARVIK_CONNECT_STEP                                                                                                      \
    "Connect the gauge to the computer. Its adapter needs no driver of its own; your user must be\n"                             \
    "allowed to use the device (a member of its group, 'dialout' on Debian)."
#define TARVIK_NEXT_GAUGE_STEP "Connect the next gauge"
#endif

const char* const pacHelpText =
    TARVIK_CONNECT_STEP "\n\n"
                        "Click [Find] to get the COM Port number, or you can manually set one.\n"
                        "Click [Open] to open the COM Port.\n\n"
                        "To update a gauge;\n\n"
                        "  1. Make sure the gauge is turned OFF\n"
                        "  2. Click [Load Update File] to load the update ZIP file\n"
                        "  3. Click [Start Update] then Press the gauge's ON button\n"
                        "  4. The update process will begin (the gauge's display will be blank)\n"
                        "  5. When the update is successfull a Green box is displayed\n"
                        "  6. Should the update fail a Red box is displayed\n"
                        "  7. Click [Reset (Next Gauge)] to Retry from step number 1\n\n"
                        "To update another gauge;\n\n"
                        "  8. Click [Close] to close the COM Port\n"
                        "  9. " TARVIK_NEXT_GAUGE_STEP "\n"
                        " 10. Click [Open] to open the COM Port.\n"
                        " 11. Repeat from step number 1.\n\n"
                        "You must use the correct update file for the gauge model otherwise the gauge will\n"
                        "not function and you will have to re-load the correct update file.\n\n"
                        "You can interrupt the update process at any time without causing damage to the gauge,\n"
                        "however you will have to repeat the update process if interrupted.\n\n"
                        "There should only be one gauge connected to the computer at a time.\n\n"
                        "For support, contact your gauge supplier and send the log file \"logfile.txt\" from the data folder "
                        "(~/.local/share/Tarvik).\n";

namespace {

void FindPort()
{
    giPortNumber = LISTFTDIPORTS_GetPortNumber();
    if (giPortNumber >= 1) {
        char text[100];
        std::snprintf(text, sizeof text, "Found COM Port %u", static_cast<unsigned>(giPortNumber));
        SetCtrlVal(ghPanel, PANEL_PORT_STATUS, text);
        SetCtrlVal(ghPanel, PANEL_COM_PORT, giPortNumber);
    } else {
        SetCtrlVal(ghPanel, PANEL_PORT_STATUS, "No COM Ports Found!");
    }
}

void OpenOrClosePort()
{
    if (gePortState != PORT_STATE_OPEN) {
        APPLOGIC_OpenPort(MAINPANEL_GetPortNumber());
        return;
    }
    APPLOGIC_ClosePort();
}

// The gauge's identifier as typed, without the spaces around it and with no control characters.
std::string GaugeId()
{
    std::string typed;
    GetCtrlVal(ghPanel, PANEL_GAUGE_ID, &typed);
    std::string id;
    for (unsigned char c : typed)
        if (c >= 0x20 && c != 0x7F)
            id += static_cast<char>(c);
    const std::size_t first = id.find_first_not_of(' ');
    return first == std::string::npos ? "" : id.substr(first, id.find_last_not_of(' ') - first + 1);
}

}  // namespace

bool gbQuitAfterRun = false;

namespace {

// The answer to the close question, which the run did not wait for.
void QuitAnswered(int yes)
{
    if (yes != 1 || APPLOGIC_GetState() != APP_STATE_FIRMWARE)
        return;
    gbQuitAfterRun = true;
    APPLOGIC_SetAbort();
    giExitApp = 1;
}

}  // namespace

int panelCB(int, int event, void*, int, int)
{
    if (event != EVENT_CLOSE)
        return 0;
    // Closing during a run asks first, and the run goes on meanwhile (its waits and deadlines
    // keep their time); yes aborts it at once, and the program quits once the run has ended, its
    // result shown and recorded. A run that ends first takes the question with it.
    if (APPLOGIC_GetState() == APP_STATE_FIRMWARE) {
        ConfirmPopupWithoutWaiting(APP_TITLE, "Abort the update and quit?", QuitAnswered);
        return 0;
    }
    giExitApp = 1;
    return 0;
}

int cbButtons(int, int control, int event, void*, int, int)
{
    // A load dispatches events while it reads (to see the window's close): a button pressed
    // meanwhile would start a run or another load on a list half read.
    static bool sbLoading = false;
    if (event != EVENT_COMMIT || (sbLoading && control != PANEL_HELP))
        return 0;
    switch (control) {
    case PANEL_FIND:
        FindPort();
        break;
    case PANEL_HELP:
        MessagePopup(APP_TITLE, pacHelpText);
        break;
    case PANEL_OPEN_CLOSE:
        OpenOrClosePort();
        break;
    case PANEL_ABORT:
        APPLOGIC_SetAbort();
        break;
    case PANEL_RESET_NEXT: {
        // After a pass the next gauge is another gauge; after a failure the operator retries the
        // same one (as Help says), so its identifier stays.
        const bool passed = APPLOGIC_GetRunResult() == 0;
        APPLOGIC_Update(APP_EVENT_RESET_NEXT);
        if (passed)
            SetCtrlVal(ghPanel, PANEL_GAUGE_ID, "");
        break;
    }
    case PANEL_START_UPDATE:
        RECORDING_SetGaugeId(GaugeId());
        APPLOGIC_Update(APP_EVENT_START_UPDATE);
        DismissConfirmPopup();  // the run it asked about is over
        break;
    case PANEL_HISTORY:
        HISTORYPANEL_Show();
        break;
    case PANEL_LOAD_FILE: {
        sbLoading = true;
        const int loaded = MAINPANEL_LoadUpdateFile();
        sbLoading = false;
        APPLOGIC_Update(loaded == 0 ? APP_EVENT_FILE_LOADED : APP_EVENT_FILE_NOT_LOADED);
        break;
    }
    default:
        break;
    }
    return 0;
}
