// Panel and control ids of the user interface file MainPanelUI.ui; each widget there carries its id
// as the property "controlId" and is named after its control.
#pragma once

constexpr int PANEL = 1;

constexpr int PANEL_PROGRESS_BAR = 2;
constexpr int PANEL_STATUS_TEXT = 3;
constexpr int PANEL_COM_PORT = 4;
constexpr int PANEL_FIND = 5;
constexpr int PANEL_HELP = 6;
constexpr int PANEL_OPEN_CLOSE = 7;
constexpr int PANEL_ABORT = 8;
constexpr int PANEL_RESET_NEXT = 9;
constexpr int PANEL_START_UPDATE = 10;
constexpr int PANEL_LOAD_FILE = 11;
constexpr int PANEL_PORT_STATUS = 12;
constexpr int PANEL_RESULT_LED = 13;
constexpr int PANEL_UPDATE_TABLE = 14;
constexpr int PANEL_GAUGE_ID = 15;
constexpr int PANEL_HISTORY = 16;

constexpr const char* MAINPANEL_UI_FILE = "MainPanelUI.ui";
