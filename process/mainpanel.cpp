/*
 * Forwards what the program reports to the table of function pointers that gView points at, and
 * fetches the port number from it. gView starts at a table whose functions show nothing, so no
 * call has to test for a missing view. Two flags are kept here rather than in the view: whether
 * the last text ended its line, and whether the status box holds a load's report.
 */
#include "process/mainpanel.h"

#include "platform/events.h"

#include <cstring>

namespace {

void NoText(const char*) {}
void Nothing() {}
void NoNumber(int) {}
void NoItem(const UpdateItem*) {}
void NoState(AppState) {}
void NoResult(RunShown) {}
int NoPort()
{
    return giPortNumber;
}
void NoPortState(const char*, PortState) {}

// Filled by position, so the order must follow the members of OperatorView. No entry is null, as
// the forwarding calls test none.
const OperatorView kNoView = {NoText,  Nothing,  NoNumber, NoNumber,    NoItem, Nothing,
                              NoState, NoResult, NoPort,   NoPortState, NoText};
const OperatorView* gView = &kNoView;

bool gbStatusTextIsLoadReport = false;
bool gbStatusAtLineStart = true;  // the status box's last text ended its line

}  // namespace

void MAINPANEL_SetView(const OperatorView* view)
{
    gView = view ? view : &kNoView;
}

OperatorView MAINPANEL_QuietView()
{
    return kNoView;
}

void MAINPANEL_UpdateStatusText(const char* text)
{
    // Empty text has no last character to look at and leaves the flag as it was.
    if (*text)
        gbStatusAtLineStart = text[std::strlen(text) - 1] == '\n' || text[std::strlen(text) - 1] == '\r';
    gView->statusText(text);
    ProcessSystemEvents();
}

void MAINPANEL_UpdateStatusLine(const char* text)
{
    if (!gbStatusAtLineStart)
        MAINPANEL_UpdateStatusText("\r\n");
    MAINPANEL_UpdateStatusText(text);
}

void MAINPANEL_BeginLoadReport()
{
    gView->statusCleared();
    gbStatusAtLineStart = true;
    gbStatusTextIsLoadReport = true;
}

// The mark works once: after MAINPANEL_BeginLoadReport the first call keeps the text and drops the
// mark, the second empties the box.
void MAINPANEL_EmptyStatusText()
{
    if (!gbStatusTextIsLoadReport) {
        gView->statusCleared();
        gbStatusAtLineStart = true;
    }
    gbStatusTextIsLoadReport = false;
}

void MAINPANEL_ProgressBarSetMax(int maximum)
{
    gView->progressMax(maximum);
}

void MAINPANEL_ProgressBarUpdate(int value)
{
    gView->progress(value);
}

void MAINPANEL_UpdateUpdateListTable()
{
    gView->listChanged();
    ProcessSystemEvents();
}

void MAINPANEL_ShowItem(const UpdateItem* item)
{
    gView->itemChanged(item);
    ProcessSystemEvents();
}

void MAINPANEL_UpdateCommandButtons(AppState state)
{
    gView->stateChanged(state);
}

void MAINPANEL_ResetControls()
{
    MAINPANEL_EmptyStatusText();
    MAINPANEL_ProgressBarUpdate(0);
    gView->stateChanged(APP_STATE_NO_FILE);
}

void MAINPANEL_ShowResult(RunShown result)
{
    gView->resultShown(result);
}

int MAINPANEL_GetPortNumber()
{
    return gView->portNumber();
}

void MAINPANEL_ShowPortState(const char* text, PortState state)
{
    gView->portShown(text, state);
}

void MAINPANEL_ShowPhase(const char* text)
{
    gView->phaseShown(text);
}
