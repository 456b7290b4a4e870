/*
 * Draws the program's state on the main panel and takes the package choice from the operator. The
 * functions up front are gathered in one table of function pointers, kWindowView, and once that is
 * installed the rest of the program reaches the window through it. StateChanged works out which
 * controls are usable from the rule table, then corrects that by the list and the port;
 * ResultShown colours and words the light. All of it goes through ghPanel, so the panel must be
 * loaded before the view is installed or the update table is built.
 */
#include "panel/panelwindow.h"

#include "app/comport.h"
#include "app/startup.h"
#include "panel/MainPanelUI.h"
#include "panel/callbacks.h"
#include "panel/historypanel.h"
#include "panel/panelform.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "process/mainpanel.h"

#include <filesystem>
#include <string>

int ghPanel = 0;

namespace {

constexpr const char* kPackageFolderFileName = "packagefolder.txt";  // in the data folder
constexpr int kLedOffColor = MakeColor(192, 192, 192);
constexpr int kLedPassColor = MakeColor(0, 255, 0);
constexpr int kLedFailColor = MakeColor(255, 0, 0);

struct Column {
    const char* header;
    int width;
};
constexpr Column kColumns[] = {{"Component", 100}, {"Version", 90}, {"Status", 75}};

// One control's usability in the five states. The state's number is the index, so the order of the
// flags must follow AppState.
struct Enabling {
    int control;
    bool enabled[5];  // by AppState: NO_FILE, READY, FIRMWARE, DONE, ERROR
};

// In the order in which the controls are set.
constexpr Enabling kEnabling[] = {
    {PANEL_LOAD_FILE, {true, true, false, false, false}},     {PANEL_ABORT, {false, false, true, false, false}},
    {PANEL_START_UPDATE, {false, true, false, false, false}}, {PANEL_RESET_NEXT, {false, false, false, true, true}},
    {PANEL_OPEN_CLOSE, {true, true, false, true, true}},      {PANEL_COM_PORT, {false, false, false, false, false}},
    {PANEL_FIND, {false, false, false, false, false}},        {PANEL_PROGRESS_BAR, {false, true, true, true, true}},
    {PANEL_STATUS_TEXT, {false, true, true, true, true}},     {PANEL_GAUGE_ID, {true, true, false, true, true}},
    {PANEL_HISTORY, {true, true, false, true, true}},
};
constexpr bool kLedLit[5] = {false, false, false, true, true};

// Guards the five-entry arrays: a state outside the range, such as the -1 used during start-up,
// must not become an index.
bool IsKnownState(AppState state)
{
    return state >= APP_STATE_NO_FILE && state <= APP_STATE_ERROR;
}

void StatusText(const char* text)
{
    SetCtrlVal(ghPanel, PANEL_STATUS_TEXT, text);
}

void StatusCleared()
{
    ResetTextBox(ghPanel, PANEL_STATUS_TEXT, "");
}

void ProgressMax(int maximum)
{
    SetCtrlAttribute(ghPanel, PANEL_PROGRESS_BAR, ATTR_MAX_VALUE, maximum);
}

void Progress(int value)
{
    SetCtrlVal(ghPanel, PANEL_PROGRESS_BAR, value);
}

// Makes the rows match the update list and draws them all.
void ListChanged()
{
    int items = UPDATELIST_GetNumItems();
    SetCtrlAttribute(ghPanel, PANEL_UPDATE_TABLE, ATTR_VISIBLE, 0);
    int rows = 0;
    GetNumTableRows(ghPanel, PANEL_UPDATE_TABLE, &rows);
    // Which rows go does not matter, as those left are written again below: with 5 rows and 3
    // items, two rows are deleted from row 1 on.
    if (rows > items)
        DeleteTableRows(ghPanel, PANEL_UPDATE_TABLE, 1, rows - items);
    else if (rows < items)
        InsertTableRows(ghPanel, PANEL_UPDATE_TABLE, -1, items - rows);
    for (int position = 1; position <= items; ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        MAINPANEL_UpdateUpdateListTableItem(&item);
    }
    // Drawing a row moves the active cell to it, so the table is brought back to its top here.
    if (items > 0)
        SetActiveTableCell(ghPanel, PANEL_UPDATE_TABLE, MakePoint(1, 1));
    SetTableColumnAttribute(ghPanel, PANEL_UPDATE_TABLE, 1, ATTR_COLUMN_WIDTH, VAL_FIT_CONTENTS);
    SetCtrlAttribute(ghPanel, PANEL_UPDATE_TABLE, ATTR_VISIBLE, 1);
}

// Sets the controls in the rule table from the state, then passes the state on to the History
// window and the light. It reads the list and the port as they are now, so a change of either
// shows on the buttons only when this runs again.
void StateChanged(AppState state)
{
    const bool known = IsKnownState(state);
    const bool listEmpty = UPDATELIST_GetNumItems() == 0;
    const bool portClosed = gePortState != PORT_STATE_OPEN;
    for (const Enabling& rule : kEnabling) {
        bool enabled = known && rule.enabled[state];
        if (rule.control == PANEL_START_UPDATE && (listEmpty || portClosed))
            enabled = false;
        if (rule.control == PANEL_PROGRESS_BAR && portClosed)
            enabled = false;
        // The status box is read-only whatever the state: its texts (a failed load's above all,
        // made while the port is closed) must be read, not greyed out.
        if (rule.control == PANEL_STATUS_TEXT)
            enabled = true;
        // The port number and Find follow the port alone; their flags in the rule table are
        // overruled here.
        if (rule.control == PANEL_COM_PORT || rule.control == PANEL_FIND)
            enabled = portClosed;
        SetCtrlAttribute(ghPanel, rule.control, ATTR_DIMMED, enabled ? 0 : 1);
    }
    SetCtrlAttribute(ghPanel, PANEL_UPDATE_TABLE, ATTR_DIMMED, 0);
    HISTORYPANEL_RunInProgress(state == APP_STATE_FIRMWARE);
    // Only lit or unlit is settled here: the colour and the word of a lit light come from
    // ResultShown, so a state with a result needs both calls.
    if (known && kLedLit[state]) {
        SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_DIMMED, 0);
        SetCtrlVal(ghPanel, PANEL_RESULT_LED, 1);
    } else {
        SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_DIMMED, 1);
        SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_OFF_COLOR, kLedOffColor);
        SetCtrlVal(ghPanel, PANEL_RESULT_LED, 0);
        SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_LABEL_TEXT, "");
    }
    // The keyboard is where the next step is: Start Update once it can be pressed, Reset after a run.
    if (state == APP_STATE_READY && !listEmpty && !portClosed)
        SetActiveCtrl(ghPanel, PANEL_START_UPDATE);
    else if (state == APP_STATE_DONE)
        SetActiveCtrl(ghPanel, PANEL_RESET_NEXT);
}

// The light says its result in a word too: colour alone is lost on many an eye.
void ResultShown(RunShown result)
{
    // No result puts the light back as StateChanged leaves it in a state without one: dimmed,
    // grey, off and with no word.
    if (result == RUN_SHOWN_NONE) {
        SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_DIMMED, 1);
        SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_OFF_COLOR, kLedOffColor);
        SetCtrlVal(ghPanel, PANEL_RESULT_LED, 0);
        SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_LABEL_TEXT, "");
        return;
    }
    const bool passed = result == RUN_SHOWN_PASSED;
    SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_DIMMED, 0);
    SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_ON_COLOR, passed ? kLedPassColor : kLedFailColor);
    SetCtrlVal(ghPanel, PANEL_RESULT_LED, 1);
    SetCtrlAttribute(ghPanel, PANEL_RESULT_LED, ATTR_LABEL_TEXT, passed ? "PASS" : "FAIL");
}

void PhaseShown(const char* text)
{
    SetCtrlAttribute(ghPanel, PANEL_PROGRESS_BAR, ATTR_LABEL_TEXT, text);
}

int PortNumber()
{
    int number = 0;
    GetCtrlVal(ghPanel, PANEL_COM_PORT, &number);
    return number;
}

void PortShown(const char* text, PortState state)
{
    SetCtrlVal(ghPanel, PANEL_PORT_STATUS, text);
    SetCtrlAttribute(ghPanel, PANEL_OPEN_CLOSE, ATTR_LABEL_TEXT, state == PORT_STATE_OPEN ? "__Close" : "__Open");
}

// The entries are matched to OperatorView by position alone, so a change of that struct's order
// must be made here too.
const OperatorView kWindowView = {StatusText,  StatusCleared, ProgressMax, Progress,   MAINPANEL_UpdateUpdateListTableItem,
                                  ListChanged, StateChanged,  ResultShown, PortNumber, PortShown,
                                  PhaseShown};

}  // namespace

void MAINPANEL_RegisterCallbacks()
{
    MAINPANEL_RegisterForm();
    RegisterCallback("panelCB", panelCB);
    RegisterCallback("cbButtons", cbButtons);
    HISTORYPANEL_RegisterCallbacks();
}

void MAINPANEL_ShowInWindow()
{
    MAINPANEL_SetView(&kWindowView);
}

void MAINPANEL_CreateUpdateListTable()
{
    SetCtrlAttribute(ghPanel, PANEL_UPDATE_TABLE, ATTR_VISIBLE, 0);
    // Cleared first, so that the columns added below are numbered from 1 whatever the table held
    // before.
    DeleteTableRows(ghPanel, PANEL_UPDATE_TABLE, 1, -1);
    DeleteTableColumns(ghPanel, PANEL_UPDATE_TABLE, 1, -1);
    int column = 1;
    for (const Column& entry : kColumns) {
        InsertTableColumns(ghPanel, PANEL_UPDATE_TABLE, -1, 1);
        SetTableColumnAttribute(ghPanel, PANEL_UPDATE_TABLE, column, ATTR_LABEL_TEXT, entry.header);
        SetTableColumnAttribute(ghPanel, PANEL_UPDATE_TABLE, column, ATTR_COLUMN_WIDTH, entry.width);
        ++column;
    }
    SetCtrlAttribute(ghPanel, PANEL_UPDATE_TABLE, ATTR_VISIBLE, 1);
}

// The item's own number is the row, counted from 1, and that row must exist: ListChanged sets the
// number of rows before it calls this.
void MAINPANEL_UpdateUpdateListTableItem(const UpdateItem* item)
{
    const int row = item->iItemNumber;
    SetCtrlAttribute(ghPanel, PANEL_UPDATE_TABLE, ATTR_VISIBLE, 0);
    SetTableCellVal(ghPanel, PANEL_UPDATE_TABLE, MakePoint(1, row), UPDATELIST_ComponentText(item).c_str());
    SetTableCellVal(ghPanel, PANEL_UPDATE_TABLE, MakePoint(2, row), UPDATELIST_VersionText(item).c_str());
    SetTableCellVal(ghPanel, PANEL_UPDATE_TABLE, MakePoint(3, row), UPDATELIST_StatusText(item->eStatus));
    SetActiveTableCell(ghPanel, PANEL_UPDATE_TABLE, MakePoint(3, row));
    SetCtrlAttribute(ghPanel, PANEL_UPDATE_TABLE, ATTR_VISIBLE, 1);
}

int MAINPANEL_LoadUpdateFile()
{
    // The dialog opens where the last package came from; without one, in the home folder.
    const std::string remembered = std::string(GetLocalAppDataPath()) + "/" + kPackageFolderFileName;
    std::string folder;
    std::error_code error;
    // A remembered folder that has since gone, or a note that cannot be read, is no error: the
    // name is emptied and the dialog opens without it.
    if (ReadDataFile(remembered.c_str(), kMaxPathChars, &folder, nullptr) != 0 || !std::filesystem::is_directory(folder, error))
        folder.clear();
    char path[kMaxPathChars] = {};
    int chosen =
        FileSelectPopupEx(folder.c_str(), "*.zip", "*.zip", "Load Update File", VAL_LOAD_BUTTON, 0, 1, path, sizeof path);
    if (chosen != VAL_EXISTING_FILE_SELECTED)
        return 1;
    // Written before the load, so the folder is remembered even when the package turns out bad. A
    // failed write is passed over, as it only costs the next dialog its starting place. The path
    // is made absolute because a relative one would depend on where the program is next started.
    WriteDataFile(remembered.c_str(), std::filesystem::absolute(path, error).parent_path().string(), nullptr);
    // Begun only once a file is chosen, so a cancelled dialog does not disturb the report in view.
    MAINPANEL_BeginLoadReport();
    return UPDATELIST_LoadUpdateFile(path);
}
