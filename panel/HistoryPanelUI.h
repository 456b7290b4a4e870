// Panel and control ids of the user interface file HistoryPanelUI.ui (the History window).
#pragma once

constexpr int HISTORY = 1;

constexpr int HISTORY_OUTCOME = 2;
constexpr int HISTORY_TABLE = 3;
constexpr int HISTORY_SUMMARY = 4;
constexpr int HISTORY_EXPORT = 5;
constexpr int HISTORY_CLOSE = 6;

constexpr const char* HISTORY_UI_FILE = "HistoryPanelUI.ui";
