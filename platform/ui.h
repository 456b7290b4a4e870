// The user interface run-time: panels built from the forms that the program registers, their
// controls addressed by panel handle and control id, event dispatch, and the two pop-ups.
// Callbacks named in the user interface file are bound by name when a panel loads, from the
// functions registered with RegisterCallback. Results: 0 (or a count, or a handle) on success,
// a negative code on failure (UIE_...).
#pragma once

#include "platform/events.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr int EVENT_COMMIT = 1;
constexpr int EVENT_GOT_FOCUS = 8;
constexpr int EVENT_LOST_FOCUS = 9;
constexpr int EVENT_CLOSE = 11;

constexpr int UIE_NO_RUN_TIME = -1;    // the run-time was not initialised
constexpr int UIE_BAD_PANEL = -2;      // no such panel handle, or no such panel in the file
constexpr int UIE_BAD_CONTROL = -3;    // no such control on the panel
constexpr int UIE_BAD_ATTRIBUTE = -4;  // the control has no such attribute
constexpr int UIE_BAD_INDEX = -5;      // a row, column or cell outside the table
constexpr int UIE_PATH_TOO_LONG = -6;  // a chosen path does not fit the caller's buffer

enum UiAttribute {
    ATTR_DIMMED,
    ATTR_VISIBLE,
    ATTR_CTRL_VAL,
    ATTR_LABEL_TEXT,
    ATTR_MAX_VALUE,
    ATTR_ON_COLOR,
    ATTR_OFF_COLOR,
    ATTR_TITLE,
    ATTR_COLUMN_WIDTH,
};

constexpr int VAL_NO_FILE_SELECTED = 0;
constexpr int VAL_EXISTING_FILE_SELECTED = 1;
constexpr int VAL_NEW_FILE_SELECTED = 2;
constexpr int VAL_LOAD_BUTTON = 1;
constexpr int VAL_SAVE_BUTTON = 2;
constexpr int VAL_FIT_CONTENTS = -1;  // a column width: at least what the column's texts need

using PanelCallbackPtr = int (*)(int panel, int event, void* callbackData, int eventData1, int eventData2);
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

struct Point {
    int x;  // column, 1-based
    int y;  // row, 1-based
};
inline Point MakePoint(int x, int y)
{
    return Point {x, y};
}
constexpr int MakeColor(int red, int green, int blue)
{
    return (red << 16) | (green << 8) | blue;
}

// Starts the run-time (the application object and the event loop, events.h) with the program's
// arguments. 1 on success, 0 on failure. A termination request (SIGTERM, SIGINT, SIGHUP) reaches
// every panel as EVENT_CLOSE.
int InitRunTime(int argc, char* argv[]);

// Ends the run-time: discards every panel left and the application object.
void CloseRunTime();

void RegisterCallback(const char* name, PanelCallbackPtr callback);
void RegisterCallback(const char* name, CtrlCallbackPtr callback);

// A panel's form as its user interface file compiles it: builds the panel's widgets into the
// window (a QWidget) it is given. Each widget that is a control carries its id as the property
// "controlId", a button its callback's name as "callback", and the result light "controlKind"
// "led"; the window's own callback is named by its "callback".
using PanelFormSetup = void (*)(void* window);
void RegisterPanelForm(const char* fileName, int panelResourceId, PanelFormSetup setup);

// Loads panel panelResourceId of the user interface file (its form registered); the handle (> 0)
// or a negative code.
int LoadPanel(int parentPanel, const char* fileName, int panelResourceId);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int SetPanelAttribute(int panel, int attribute, const char* value);

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
// On a text box a text value is appended; "\r", "\n" and "\r\n" each end a line. A label text on
// the result light is its word, on a progress bar its text (empty: the percentage).
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, const char* value);
// A choice (a ring) has its index as its value; choosing another is a commit event.
int GetCtrlVal(int panel, int control, int* value);
// The text of a text field.
int GetCtrlVal(int panel, int control, std::string* value);
int ResetTextBox(int panel, int control, const char* text);

// Table operations; an index of -1 means "at the end" for inserting and "to the end" for counts.
int InsertTableColumns(int panel, int control, int index, int count);
int DeleteTableColumns(int panel, int control, int index, int count);
int SetTableColumnAttribute(int panel, int control, int column, int attribute, int value);
int SetTableColumnAttribute(int panel, int control, int column, int attribute, const char* value);
int InsertTableRows(int panel, int control, int index, int count);
int DeleteTableRows(int panel, int control, int index, int count);
int GetNumTableRows(int panel, int control, int* rows);
int SetTableCellVal(int panel, int control, Point cell, const char* value);
// Makes the cell current (scrolled into view) without selecting it.
int SetActiveTableCell(int panel, int control, Point cell);
// Gives the control the keyboard focus.
int SetActiveCtrl(int panel, int control);

// A modal message; returns when the operator closes it.
int MessagePopup(const char* title, const char* message);
// A question with Yes and No (No the default): 1 yes, 0 no.
int ConfirmPopup(const char* title, const char* message);
// The same question without waiting for it: whatever runs goes on while it is open, and answered
// gets 1 or 0 from the event loop once the operator answers. One at a time: false when one is
// open already. DismissConfirmPopup closes it unanswered (the question no longer stands).
bool ConfirmPopupWithoutWaiting(const char* title, const char* message, void (*answered)(int yes));
void DismissConfirmPopup();
// Closes every dialog the program has open (a message, a question, a file selection) as if
// cancelled, so that nothing waits for a person: for a termination request.
void CloseAllPopups();

// The operator chooses one existing file matching fileTypeList (e.g. "*.zip"), starting in
// defaultDirectory (empty: the user's home folder). VAL_EXISTING_FILE_SELECTED with the path in
// pathName, VAL_NO_FILE_SELECTED on cancel, UIE_PATH_TOO_LONG when the path does not fit. With
// buttonLabel VAL_SAVE_BUTTON the operator names a file to write (defaultFileSpec offered), and
// a name not taken yet gives VAL_NEW_FILE_SELECTED.
int FileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList, const char* title,
                      int buttonLabel, int restrictDirectory, int restrictExtension, char* pathName, std::size_t pathNameSize);

// Seams for tests: they replace the operator's answers to the two pop-ups.
namespace uiseam {
struct Popup {
    std::string title;
    std::string message;
};
void AnswerNextFileSelection(const std::string& path);  // the next FileSelectPopupEx returns it
void CancelNextFileSelection();                         // the next FileSelectPopupEx is cancelled
void AnswerNextConfirm(bool yes);                       // the next ConfirmPopup's answer (else yes)
std::string LastFileSelectionFolder();                  // the folder the last one was to open in
void CloseMessagePopupsAtOnce(bool enabled);            // record the pop-ups instead of showing them
std::vector<Popup> TakeMessagePopups();                 // the recorded pop-ups, oldest first
}  // namespace uiseam
