// Low latency for the gauge's USB-serial adapter. Its driver holds received bytes until a packet
// fills or its latency timer runs out (16 ms unless told); the standard serial flag
// ASYNC_LOW_LATENCY, set with the TIOCSSERIAL ioctl, makes that 1 ms. Asked for on every open, given
// back on close, so that other programs find the adapter as it was. A device that refuses (a
// pseudo-terminal does) is no failure: the refusal is logged once a port, with its reason. No Qt.
#pragma once

#include <string>

// The serial flags of an open descriptor: read and written through the ioctls, or through a
// stand-in that tests install. Each returns 0, or -1 with why.
struct SerialFlagOps {
    int (*get)(int fd, int* flags, std::string* why);
    int (*set)(int fd, int flags, std::string* why);
};
// nullptr: the real ioctls again.
void LOWLATENCY_SetOps(const SerialFlagOps* ops);

// What to give back on close: whether the flag was changed, and the flags before.
struct LatencyRestore {
    bool changed = false;
    int previousFlags = 0;
};
// Asks for low latency on the port's descriptor.
LatencyRestore LOWLATENCY_Request(int portNumber, int fd);
// Gives the port its flags back, when they were changed.
void LOWLATENCY_Restore(int fd, const LatencyRestore& restore);
