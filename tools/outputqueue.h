// A program's standard output and error that never hold the thread that writes them: both are
// taken over at the file descriptors, so every line the program or a library prints goes into a
// queue in memory, and a thread of their own writes the queue out to the real stdout and stderr at
// the pace of whoever reads them (a test executive that stops reading for a while, a terminal
// after Ctrl-S, a full pipe). While the reader is behind (lines gather), progress lines (a JSON "progress" event,
// "PROGRESS ", "firmware block ") for the same port are coalesced: the latest value takes the
// place of the last one not yet read, passing only phase lines and status texts. Every other line
// is kept whole and in order. A reader that has gone (a
// closed pipe) drops the lines. At the end the queue is given a bounded time to be read.
#pragma once

#include <string>

// Takes fd 1 and fd 2 over; false when it could not (the program then writes as before).
bool OUTPUTQUEUE_Start();
// Whether the reader has fallen behind: more lines wait than one that keeps up lets gather.
bool OUTPUTQUEUE_Behind();
// How many progress lines were coalesced so far, and whether the reader went (EPIPE or another
// write error: the lines are dropped from then on, with why).
long OUTPUTQUEUE_Coalesced();
bool OUTPUTQUEUE_Lost(std::string* why);
// Gives the real descriptors back and waits up to seconds for the queue to be written out (or a
// SIGINT, SIGTERM or SIGHUP): true when all of it was. What is left is dropped with the process.
bool OUTPUTQUEUE_Finish(double seconds);
