// What the system says of this machine, its user and its processes, for the records of update runs.
#pragma once

#include <string>

// The machine's host name; "unknown" when it has none.
std::string SYSTEM_HostName();
// The name of the user the program runs as (the numeric id when it has no name).
std::string SYSTEM_UserName();

// A process as it can be told apart from a later one with the same number: its id and its start
// time since boot (in clock ticks).
struct ProcessIdentity {
    long long pid = 0;
    long long startTicks = 0;
};
ProcessIdentity SYSTEM_ThisProcess();
// Whether that very process is still running on this machine.
bool SYSTEM_ProcessRunning(const ProcessIdentity& process);
