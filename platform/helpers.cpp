#include "platform/helpers.h"

#include "platform/helperlog.h"
#include "platform/utility.h"

#include <QFileInfo>
#include <QDir>
#include <QSerialPortInfo>
#include <QVersionNumber>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint16 kFtdiVendorId = 0x0403;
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
    const QFileInfoList links = QDir(linkFolder).entryInfoList({"COM*"}, QDir::System | QDir::Files);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (!info.hasVendorIdentifier() || info.vendorIdentifier() != kFtdiVendorId)
            continue;
        QString device = QFileInfo(info.systemLocation()).canonicalFilePath();
        int found = 0;
        for (const QFileInfo& link : links) {
            bool isNumber = false;
            int number = link.fileName().mid(3).toInt(&isNumber);
            if (isNumber && number > 0 && link.isSymLink() && QFileInfo(link.symLinkTarget()).canonicalFilePath() == device)
                found = number;
        }
        bool isNumber = false;
        int k = info.portName().startsWith("ttyUSB") ? info.portName().mid(6).toInt(&isNumber) : -1;
        if (found == 0 && isNumber)
            found = k + 1;
        if (found > 0)
            numbers.push_back(found);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string LISTFTDIPORTS_GetAdapterSerial(const std::string& devicePath)
{
    const QString device = QFileInfo(QString::fromStdString(devicePath)).canonicalFilePath();
    if (device.isEmpty())
        return "";
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (QFileInfo(info.systemLocation()).canonicalFilePath() == device)
            return info.serialNumber().toStdString();
    return "";
}

int LISTFTDIPORTS_GetPortNumber()
{
    std::vector<int> numbers = LISTFTDIPORTS_GetPortNumbers();
    return numbers.empty() ? 0 : numbers.front();
}

int Initialize_WindowsDirectoryUtils()
{
    return 0;
}

int Close_WindowsDirectoryUtils()
{
    return 0;
}

int WindowsDirectoryUtils_WinDirUtils__Create(HelperHandle* instance, HelperException* exception)
{
    *instance = kWinDirUtilsInstance;
    if (exception)
        *exception = 0;
    return 0;
}

int WindowsDirectoryUtils_WinDirUtils_CheckIfdotNet45or451FromRegistry(HelperHandle, int* result,
                                                                       HelperException* exception)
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

