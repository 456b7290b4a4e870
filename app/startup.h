// What every front end of the updater does at its start and end, and the per-user data folder in
// which the log, the remembered port number and the extracted package are kept. The window
// program's whole start-up, main loop and shutdown are in app/windowstartup.h.
#pragma once

#include "package/results.h"

#include <array>
#include <cstddef>

constexpr const char* APP_TITLE = "Tarvik Qn7 Surface Gauge Updater";
constexpr const char* APP_VERSION = "v2.17";
constexpr const char* APP_VERSION_NUMBER = "2.17";  // as --version gives it
constexpr const char* APP_DATE = "Match 2020";

// Longest path the platform takes, terminator included.
constexpr std::size_t kMaxPathChars = 4096;

extern std::array<char, kMaxPathChars> gacAppDataPath;  // the data folder, filled by InitLocalAppDataPath
extern int giExitApp;  // set when the operator asks the program to end (the window's close, Ctrl-C)

constexpr int kFolderUsable = 24;  // the probe file was written (the open-failed number, by the design)
constexpr int kFolderNotCreated = RESULT_FOLDER_NOT_MADE;

// The log's start: rotated first when rotate (one program alone on the log may), then the start line.
void STARTUP_OpenLog(bool rotate);
// The end of every front end: the port closed, the update list freed, "App Closed".
void STARTUP_Close();

// Fills the data folder path (the local application-data folder followed by "/Tarvik"); 0, or the
// helper's failure code with the path left empty.
int InitLocalAppDataPath();
// The data folder path, without a trailing separator; empty until InitLocalAppDataPath succeeded.
const char* GetLocalAppDataPath();
// Makes sure the data folder exists and takes a new file: 24 once the probe file "test.tmp" was
// written (whether the folder existed or was just made), 26 when the folder could not be made.
int CheckAppDataFolderExists();
