// Native stand-ins for the helpers that extract packages, find folders, check the run-time and find
// the gauge's port. They keep the helpers' names, results and log lines; init steps that only made
// sense for loadable helpers return 0 at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int kHelperCallFailed = 28;  // result of a helper call that could not be made

// Where the helpers' log lines go (the program's log, which start-up installs); none before.
void HELPERS_SetLogSink(void (*sink)(const std::string& line));

// The user's local application-data folder (XDG_DATA_HOME, else ~/.local/share); empty if unknown.
std::string LocalAppDataFolder();

constexpr long long kUnzipMaxEntryBytes = 64LL * 1024 * 1024;  // a package file is far smaller
// An archive holds one such file, compressed or stored, and a comment of at most 64 KiB.
constexpr long long kArchiveMaxBytes = kUnzipMaxEntryBytes + 1024 * 1024;

// The archive's bytes, read once (a link followed, but only to a regular file of at most
// kArchiveMaxBytes): 0, or a negative code with why. What a load checks and sends is read from
// these bytes, never from the path again.
int FILECOMPUTILS_ReadArchive(const char* archivePath, std::string* bytes, std::string* why);

int FILECOMPUTILS_Init();
// Extracts the archive's one file into folder when its name is exactly entryName (a plain name:
// no folder part, no "..", not a link). 0 when it was written, and also when the one entry has
// another name (nothing is written then); a negative code, logged, when the archive is not a
// readable ZIP, is encrypted, holds more or fewer than one entry, is not a plain file, would
// expand beyond kUnzipMaxEntryBytes, or cannot be written. A failure leaves nothing behind.
// report, when given, says why in words (why), and the one entry's name when it is another
// (otherName, printable characters only).
struct UnzipReport {
    std::string why;
    std::string otherName;
};
int FILECOMPUTILS_UnzipFileTo(const char* archivePath, const char* folder, const char* entryName, UnzipReport* report = nullptr);
// The same for an archive already in memory (archivePath names it in the log).
int FILECOMPUTILS_UnzipBytesTo(const std::string& bytes, const char* archivePath, const char* folder, const char* entryName,
                               UnzipReport* report = nullptr);
// Writes a ZIP archive with the given entries (deflated), for the tools that make packages.
// 0, or a negative code. An entry may be made a symbolic link (its bytes are the target). The
// entries carry the time SOURCE_DATE_EPOCH gives when it is set (reproducible builds), else now.
struct ZipEntry {
    std::string name;
    std::string bytes;
    bool symbolicLink = false;
};
int FILECOMPUTILS_ZipFiles(const char* archivePath, const std::vector<ZipEntry>& entries, const std::string& comment = {});
// The archive's comment (empty when it has none): 0, or a negative code when it is not a readable
// archive or its comment is longer than maxBytes.
int FILECOMPUTILS_ReadArchiveComment(const char* archivePath, std::size_t maxBytes, std::string* comment);
int FILECOMPUTILS_ReadArchiveCommentOf(const std::string& bytes, std::size_t maxBytes, std::string* comment);
// Gives the archive this comment (at most 65,535 bytes), its entries left as they are: 0, or a
// negative code.
int FILECOMPUTILS_SetArchiveComment(const char* archivePath, const std::string& comment);
// Fills the caller's zeroed buffer with the local application-data folder followed by "/Tarvik".
// 0, or 28 (buffer untouched, logged) when the folder is unknown or does not fit the buffer.
int FILECOMPUTILS_GetLocalAppDataPath(char* buffer, std::size_t bufferSize);

int LISTFTDIPORTS_Init();
// The COM number of an attached FTDI USB-serial device (USB vendor id 0x0403): the number of the
// ports/COMn link that points at it, else k + 1 for /dev/ttyUSBk; with no such device, the first
// ports/COMn link (as --list-ports lists it); 0 when there is none.
int LISTFTDIPORTS_GetPortNumber();
// The COM numbers of every attached FTDI adapter, in ascending order.
std::vector<int> LISTFTDIPORTS_GetPortNumbers();
// A port the tool can use: every USB-serial adapter attached, and every ports/COMn link of the
// data folder, by COM number.
struct PortReport {
    int number = 0;
    std::string device;                 // what it stands for, links followed
    std::string stablePath;             // /dev/serial/by-id/... where there is one
    std::string link;                   // the data folder's ports/COMn link, when one names it
    int vendorId = -1, productId = -1;  // USB ids; -1: not a USB device
    std::string serial;
    bool latencyApplies = false;  // an FTDI adapter whose latency timer the driver sets
    std::string holders;          // the programs that hold it open
    bool userMayOpen = false;
    std::string group;  // the group that owns it (to join when the user may not open it)
};
std::vector<PortReport> LISTFTDIPORTS_ListPorts();
// The USB serial number of the adapter behind the device (links followed); empty when the system
// knows none.
std::string LISTFTDIPORTS_GetAdapterSerial(const std::string& devicePath);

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
