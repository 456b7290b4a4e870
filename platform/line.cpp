/*
 * Routes the serial operations and the clock through one replaceable table of functions, and keeps
 * the last failure for the error text. Two pointers steer it: the standard table, and the one in
 * use, which follows the standard until another is installed. The operations call the table in use
 * and pass its result through one check that records failures. Timer and Delay use the same table,
 * so line and clock change together.
 */
#include "platform/line.h"

#include "platform/rs232.h"
#include "platform/serialport.h"
#include "platform/utility.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

int giLastRS232Error = 0;
std::string gsLastErrorDetail;  // what the operator can do about the last failure, when known

// Until the event loop installs the serial ports, there are none.
int NoPortOpen(int, const char*, long, int, int, int, int, int)
{
    return RS232_NoteFailure(RS_DEVICE_NOT_FOUND, {});
}
int NoPort(int)
{
    return RS232_NoteFailure(RS_PORT_NOT_OPEN, {});
}
int NoPortRead(int, char*, int)
{
    return RS232_NoteFailure(RS_PORT_NOT_OPEN, {});
}
int NoPortWrite(int, const char*, int)
{
    return RS232_NoteFailure(RS_PORT_NOT_OPEN, {});
}

const LineOps kNoPorts = {NoPortOpen, NoPort, NoPort, NoPortRead, NoPortWrite, NoPort, NoPort, SteadyNow, SteadySleep, true};
// Both pointers start at the same table, which is how LINE_SetStandard knows that no other line
// has been installed.
const LineOps* gStandard = &kNoPorts;
const LineOps* gLine = &kNoPorts;

// A failure of a line other than the standard one is known by its code alone.
int Noted(int result)
{
    // For the standard line nothing is noted here, since that would replace a stored detail with
    // an empty one. Results of 0 or more leave the last error as it was.
    if (result < 0 && gLine != gStandard)
        RS232_NoteFailure(result, {});
    return result;
}

constexpr double kSleepAwakeSeconds = 0.0002;

}  // namespace

double SteadyNow()
{
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only differences between two readings mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SteadySleep(double seconds)
{
    // The kernel's timers end a sleep up to a tenth of a millisecond late: the sleep's last part
    // is waited out awake, so that the protocol's delays end on time.
    const double end = SteadyNow() + seconds;
    // A delay of 1 ms sleeps for 0.8 ms and yields through the last 0.2 ms; one of 0.1 ms is spent
    // wholly in the loop below. Zero or less returns at once.
    if (seconds > kSleepAwakeSeconds)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds - kSleepAwakeSeconds));
    while (SteadyNow() < end)
        std::this_thread::yield();
}

void LINE_SetStandard(const LineOps* ops)
{
    // Compared before gStandard changes: a line in use that is not the standard one, such as a
    // simulated gauge, stays installed.
    if (gLine == gStandard)
        gLine = ops;
    gStandard = ops;
}

// Code and detail are replaced together, so a detail never outlives its failure. The code is
// returned so that a caller can note and return it in one statement.
int RS232_NoteFailure(int code, std::string detail)
{
    giLastRS232Error = code;
    gsLastErrorDetail = std::move(detail);
    return code;
}

const LineOps* SetLineOps(const LineOps* ops)
{
    const LineOps* previous = gLine;
    // Null selects whatever is standard at this moment, while passing back the returned pointer
    // restores exactly that table.
    gLine = ops ? ops : gStandard;
    return previous;
}

const LineOps& DefaultLineOps()
{
    return *gStandard;
}

const LineOps& CurrentLineOps()
{
    return *gLine;
}

int OpenComConfig(int portNumber, const char* deviceName, long baudRate, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize)
{
    return Noted(gLine->open(portNumber, deviceName, baudRate, parity, dataBits, stopBits, inputQueueSize, outputQueueSize));
}

int CloseCom(int portNumber)
{
    return Noted(gLine->close(portNumber));
}

int GetInQLen(int portNumber)
{
    return Noted(gLine->inQLen(portNumber));
}

int ComRd(int portNumber, char* buffer, int count)
{
    return Noted(gLine->read(portNumber, buffer, count));
}

int ComWrt(int portNumber, const char* buffer, int count)
{
    return Noted(gLine->write(portNumber, buffer, count));
}

int GetOutQLen(int portNumber)
{
    return Noted(gLine->outQLen(portNumber));
}

int FlushInQ(int portNumber)
{
    return Noted(gLine->flushInQ(portNumber));
}

double Timer()
{
    // A time read before a table with another clock is installed cannot be compared with one read
    // after.
    return gLine->now();
}

void Delay(double seconds)
{
    gLine->sleep(seconds);
}

int ReturnRS232Err()
{
    return giLastRS232Error;
}

const char* GetRS232ErrorString(int errorCode)
{
    // The detail belongs to the last failure alone, so another code gets its general text. The
    // pointer returned here holds only until the next failure is noted.
    if (errorCode == giLastRS232Error && !gsLastErrorDetail.empty())
        return gsLastErrorDetail.c_str();
    switch (errorCode) {
    case 0:
        return "No error";
    case RS_INVALID_PORT_NUMBER:
        return "Invalid port number";
    case RS_PORT_NOT_OPEN:
        return "Port is not open";
    case RS_DEVICE_NOT_FOUND:
        return "Port not found: check the cable and the port number";
    case RS_PERMISSION_DENIED:
        return "Permission denied: the user may not open this port";
    case RS_PORT_BUSY:
        return "Port is in use by another program";
    case RS_INVALID_SETTINGS:
        return "The port does not accept the line settings";
    case RS_IO_ERROR:
        return "Input/output error: the device has gone away";
    default:
        return "Unknown system error";
    }
}
