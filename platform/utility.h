// Utility services of the run-time: a steady clock, plain sleeping, folder creation, the
// break-on-library-errors setting and developer traces. No user interface is touched here.
#pragma once

#include <cstdarg>
#include <string>

// Seconds from a steady clock; only differences between two readings mean anything.
double Timer();

// Sleeps for the given seconds without dispatching any event.
void Delay(double seconds);

// Creates one folder. 0 on success, a negative code on failure; an existing folder is a failure.
int MakeDir(const char* path);

// Keeps the debugging aid's new value and returns the previous one. It has no other effect here.
int SetBreakOnLibraryErrors(int newValue);

// The threading style of the calling thread for the helpers; there is nothing to set up on this
// platform, so it only reports success (0).
int CA_InitActiveXThreadStyleForCurrentThread(int threadId, int style);

// Appends bytes to a file (made when missing) in one write, so that entries of several programs
// appending to it never mix. 0, or a negative code.
int AppendToFile(const char* path, const std::string& bytes);
// Renames a file unless the new name is taken. 0, or a negative code.
int RenameWithoutReplacing(const char* from, const char* to);

// An exclusive lock on a file that several processes share (made when missing), held until
// released: the handle (>= 0), or a negative code when it cannot be had.
int LockFile(const char* path);
void UnlockFile(int handle);

// printf-style formatting into a string of any length.
std::string VFormat(const char* format, va_list args);

// A developer trace, printf-style. Off unless the logging category "tarvik.trace" is enabled
// (QT_LOGGING_RULES="tarvik.trace=true").
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
