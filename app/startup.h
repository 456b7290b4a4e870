// What every front end of the updater does at its start and end, and the per-user data folder in
// which the log, the remembered port number and the extracted package are kept (its path is in
// process/process.h). The window program's whole start-up, main loop and shutdown are in
// panel/windowstartup.h.
#pragma once

#include "package/results.h"
#include "process/process.h"
#include "tarvik_version.h"

constexpr const char* APP_TITLE = "Tarvik Qn7 Surface Gauge Updater";
constexpr const char* APP_VERSION = "v" TARVIK_VERSION;
constexpr const char* APP_VERSION_NUMBER = TARVIK_VERSION;  // as --version gives it
constexpr const char* APP_DATE = "Match 2020";

constexpr int kFolderUsable = 24;  // the probe file was written (the open-failed number, by the design)
constexpr int kFolderNotCreated = RESULT_FOLDER_NOT_MADE;

// The log's start: rotated first when rotate (one program alone on the log may), then the start line.
void STARTUP_OpenLog(bool rotate);
// The end of every front end: the port closed, the update list freed, "App Closed".
void STARTUP_Close();

// Fills the data folder path (the local application-data folder followed by "/Tarvik"); 0, or the
// helper's failure code with the path left empty.
int InitLocalAppDataPath();
// Makes sure the data folder exists and takes a new file: 24 once the probe file "test.tmp" was
// written (whether the folder existed or was just made), 26 when the folder could not be made.
int CheckAppDataFolderExists();
