// What the program tells the operator, whichever front end shows it: the status texts, the
// progress of the current item, each item's status, the list, what may be done in each state, the
// result of a run and the COM port's condition. The MAINPANEL_ operations forward to the operator
// view that start-up installs: the window's panel (panel/panelwindow.h) or a console. Operations
// that process pending events say so; callbacks (chiefly Abort) may run inside them.
#pragma once

#include "process/process.h"

#include <cstdint>

struct UpdateItem;  // an item of the update list (package/updatelist.h)

enum RunShown {
    RUN_SHOWN_NONE,    // no result: the light off
    RUN_SHOWN_PASSED,  // green
    RUN_SHOWN_FAILED,  // red
};

struct OperatorView {
    void (*statusText)(const char* text);  // appended as given, with its own line ends
    void (*statusCleared)();
    void (*progressMax)(int maximum);
    void (*progress)(int value);
    void (*itemChanged)(const UpdateItem* item);  // the item's row, its status among it
    void (*listChanged)();                        // every row, as the update list holds them
    void (*stateChanged)(AppState state);         // what the operator may do now
    void (*resultShown)(RunShown result);
    int (*portNumber)();  // the COM port number the operator chose
    void (*portShown)(const char* text, PortState state);
    void (*phaseShown)(const char* text);  // what the run is doing or awaits, in a line
};

// Installs a view (null: the quiet one, which shows nothing). The view must outlive its use.
void MAINPANEL_SetView(const OperatorView* view);
// The view that shows nothing, for a front end that shows only some of it to start from.
OperatorView MAINPANEL_QuietView();

// Appends the text as given (callers end their lines) and processes events.
void MAINPANEL_UpdateStatusText(const char* text);
// The same on a line of its own: a line end first when the box's last text left its line open.
void MAINPANEL_UpdateStatusLine(const char* text);
// A load begins: the status text box is emptied now, so that what the load reports (rejected
// items, why it failed) stays in view through the state change that follows.
void MAINPANEL_BeginLoadReport();
// Empties the status text box, unless it holds the report of a load that no state change has
// shown yet (that change keeps it).
void MAINPANEL_EmptyStatusText();
void MAINPANEL_ProgressBarSetMax(int maximum);
void MAINPANEL_ProgressBarUpdate(int value);

// Shows every item again and processes events.
void MAINPANEL_UpdateUpdateListTable();
// Shows the item's row, its status among it, and processes events (the list's own
// MAINPANEL_UpdateUpdateListItemStatus, in package/updatelist.h, writes the status back first).
void MAINPANEL_ShowItem(const UpdateItem* item);

void MAINPANEL_UpdateCommandButtons(AppState state);
// The status text emptied, no progress, nothing to do but what the first state allows.
void MAINPANEL_ResetControls();
void MAINPANEL_ShowResult(RunShown result);

int MAINPANEL_GetPortNumber();
void MAINPANEL_ShowPortState(const char* text, PortState state);
// What the port's line says when the gauge's port has gone.
constexpr const char* kPortLostText = "Port lost: the gauge or its cable went away";

// The run's phase at a glance, beside the status texts: "Switch the gauge on now", "Firmware block
// 40 of 512 · 0:35 left", "Done", "Failed: <reason>"; empty: nothing to say.
void MAINPANEL_ShowPhase(const char* text);
