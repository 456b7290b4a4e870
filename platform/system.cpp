/*
 * Reads the host name, the effective user and process identities from the system and /proc,
 * pairing a process id with its start ticks so that SYSTEM_ProcessRunning, which reads them again,
 * does not take a reused id for the earlier process.
 */
#include "platform/system.h"

#include <fstream>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

namespace {

// Field 22 of /proc/PID/stat; 0 when the process is not there. The command name (field 2) may
// hold spaces and parentheses, so the fields are counted from its last ")".
long long StartTicks(long long pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    // What follows the name begins at field 3: from "7 (a) b) S 1 ..." the first word read is "S".
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22)
            return std::strtoll(field.c_str(), nullptr, 10);
    return 0;
}

}  // namespace

std::string SYSTEM_HostName()
{
    char name[256] = {};
    // One byte is kept back, so a name cut to fit still ends in a zero of the cleared array.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "unknown";
    return name;
}

std::string SYSTEM_UserName()
{
    const uid_t user = ::geteuid();
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(user);
}

ProcessIdentity SYSTEM_ThisProcess()
{
    const long long pid = ::getpid();
    return {pid, StartTicks(pid)};
}

bool SYSTEM_ProcessRunning(const ProcessIdentity& process)
{
    return process.pid > 0 && StartTicks(process.pid) == process.startTicks;
}
