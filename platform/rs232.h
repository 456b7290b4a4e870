// Serial ports by number. Port n is the device that the link "ports/COMn" in the per-user data
// folder points to, else /dev/ttyUSB<n-1>. One device per number; operations on a port that is not
// open fail with RS_PORT_NOT_OPEN. Results: 0 or a byte count on success, a negative code on failure.
// A device that has gone away (unplugged, its other end closed) fails the next operation with
// RS_IO_ERROR.
#pragma once

#include <map>
#include <string>
#include <vector>

constexpr int RS_UNKNOWN_SYSTEM_ERROR = -1;
constexpr int RS_INVALID_PORT_NUMBER = -2;
constexpr int RS_PORT_NOT_OPEN = -3;
constexpr int RS_DEVICE_NOT_FOUND = -4;
constexpr int RS_PERMISSION_DENIED = -5;
constexpr int RS_PORT_BUSY = -6;
constexpr int RS_INVALID_SETTINGS = -7;
constexpr int RS_IO_ERROR = -8;

// What the program keeps of the line's input: four of the largest frames. A gauge (or a fault) that
// floods the line fills it, and the rest waits in the operating system's buffer, so memory stays
// bounded whatever comes.
constexpr int kInputQueueLimitBytes = 8192;

constexpr int kFirstPortNumber = 1;
constexpr int kLastPortNumber = 255;

// Opens port n; parity 0 none, 1 odd, 2 even; stopBits 1 or 2. An empty device name takes the
// standard device of the number, which must be a character device. The queue sizes are accepted
// for the caller's sake; the input is held to kInputQueueLimitBytes, the operating system's
// output queue serves.
int OpenComConfig(int portNumber, const char* deviceName, long baudRate, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize);
int CloseCom(int portNumber);

// Bytes waiting to be read; sees what the operating system has received without an event loop.
int GetInQLen(int portNumber);
// Moves up to count waiting bytes into buffer; waits briefly for bytes that are announced but not
// yet there. Returns the number moved.
int ComRd(int portNumber, char* buffer, int count);
// Queues count bytes for sending; returns count.
int ComWrt(int portNumber, const char* buffer, int count);
// Bytes not yet handed to the device.
int GetOutQLen(int portNumber);
int FlushInQ(int portNumber);

// The code of the last failure of any operation above, and a text for an operator; for the last
// failure to open a port the text says what to do (join the port's group, close the program that
// holds it).
int ReturnRS232Err();
const char* GetRS232ErrorString(int errorCode);

// The device that port n stands for (the target of the COMn link, else /dev/ttyUSB<n-1>).
std::string RS232_DevicePath(int portNumber);
// The other programs that hold the device open ("name (pid n), ..."; empty: none), and the group
// that owns it.
std::string RS232_HoldersOf(const std::string& device);
// The same for many devices in one look at the machine's processes, by device as given (a device
// nobody else holds has no entry).
std::map<std::string, std::string> RS232_HoldersOfEach(const std::vector<std::string>& devices);
std::string RS232_GroupOf(const std::string& device);
// What to tell the operator of a port that the programs named in holders ("name (pid n), ...")
// hold: whom to close, or how to stop a service that takes serial adapters.
std::string RS232_BusyText(const std::string& device, const std::string& holders);
