// Utility services of the run-time: the clock, plain sleeping, folder creation, the data folder's
// files, the break-on-library-errors setting and developer traces. Nothing here needs Qt.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

// Seconds from the line's clock (the steady clock unless another line is installed, line.h); only
// differences between two readings mean anything.
double Timer();

// Sleeps for the given seconds on the line's clock without dispatching any event.
void Delay(double seconds);

// Creates one folder. 0 on success, a negative code on failure; an existing folder is a failure.
int MakeDir(const char* path);

// Keeps the debugging aid's new value and returns the previous one. It has no other effect here.
int SetBreakOnLibraryErrors(int newValue);

// The threading style of the calling thread for the helpers; there is nothing to set up on this
// platform, so it only reports success (0).
int CA_InitActiveXThreadStyleForCurrentThread(int threadId, int style);

// Files of the program's data folder are opened only as what they claim to be: never through a
// symbolic link at the last component, only when they are regular files (a FIFO, folder or device
// in their place is refused without blocking), and for writing only when no other name links to
// the same file. Each open says why it refused (why may be null).
enum class DataFileMode {
    Read,    // an existing file
    Write,   // made when missing, emptied
    Append,  // made when missing, written at its end
    Lock,    // made when missing, read and written
};
// A file descriptor (>= 0), or -1.
int OpenDataFile(const char* path, DataFileMode mode, std::string* why);
// The whole file, when it is a regular file of at most maxBytes: 0, or -1 (with why).
int ReadDataFile(const char* path, std::size_t maxBytes, std::string* bytes, std::string* why);
// A settings file of the system's (which, as files under /etc often are, may be a link): opened
// without waiting, so that a FIFO or a device in its place holds nobody, and read whole only when
// it is a regular file of at most maxBytes: 0; 1 when there is nothing at path; -1 (with why).
int ReadSystemSettingsFile(const char* path, std::size_t maxBytes, std::string* bytes, std::string* why);
// The size bytes of a file already opened and checked: 0, or -1 (with why).
int ReadOpenFile(int file, std::size_t size, std::string* bytes, std::string* why);
// Replaces the file's contents (made when missing): 0, or -1 (with why).
int WriteDataFile(const char* path, const std::string& bytes, std::string* why);

// Appends bytes to a file (made when missing) in one write, so that entries of several programs
// appending to it never mix; a write cut short (a full disk) is cut back off the file. 0, or -1.
int AppendToFile(const char* path, const std::string& bytes, std::string* why = nullptr);
// Renames a file unless the new name is taken. 0, or a negative code.
int RenameWithoutReplacing(const char* from, const char* to);

// An exclusive lock on a file that several processes share (made when missing), held until
// released: the handle (>= 0); LOCK_HELD when another process still holds it after waitSeconds;
// -1 when the file cannot be opened or locked (with why).
constexpr int LOCK_HELD = -2;
int LockFile(const char* path, double waitSeconds, std::string* why = nullptr);
void UnlockFile(int handle);

// printf-style formatting into a string of any length.
std::string VFormat(const char* format, va_list args);
// Outside text made safe to show or log as one line: what a terminal would act on (the C0 and C1
// controls, DEL) or what turns the text around it (the bidirectional and other format controls:
// U+061C, U+200E/F, U+202A to U+202E, U+2066 to U+2069) written as \xNN or \u{NNNN}, and every
// byte that is no part of well-formed UTF-8 as \xNN. On a terminal such text could move the
// cursor, retitle the window or read backwards; in the log, forge a line.
std::string PrintableText(const std::string& text);
// The length of the well-formed UTF-8 sequence at text[at] (1 for an ASCII byte), or 0 where none
// begins there: a stray continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF, a sequence cut short.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);
// Whether text is well-formed UTF-8: a sequence begins at each of its characters.
bool IsUtf8(const std::string& text);
// Whether text is well-formed UTF-8 with nothing PrintableText would escape: a label that can be
// kept, shown and found again as given (a gauge id, an operator, a lot, a station's name).
bool IsPrintableUtf8(const std::string& text);
// The text without the blanks (spaces, tabs, carriage returns) at its ends.
std::string Trimmed(const std::string& text);
// The text's lines, without their ends ("\n" or "\r\n"); a last line without an end counts.
std::vector<std::string> SplitLines(const std::string& text);
// Where a module's lines go (the log, the developer traces): formatted only when there is a sink.
using TextSink = void (*)(const std::string& text);
void VPrintToSink(const TextSink& sink, const char* format, va_list args);

// A developer trace, printf-style, to the trace sink; none is installed unless the event loop
// finds the logging category "tarvik.trace" enabled (QT_LOGGING_RULES="tarvik.trace=true").
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetTraceSink(TextSink sink);
