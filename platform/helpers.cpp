/*
 * Finds which COM numbers stand for the attached USB serial adapters and checks that the Qt in use
 * is new enough. A number comes from a COMn link in the data folder, matched to an adapter by
 * comparing canonical device paths, or else from the ttyUSB name. The full listing starts from the
 * adapters, merges the links in, and only then adds holders, stable paths and access rights, since
 * these are looked up by the settled device path. The single-number lookup tries the FTDI list
 * first and falls back on the full listing. No result is kept between calls.
 */
#include "platform/helpers.h"

#include "platform/helperlog.h"
#include "platform/rs232.h"
#include "platform/utility.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QVersionNumber>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint16 kFtdiVendorId = 0x0403;
// The one handle there is: creation hands it out, and the calls that take a handle ignore its
// value.
constexpr int kWinDirUtilsInstance = 1;

}  // namespace

int LISTFTDIPORTS_Init()
{
    return 0;
}

std::vector<int> LISTFTDIPORTS_GetPortNumbers()
{
    std::vector<int> numbers;
    QString linkFolder = QString::fromStdString(LocalAppDataFolder() + "/Tarvik/ports");
    // QDir::System is needed because the links lead to device nodes, which QDir::Files alone
    // leaves out.
    const QFileInfoList links = QDir(linkFolder).entryInfoList({"COM*"}, QDir::System | QDir::Files);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (!info.hasVendorIdentifier() || info.vendorIdentifier() != kFtdiVendorId)
            continue;
        QString device = QFileInfo(info.systemLocation()).canonicalFilePath();
        int found = 0;
        for (const QFileInfo& link : links) {
            bool isNumber = false;
            // Dropping the three letters of COM leaves the number: COM12 gives 12, while COMx
            // fails the conversion and is passed over.
            int number = link.fileName().mid(3).toInt(&isNumber);
            // Both sides are canonical paths, so a link that reaches the device through another
            // link still matches. With several links to one device, the last one listed gives the
            // number.
            if (isNumber && number > 0 && link.isSymLink() && QFileInfo(link.symLinkTarget()).canonicalFilePath() == device)
                found = number;
        }
        bool isNumber = false;
        // Without a link, ttyUSB0 becomes COM 1 and ttyUSB3 becomes COM 4. A name of another kind,
        // such as ttyACM0, yields no number, and the adapter is left out.
        int k = info.portName().startsWith("ttyUSB") ? info.portName().mid(6).toInt(&isNumber) : -1;
        if (found == 0 && isNumber)
            found = k + 1;
        if (found > 0)
            numbers.push_back(found);
    }
    // LISTFTDIPORTS_GetPortNumber takes the front element and so relies on this order to get the
    // lowest number.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Every name looked up once: a station may have 64 ports and a look must cost it little.
std::vector<PortReport> LISTFTDIPORTS_ListPorts()
{
    // Keyed by COM number, so that an adapter and the link naming it meet in one entry and the
    // list comes out in ascending order.
    std::map<int, PortReport> ports;
    const QString linkFolder = QString::fromStdString(LocalAppDataFolder() + "/Tarvik/ports");
    // The links by COM number, each with the device it points at (links followed).
    std::map<int, std::pair<QFileInfo, QString>> links;
    std::map<QString, int> numberOfDevice;
    for (const QFileInfo& link : QDir(linkFolder).entryInfoList({"COM*"}, QDir::System | QDir::Files)) {
        bool isNumber = false;
        const int number = link.fileName().mid(3).toInt(&isNumber);
        if (!isNumber || number <= 0 || !link.isSymLink())
            continue;
        const QString device = QFileInfo(link.symLinkTarget()).canonicalFilePath();
        links[number] = {link, device};
        // A dangling link has an empty canonical path and must not become a match for a device,
        // though it stays in links and is still reported. The first link listed for a device gives
        // the adapter its number.
        if (!device.isEmpty() && !numberOfDevice.count(device))
            numberOfDevice[device] = number;
    }
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (!info.hasVendorIdentifier())
            continue;  // the machine's own serial lines: no adapter of a gauge
        const QString device = QFileInfo(info.systemLocation()).canonicalFilePath();
        const auto linked = numberOfDevice.find(device);
        int number = linked == numberOfDevice.end() ? 0 : linked->second;
        bool isNumber = false;
        const int k = info.portName().startsWith("ttyUSB") ? info.portName().mid(6).toInt(&isNumber) : -1;
        if (number == 0 && isNumber)
            number = k + 1;
        if (number <= 0)
            continue;
        PortReport& port = ports[number];
        port.number = number;
        port.device = device.toStdString();
        port.vendorId = info.vendorIdentifier();
        port.productId = info.hasProductIdentifier() ? info.productIdentifier() : -1;
        port.serial = info.serialNumber().toStdString();
        // Both conditions count: the vendor must be FTDI, and the kernel driver must offer the
        // latency_timer file for this port.
        port.latencyApplies = info.vendorIdentifier() == kFtdiVendorId &&
                              QFileInfo::exists("/sys/bus/usb-serial/devices/" + info.portName() + "/latency_timer");
    }
    // A link whose number has an entry already adds its path and keeps the adapter's device. A
    // link without an adapter creates an entry here, whose USB ids stay at -1.
    for (const auto& [number, linked] : links) {
        const auto& [link, device] = linked;
        PortReport& port = ports[number];
        port.number = number;
        port.link = link.absoluteFilePath().toStdString();
        if (port.device.empty())
            port.device = device.toStdString();
        if (port.device.empty())
            port.device = link.symLinkTarget().toStdString();  // pointing at nothing now
    }
    std::map<std::string, std::string> stableOf;
    // The by-id entries are links too; keyed by the device they lead to, they can be looked up
    // with port.device. If the folder does not exist, the map stays empty and so does stablePath.
    for (const QFileInfo& path : QDir("/dev/serial/by-id").entryInfoList(QDir::System | QDir::Files))
        stableOf[path.canonicalFilePath().toStdString()] = path.absoluteFilePath().toStdString();
    std::vector<std::string> devices;
    for (const auto& [number, port] : ports)
        devices.push_back(port.device);
    // Asked once for all the devices together instead of once for each port.
    const std::map<std::string, std::string> holders = RS232_HoldersOfEach(devices);
    std::vector<PortReport> list;
    for (auto& [number, port] : ports) {
        if (const auto stable = stableOf.find(port.device); stable != stableOf.end())
            port.stablePath = stable->second;
        if (const auto held = holders.find(port.device); held != holders.end())
            port.holders = held->second;
        // The port counts as usable only when both reading and writing are permitted; a device
        // that does not exist gives false.
        port.userMayOpen = ::access(port.device.c_str(), R_OK | W_OK) == 0;
        port.group = RS232_GroupOf(port.device);
        list.push_back(port);
    }
    return list;
}

std::string LISTFTDIPORTS_GetAdapterSerial(const std::string& devicePath)
{
    const QString device = QFileInfo(QString::fromStdString(devicePath)).canonicalFilePath();
    // A path that leads to nothing ends here; otherwise its empty canonical path could equal that
    // of an adapter whose node has just vanished.
    if (device.isEmpty())
        return "";
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (QFileInfo(info.systemLocation()).canonicalFilePath() == device)
            return info.serialNumber().toStdString();
    return "";
}

int LISTFTDIPORTS_GetPortNumber()
{
    // FTDI adapters take precedence over links. An adapter of another vendor on ttyUSB0 appears in
    // the full listing as 1, but without a link the loop below passes over it and goes on to the
    // next port.
    const std::vector<int> numbers = LISTFTDIPORTS_GetPortNumbers();
    if (!numbers.empty())
        return numbers.front();
    // No adapter: the first ports/COMn link, as --list-ports lists it (a simulated gauge, or a
    // port the station's admin named).
    for (const PortReport& port : LISTFTDIPORTS_ListPorts())
        if (!port.link.empty())
            return port.number;
    return 0;
}

int Initialize_WindowsDirectoryUtils()
{
    return 0;
}

int Close_WindowsDirectoryUtils()
{
    return 0;
}

// The exception pointer may be null, but instance is written unconditionally and must point at a
// handle.
int WindowsDirectoryUtils_WinDirUtils__Create(HelperHandle* instance, HelperException* exception)
{
    *instance = kWinDirUtilsInstance;
    if (exception)
        *exception = 0;
    return 0;
}

// The answer is in result (1 or 0); the return value is 0 either way. Versions are compared number
// by number, so 6.10.0 counts as newer than 6.4.2, which a comparison of text would get wrong.
int WindowsDirectoryUtils_WinDirUtils_CheckIfdotNet45or451FromRegistry(HelperHandle, int* result, HelperException* exception)
{
    if (exception)
        *exception = 0;
    // The run-time in use must be at least the one the program was built against.
    *result = QVersionNumber::fromString(QString::fromLatin1(qVersion())) >=
                      QVersionNumber::fromString(QStringLiteral(TARVIK_QT_BUILD_VERSION))
                  ? 1
                  : 0;
    return 0;
}

int WindowsDirectoryUtils_WinDirUtils_GetFrameworkVersionFromRegistry(HelperHandle, std::string* result,
                                                                      HelperException* exception)
{
    if (exception)
        *exception = 0;
    *result = std::string("Qt ") + qVersion();
    return 0;
}
