/*
 * Keeps one window, loaded on first showing and afterwards hidden or shown again, over one
 * snapshot of the run records. Fill is the centre: it turns the outcome choice into a filter,
 * queries the records into gShown, and rebuilds the table and the summary line from that, whether
 * the query worked or not. Showing the window, choosing an outcome and the end of a run all go
 * through it, while Export writes out gShown as it stands without querying again. A flag for a run
 * in progress, set from outside, blocks the choice and the export until the run ends.
 */
#include "panel/historypanel.h"

#include "app/startup.h"
#include "package/updatelist.h"
#include "panel/HistoryPanelUI.h"
#include "panel/panelform.h"
#include "platform/database.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// How long the window's thread waits for another program's hold on the records: one look, not
// the records' whole bound, so that the window never stops answering the operator.
constexpr int kLookBusyMilliseconds = 250;

int ghHistory = 0;
std::vector<RunRecord> gShown;  // the runs in the table, newest first
bool gbRunInProgress = false;   // a run waits on nothing of this window

// The outcome choices in the order the window lists them; "" is all.
constexpr const char* kOutcomeChoices[] = {"", kOutcomePassed, kOutcomeFailed, kOutcomeAborted, kOutcomeInterrupted};

// Gives text such as "3 of 5": the items whose stored status equals the text of the sent status,
// out of all the run's items. The match is on text, so if that text were changed, records holding
// the old one would no longer count.
std::string ItemsSent(const RunRecord& run)
{
    const auto sent = std::count_if(run.items.begin(), run.items.end(), [](const ItemRecord& item) {
        return item.status == UPDATELIST_StatusText(UPDATE_STATUS_SENT);
    });
    return std::to_string(sent) + " of " + std::to_string(run.items.size());
}

void Fill()
{
    int choice = 0;
    GetCtrlVal(ghHistory, HISTORY_OUTCOME, &choice);
    RecordFilter filter;
    filter.limit = kHistoryRuns;
    // The list's value is used as an index, so it is held within the array: with five choices, a
    // value of 7 becomes 4 and a value of -1 becomes 0.
    filter.outcome = kOutcomeChoices[std::clamp(choice, 0, static_cast<int>(std::size(kOutcomeChoices)) - 1)];
    std::string why;
    // Emptied first, so that a failed read leaves an empty table rather than the rows of the last
    // one.
    gShown.clear();
    const int store = RECORDSERVER_OpenStation(GetLocalAppDataPath(), &why, kLookBusyMilliseconds);
    // A negative store is the open's error code and becomes the result itself, so busy records are
    // told apart below whether the open or the query met them.
    const int result = store < 0 ? store : RECORDSTORE_Query(store, filter, &gShown, &why);
    if (store >= 0)
        RECORDSTORE_Close(store);

    int rows = 0;
    GetNumTableRows(ghHistory, HISTORY_TABLE, &rows);
    if (rows > 0)
        DeleteTableRows(ghHistory, HISTORY_TABLE, 1, -1);
    InsertTableRows(ghHistory, HISTORY_TABLE, -1, static_cast<int>(gShown.size()));
    for (std::size_t row = 0; row < gShown.size(); ++row) {
        const RunRecord& run = gShown[row];
        const std::array<std::string, 7> cells = {
            run.startedUtc, run.outcome, run.gaugeId, run.packageFile, "COM" + std::to_string(run.portNumber),
            ItemsSent(run), run.reason};
        for (std::size_t column = 0; column < cells.size(); ++column)
            SetTableCellVal(ghHistory, HISTORY_TABLE, MakePoint(static_cast<int>(column) + 1, static_cast<int>(row) + 1),
                            cells[column].c_str());
    }
    // The seventh column, the reason, is left out and keeps its own width.
    for (int column = 1; column <= 6; ++column)
        SetTableColumnAttribute(ghHistory, HISTORY_TABLE, column, ATTR_COLUMN_WIDTH, VAL_FIT_CONTENTS);
    std::string summary;
    if (result == DBE_BUSY)
        summary = "The records are held by another program: choose an outcome to look again";
    else if (result != 0)
        summary = "The records could not be read: " + why;
    else
        summary =
            std::to_string(gShown.size()) + (gShown.size() == 1 ? " run" : " runs") + " of this station, newest first" +
            (gShown.size() == static_cast<std::size_t>(kHistoryRuns) ? " (the newest " + std::to_string(kHistoryRuns) + ")" : "");
    SetCtrlVal(ghHistory, HISTORY_SUMMARY, summary.c_str());
}

void Export()
{
    char path[kMaxPathChars] = {};
    const char* home = std::getenv("HOME");
    const int chosen = FileSelectPopupEx(home ? home : "", "tarvik-update-records.csv", "*.csv", "Export CSV", VAL_SAVE_BUTTON, 0,
                                         1, path, sizeof path);
    if (chosen != VAL_EXISTING_FILE_SELECTED && chosen != VAL_NEW_FILE_SELECTED)
        return;
    std::string why;
    if (WriteDataFile(path, RECORDS_Csv(gShown), &why) != 0)
        MessagePopup("Export CSV", ("The file " + std::string(path) + " could not be written: " + why).c_str());
}

}  // namespace

void HISTORYPANEL_RegisterCallbacks()
{
    HISTORYPANEL_RegisterForm();
    RegisterCallback("historyCB", historyCB);
    RegisterCallback("cbHistory", cbHistory);
}

void HISTORYPANEL_RunInProgress(bool running)
{
    // True only on the step from running to not running: this is called with false for other state
    // changes too, and those must not cost a read of the records.
    const bool ended = gbRunInProgress && !running;
    // Kept even while no window is loaded, since cbHistory goes by it later.
    gbRunInProgress = running;
    if (ghHistory <= 0)
        return;
    SetCtrlAttribute(ghHistory, HISTORY_OUTCOME, ATTR_DIMMED, running ? 1 : 0);
    SetCtrlAttribute(ghHistory, HISTORY_EXPORT, ATTR_DIMMED, running ? 1 : 0);
    if (ended)
        Fill();  // the run just ended is among them now
}

void HISTORYPANEL_Show()
{
    if (ghHistory <= 0)
        ghHistory = LoadPanel(0, HISTORY_UI_FILE, HISTORY);
    if (ghHistory <= 0)
        return;
    Fill();
    DisplayPanel(ghHistory);
}

// Closing the window only hides it: it is the program's to discard, with every other panel.
int historyCB(int panel, int event, void*, int, int)
{
    if (event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
}

int cbHistory(int panel, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || (gbRunInProgress && control != HISTORY_CLOSE))
        return 0;
    switch (control) {
    case HISTORY_OUTCOME:
        Fill();
        break;
    case HISTORY_EXPORT:
        Export();
        break;
    case HISTORY_CLOSE:
        HidePanel(panel);
        break;
    default:
        break;
    }
    return 0;
}
