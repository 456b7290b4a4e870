/*
 * Reads a descriptor's serial flags, adds the low-latency one and returns a record that the caller
 * keeps and later passes to the restore with the same descriptor. Both steps go through the gOps
 * table. When the flag was already there or could not be set, the record stays unchanged and the
 * restore does nothing.
 */
#include "platform/lowlatency.h"

#include "platform/helperlog.h"

#include <cerrno>
#include <cstring>
#include <set>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

int IoctlGet(int fd, int* flags, std::string* why)
{
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        *why = std::strerror(errno);
        return -1;
    }
    *flags = serial.flags;
    return 0;
}

int IoctlSet(int fd, int flags, std::string* why)
{
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        *why = std::strerror(errno);
        return -1;
    }
    // TIOCSSERIAL takes the whole structure, so the current one is read first and only its flags
    // are replaced.
    serial.flags = flags;
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0) {
        *why = std::strerror(errno);
        return -1;
    }
    return 0;
}

const SerialFlagOps kIoctls = {IoctlGet, IoctlSet};
const SerialFlagOps* gOps = &kIoctls;
std::set<int> gRefusalsLogged;  // the ports whose refusal is in the log already

}  // namespace

void LOWLATENCY_SetOps(const SerialFlagOps* ops)
{
    gOps = ops ? ops : &kIoctls;
    gRefusalsLogged.clear();
}

LatencyRestore LOWLATENCY_Request(int portNumber, int fd)
{
    LatencyRestore restore;
    std::string why;
    int flags = 0;
    if (gOps->get(fd, &flags, &why) == 0) {
        if (flags & ASYNC_LOW_LATENCY)
            return restore;  // already so: nothing to give back
        if (gOps->set(fd, flags | ASYNC_LOW_LATENCY, &why) == 0) {
            restore.changed = true;
            restore.previousFlags = flags;
            return restore;
        }
    }
    // insert reports true only for a number new to the set, so reopening a refused port does not
    // repeat the line.
    if (gRefusalsLogged.insert(portNumber).second)
        HELPERS_Log("OpenComConfig::COM%d Low Latency Not Set (%s)", portNumber, why.c_str());
    return restore;
}

void LOWLATENCY_Restore(int fd, const LatencyRestore& restore)
{
    std::string why;
    if (restore.changed)
        gOps->set(fd, restore.previousFlags, &why);
}
