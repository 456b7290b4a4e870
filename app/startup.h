// Start-up, main loop and shutdown of the updater, and the per-user data folder in which the log,
// the remembered port number and the extracted package are kept. Everything runs on the thread
// that calls TarvikMain; callbacks run inside ProcessSystemEvents.
#pragma once

#include <cstddef>

constexpr const char* APP_TITLE = "Tarvik Qn7 Surface Gauge Updater";
constexpr const char* APP_VERSION = "v2.17";
constexpr const char* APP_DATE = "Match 2020";

// Longest path the platform takes, terminator included.
constexpr std::size_t kMaxPathChars = 4096;

extern int ghPanel;    // the main panel
extern int giExitApp;  // set when the operator closes the window; the main loop then ends

// The whole program: start-up, the main loop until giExitApp, shutdown. Always 0.
int TarvikMain(int argc, char* argv[]);

// Fills the data folder path (the local application-data folder followed by "/Tarvik"); 0, or the
// helper's failure code with the path left empty.
int InitLocalAppDataPath();
// The data folder path, without a trailing separator; empty until InitLocalAppDataPath succeeded.
const char* GetLocalAppDataPath();
// Makes sure the data folder exists and takes a new file: 24 once the probe file "test.tmp" was
// written (whether the folder existed or was just made), 26 when the folder could not be made.
int CheckAppDataFolderExists();
