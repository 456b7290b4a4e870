/*
 * Implements the port operations over QSerialPort and offers them as a LineOps table. An open that
 * succeeds stores the port and its latency record under the port number, the other operations look
 * the port up there, and a close removes both. Input and output advance through zero or short
 * waits inside the calls, so no event loop has to run. Port errors become RS_ codes, which go
 * through Fail so that the last failure is noted along with any advice. When an open is refused,
 * /proc is searched for the processes that hold the device, to tell the operator whom to close.
 */
#include "platform/rs232.h"

#include "platform/helpers.h"
#include "platform/line.h"
#include "platform/lowlatency.h"
#include "platform/serialport.h"
#include "platform/utility.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReadWaitMilliseconds = 1000;  // ComRd: longest wait for announced bytes

// Owns the ports. An entry lasts from a successful open until the close, even when the device has
// vanished in between.
std::map<int, std::unique_ptr<QSerialPort>> gPorts;
std::map<int, LatencyRestore> gLatency;  // what each open port's close gives back
int Fail(int code, std::string detail = {})
{
    return RS232_NoteFailure(code, std::move(detail));
}

// For a text to the operator, so it returns something in each case: "dialout" when the device
// cannot be examined, and the bare number when the group has no name.
std::string GroupOf(const std::string& device)
{
    struct stat status {};
    if (::stat(device.c_str(), &status) != 0)
        return "dialout";
    const group* owner = ::getgrgid(status.st_gid);
    return owner ? owner->gr_name : std::to_string(status.st_gid);
}

std::string UserName()
{
    const passwd* user = ::getpwuid(::getuid());
    // Without an account entry the text keeps "$USER", which the shell fills in when the operator
    // runs the suggested command.
    return user ? user->pw_name : "$USER";
}

// The program's whole name (its first argument); "comm" holds only 15 characters.
std::string ProgramName(const std::filesystem::path& process)
{
    std::ifstream commandLine(process / "cmdline");
    std::string name;
    // The arguments in cmdline are separated by null bytes, so reading up to the first one gives
    // the program's path, spaces included.
    std::getline(commandLine, name, '\0');
    name = std::filesystem::path(name).filename().string();
    // cmdline is empty for a kernel thread or a process that has ended but not been collected; the
    // short name serves then.
    if (name.empty()) {
        std::ifstream comm(process / "comm");
        std::getline(comm, name);
    }
    return name;
}

// The other processes that hold each device open, as "name (pid n), ...", by device as given:
// one pass over the processes, however many devices are asked for.
std::map<std::string, std::string> HoldersOfEach(const std::vector<std::string>& devices)
{
    std::map<std::string, std::string> holders;
    // The links under /proc name the real device, so the devices asked for are resolved before
    // comparing. A COM1 link and the /dev/ttyUSB0 it points to share one key, and both get the
    // answer.
    std::map<std::filesystem::path, std::vector<std::string>> byTarget;  // canonical path: the devices as asked
    for (const std::string& device : devices) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(device, error);
        // A device that cannot be resolved is left out of the search and so gets no entry.
        if (!error)
            byTarget[target].push_back(device);
    }
    if (byTarget.empty())
        return holders;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        // Only the folders with all-digit names are processes. This program is skipped because its
        // own open ports are not what the caller asks about.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        // A process may end during the scan, and the descriptors of another user's process are
        // usually unreadable. The error code makes opening such a folder yield no entries instead
        // of an exception, so an empty result does not prove that nobody holds the device.
        std::error_code ignored;
        std::vector<const std::vector<std::string>*> held;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
            const auto found = byTarget.find(std::filesystem::read_symlink(fd.path(), ignored));
            // One process may have the same device open on several descriptors; the second test
            // keeps it from being named twice. The stored pointers stay valid because byTarget no
            // longer changes during the scan.
            if (found != byTarget.end() && std::find(held.begin(), held.end(), &found->second) == held.end())
                held.push_back(&found->second);
        }
        if (held.empty())
            continue;
        const std::string name = ProgramName(process.path()) + " (pid " + pid + ")";
        for (const std::vector<std::string>* asked : held)
            for (const std::string& device : *asked)
                holders[device] += (holders[device].empty() ? "" : ", ") + name;
    }
    return holders;
}

std::string HoldersOf(const std::string& device)
{
    // Indexing the returned map gives an empty string for a device without known holders.
    return HoldersOfEach({device})[device];
}

QSerialPort* FindPort(int portNumber)
{
    auto it = gPorts.find(portNumber);
    return it == gPorts.end() ? nullptr : it->second.get();
}

// Takes the port's pending error: 0 for none (a poll that found nothing is not a failure), else
// the negative code. A vanished device stays failed until it is closed.
int TakeError(QSerialPort& port)
{
    QSerialPort::SerialPortError error = port.error();
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        port.clearError();
        return 0;
    case QSerialPort::ResourceError:
        return RS_IO_ERROR;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        port.clearError();
        return RS_IO_ERROR;
    default:
        port.clearError();
        return RS_UNKNOWN_SYSTEM_ERROR;
    }
}

// The open port with what the system has received taken in; null (with *code) when it is not open
// or has failed.
QSerialPort* PolledPort(int portNumber, int* code)
{
    QSerialPort* port = FindPort(portNumber);
    if (!port) {
        *code = Fail(RS_PORT_NOT_OPEN);
        return nullptr;
    }
    // A wait of 0 ms takes in what has arrived without blocking. Its result is ignored because
    // false can mean either that nothing came or that the port failed; TakeError tells the two
    // apart.
    port->waitForReadyRead(0);
    if (int error = TakeError(*port)) {
        *code = Fail(error);
        return nullptr;
    }
    return port;
}

// Linux says "permission" both for a user without the right and for a port that another program
// holds; which one it is, and what to do about it, is told apart here.
int OpenFailed(const QSerialPort& port, const std::string& device)
{
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return Fail(RS_DEVICE_NOT_FOUND);
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        // The rights are tested directly: if the user may read and write the device, the refusal
        // is put down to another holder. That holds even when the search finds none, and
        // RS232_BusyText then speaks of "another program".
        if (::access(device.c_str(), R_OK | W_OK) != 0) {
            const std::string group = GroupOf(device);
            // Nobody should join root to reach a port: such a device needs a rule that gives it a group.
            if (group == "root")
                return Fail(RS_PERMISSION_DENIED, "Permission denied for " + device +
                                                      ": it belongs to root and no group may use it. Install the "
                                                      "updater's udev rule (or ask the administrator) so that it "
                                                      "goes to the group 'dialout', then join that group.");
            return Fail(RS_PERMISSION_DENIED, "Permission denied for " + device + ": the user must be in the group '" + group +
                                                  "' that owns the port. Run 'sudo adduser " + UserName() + " " + group +
                                                  "', then log out and in again.");
        } else {
            return Fail(RS_PORT_BUSY, RS232_BusyText(device, HoldersOf(device)));
        }
    case QSerialPort::UnsupportedOperationError:
        return Fail(RS_INVALID_SETTINGS);
    default:
        return Fail(RS_UNKNOWN_SYSTEM_ERROR);
    }
}

// Declared ahead because opening a number that is already open closes it first.
int QtCloseCom(int portNumber);

std::string DevicePath(int portNumber)
{
    std::string link = LocalAppDataFolder() + "/Tarvik/ports/COM" + std::to_string(portNumber);
    QFileInfo info(QString::fromStdString(link));
    // Only the link itself is tested, not its target. A link to an unplugged adapter therefore
    // still gives its target, and the open fails with RS_DEVICE_NOT_FOUND instead of falling back
    // to a different adapter. Without a link, port 3 is /dev/ttyUSB2.
    if (info.isSymLink())
        return info.symLinkTarget().toStdString();
    return "/dev/ttyUSB" + std::to_string(portNumber - 1);
}

int QtOpenComConfig(int portNumber, const char* deviceName, long baudRate, int parity, int dataBits, int stopBits, int, int)
{
    if (portNumber < kFirstPortNumber || portNumber > kLastPortNumber)
        return Fail(RS_INVALID_PORT_NUMBER);
    // The old port goes before the new device is looked at, so when the reopening fails the number
    // is left closed.
    if (FindPort(portNumber))
        QtCloseCom(portNumber);

    std::string device = (deviceName && *deviceName) ? deviceName : DevicePath(portNumber);
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device));
    struct stat status {};
    if (::stat(device.c_str(), &status) != 0)
        return Fail(RS_DEVICE_NOT_FOUND);
    // A file, folder or FIFO at the port's name is no serial port, and opening a FIFO could block.
    if (!S_ISCHR(status.st_mode))
        return Fail(RS_DEVICE_NOT_FOUND, device + " is not a serial device: check the link ports/COM" +
                                             std::to_string(portNumber) + " in the data folder.");
    if (!port->open(QIODevice::ReadWrite))
        return OpenFailed(*port, device);

    static const std::map<int, QSerialPort::Parity> kParities = {
        {0, QSerialPort::NoParity}, {1, QSerialPort::OddParity}, {2, QSerialPort::EvenParity}};
    auto parityIt = kParities.find(parity);
    // The order matters: the chain stops at the first false part, so parityIt is dereferenced only
    // after it was found, and the casts see only checked data and stop bits. The values 5 to 8 are
    // those of the DataBits enumeration itself.
    bool configured = parityIt != kParities.end() && dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2) &&
                      port->setBaudRate(static_cast<qint32>(baudRate)) && port->setParity(parityIt->second) &&
                      port->setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) &&
                      port->setStopBits(stopBits == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop) &&
                      port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        port->close();
        return Fail(RS_INVALID_SETTINGS);
    }
    port->setReadBufferSize(kInputQueueLimitBytes);
    // Drops any error left from the setup, which the first TakeError would otherwise report as a
    // failure of a later operation.
    port->clearError();
    // Asked for after the last step that can fail, so the early returns above have no flags to
    // give back.
    gLatency[portNumber] = LOWLATENCY_Request(portNumber, static_cast<int>(port->handle()));
    gPorts[portNumber] = std::move(port);
    RS232_NoteFailure(ReturnRS232Err(), {});  // the last failure stays, its advice is stale
    return 0;
}

int QtCloseCom(int portNumber)
{
    auto it = gPorts.find(portNumber);
    if (it == gPorts.end())
        return Fail(RS_PORT_NOT_OPEN);
    // Must come before close(), since the descriptor is valid only while the port is open.
    LOWLATENCY_Restore(static_cast<int>(it->second->handle()), gLatency[portNumber]);
    gLatency.erase(portNumber);
    it->second->close();
    gPorts.erase(it);
    return 0;
}

int QtGetInQLen(int portNumber)
{
    int code = 0;
    QSerialPort* port = PolledPort(portNumber, &code);
    return port ? static_cast<int>(port->bytesAvailable()) : code;
}

int QtComRd(int portNumber, char* buffer, int count)
{
    QSerialPort* port = FindPort(portNumber);
    if (!port)
        return Fail(RS_PORT_NOT_OPEN);
    if (count <= 0)
        return 0;
    // One deadline covers the whole call, not each wait, so a slow trickle of bytes cannot extend
    // it.
    QDeadlineTimer deadline(kReadWaitMilliseconds);
    int done = 0;
    while (done < count) {
        qint64 got = port->read(buffer + done, count - done);
        if (got < 0)
            return Fail(RS_IO_ERROR);
        done += static_cast<int>(got);
        // Running out of time is no failure: the caller gets the smaller count. If 4 of 10 bytes
        // are there, the first read moves 4, and the loop returns 4 should the other 6 not come
        // within the 1000 ms. The test follows the read, so waiting bytes are moved at least once.
        if (done == count || deadline.hasExpired())
            break;
        // Waits at most 10 ms at a time, then tries to read again; the remaining time shortens the
        // last wait.
        port->waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 10)));
        if (int error = TakeError(*port))
            return Fail(error);
    }
    return done;
}

int QtComWrt(int portNumber, const char* buffer, int count)
{
    QSerialPort* port = FindPort(portNumber);
    if (!port)
        return Fail(RS_PORT_NOT_OPEN);
    if (count <= 0)
        return 0;
    // An error still pending from earlier is reported before anything is queued, so that one found
    // after the write belongs to the write.
    if (int error = TakeError(*port))
        return Fail(error);
    // write() only puts the bytes into QSerialPort's buffer. They leave during a later wait, such
    // as the one in QtGetOutQLen, so a returned count does not mean they were sent.
    qint64 queued = port->write(buffer, count);
    if (queued != count) {
        int error = TakeError(*port);
        // A short count without a pending error still has to fail, because 0 would look like
        // success to the caller.
        return Fail(error ? error : RS_IO_ERROR);
    }
    return count;
}

int QtGetOutQLen(int portNumber)
{
    QSerialPort* port = FindPort(portNumber);
    if (!port)
        return Fail(RS_PORT_NOT_OPEN);
    // Besides counting, this call moves output on: the wait of 0 ms hands over what the device
    // takes now, without blocking. Calling it repeatedly drains the queue.
    if (port->bytesToWrite() > 0)
        port->waitForBytesWritten(0);
    if (int error = TakeError(*port))
        return Fail(error);
    return static_cast<int>(port->bytesToWrite());
}

int QtFlushInQ(int portNumber)
{
    int code = 0;
    // Polling first makes a port that has failed return its code here instead of seeming to be
    // flushed.
    QSerialPort* port = PolledPort(portNumber, &code);
    if (!port)
        return code;
    // Input can sit in two places: clear() drops what the system holds, and readAll() discards
    // whatever is left in QSerialPort's own buffer.
    port->clear(QSerialPort::Input);
    port->readAll();
    return 0;
}

// Filled by position, so the order must follow the fields of LineOps. Functions with the same
// signature, such as QtGetInQLen and QtGetOutQLen, could be swapped without the compiler noticing.
const LineOps kSerialPortLine = {QtOpenComConfig, QtCloseCom, QtGetInQLen, QtComRd,     QtComWrt,
                                 QtGetOutQLen,    QtFlushInQ, SteadyNow,   SteadySleep, true};

}  // namespace

const LineOps& RS232_SerialPortLine()
{
    return kSerialPortLine;
}

std::string RS232_DevicePath(int portNumber)
{
    return DevicePath(portNumber);
}

std::string RS232_HoldersOf(const std::string& device)
{
    return HoldersOf(device);
}

std::map<std::string, std::string> RS232_HoldersOfEach(const std::vector<std::string>& devices)
{
    return HoldersOfEach(devices);
}

std::string RS232_GroupOf(const std::string& device)
{
    return GroupOf(device);
}

std::string RS232_BusyText(const std::string& device, const std::string& holders)
{
    // Each return below completes this sentence. Holders "logger (pid 812)" on /dev/ttyUSB0 give
    // "Port /dev/ttyUSB0 is in use by logger (pid 812): close it there first."
    std::string text = "Port " + device + " is in use by " + (holders.empty() ? std::string("another program") : holders);
    // Two services of the desktop take USB-serial adapters for their own: say how to stop them.
    if (holders.find("ModemManager") != std::string::npos)
        return text + ": ModemManager probes new serial adapters. Stop it ('sudo systemctl stop ModemManager') "
                      "or install the updater's udev rule, which tells it to leave FTDI adapters alone.";
    // Reached only when ModemManager is not among the holders; if both hold the port, the operator
    // gets the ModemManager advice alone.
    if (holders.find("brltty") != std::string::npos)
        return text + ": brltty takes some USB-serial adapters for braille displays. Without a braille display, "
                      "remove it ('sudo apt remove brltty').";
    return text + ": close it there first.";
}
