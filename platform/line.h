// The serial line and the clock as one table of functions. The serial operations of rs232.h and
// Timer and Delay of utility.h go through the table installed here; its default (the standard
// line) is QSerialPort and the steady clock once the event loop has started (events.h), and before
// that the steady clock with no ports. A simulated gauge (or a fuzzer) can stand behind the line in process, on a clock
// of its own. Each entry keeps the result rules of the operation it stands for.
#pragma once

struct LineOps {
    int (*open)(int port, const char* deviceName, long baudRate, int parity, int dataBits, int stopBits, int inputQueueSize,
                int outputQueueSize);
    int (*close)(int port);
    int (*inQLen)(int port);
    int (*read)(int port, char* buffer, int count);
    int (*write)(int port, const char* buffer, int count);
    int (*outQLen)(int port);
    int (*flushInQ)(int port);
    double (*now)();  // seconds
    void (*sleep)(double seconds);
    bool realTime;  // the clock is the world's: an idle wait for events may sleep
};

// Installs a table (null: the default) and returns the one it replaces. The table must outlive its use.
const LineOps* SetLineOps(const LineOps* ops);
const LineOps& DefaultLineOps();
const LineOps& CurrentLineOps();
