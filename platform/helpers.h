// Native stand-ins for the helpers that extract packages, find folders, check the run-time and find
// the gauge's port. They keep the helpers' names, results and log lines; init steps that only made
// sense for loadable helpers return 0 at once.
#pragma once

#include <cstddef>
#include <string>

constexpr int kHelperCallFailed = 28;  // result of a helper call that could not be made

// The user's local application-data folder (XDG_DATA_HOME, else ~/.local/share); empty if unknown.
std::string LocalAppDataFolder();

int FILECOMPUTILS_Init();
// Fills the caller's zeroed buffer with the local application-data folder followed by "/Tarvik".
// 0, or 28 (buffer untouched, logged) when the folder is unknown or does not fit the buffer.
int FILECOMPUTILS_GetLocalAppDataPath(char* buffer, std::size_t bufferSize);

int LISTFTDIPORTS_Init();
// The COM number of an attached FTDI USB-serial device (USB vendor id 0x0403): the number of the
// ports/COMn link that points at it, else k + 1 for /dev/ttyUSBk; 0 when there is none.
int LISTFTDIPORTS_GetPortNumber();

// The run-time check: the user interface run-time must be at least the version the program was
// built with. Handles and exceptions are plain integers here (0: none).
using HelperHandle = int;
using HelperException = int;
int Initialize_WindowsDirectoryUtils();
int Close_WindowsDirectoryUtils();
int WindowsDirectoryUtils_WinDirUtils__Create(HelperHandle* instance, HelperException* exception);
int WindowsDirectoryUtils_WinDirUtils_CheckIfdotNet45or451FromRegistry(HelperHandle instance, int* result,
                                                                       HelperException* exception);
int WindowsDirectoryUtils_WinDirUtils_GetFrameworkVersionFromRegistry(HelperHandle instance, std::string* result,
                                                                      HelperException* exception);
