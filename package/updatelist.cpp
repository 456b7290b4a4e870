#include "package/updatelist.h"

#include "app/applog.h"
#include "app/startup.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/languagefile.h"
#include "package/probecfgfile.h"
#include "package/vpath.h"
#include "panel/mainpanel.h"
#include "platform/helpers.h"
#include "platform/lists.h"
#include "platform/utility.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

const char* const pacTEXT_UpdateListItemType[7] = {"Non",          "Firmware", "Gain", "V-Path",
                                                   "Probe Config", "Language", "Delete All Probes"};
const char* const pacTEXT_UpdateListItemStatus[5] = {"Not Started", "Sending", "Sent", "Done", "Failed"};

namespace {

ListType<UpdateItem> gUpdateList;
int giRejectedItems = 0;  // records of the last load whose payload was refused

constexpr uint32_t kPackageSignature = 0xC4900005;
constexpr uint32_t kPackageHeaderLength = 16;
constexpr uint32_t kPackageMaxFormatVersion = 5;
constexpr std::size_t kRecordHeaderBytes = 24;
constexpr int32_t kFirmwareStartAddress = 0x5000;
constexpr std::size_t kLanguageFileMaxBytes = 65535;  // block numbers and counts are 16 bits

uint32_t GetUint32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Status(const char* text)
{
    MAINPANEL_UpdateStatusText(text);
}

// Checks a payload by its kind and fills the item's kind-specific fields; false rejects it, with
// its status text and log line.
bool AcceptPayload(UpdateItem& item)
{
    const uint8_t* payload = item.pcPayload;
    const int length = item.iPayloadSize;
    switch (item.eItemType) {
    case UPDATE_ITEM_FIRMWARE:
        if (FIRMWAREUPDATE_LoadHexFile(reinterpret_cast<const char*>(payload), length) != 0) {
            Status("FIRMWARE : HEX File Error\r\n");
            LogPrintf("LoadUpdateFile ReadIntelHexFile Error");
            return false;
        }
        item.iModelNumber = FIRMWAREUPDATE_GetGaugeModelNumber();
        item.iStartAddress = FIRMWAREUPDATE_GetStartAddress();
        if (item.iStartAddress != kFirmwareStartAddress) {
            Status("FIRMWARE : Address Error\r\n");
            LogPrintf("LoadUpdateFile Start Address Error=0x%X", static_cast<unsigned>(item.iStartAddress));
            return false;
        }
        return true;
    case UPDATE_ITEM_GAIN:
        if (GAINUPDATE_LoadSettings(payload, length) != 0) {
            Status("PROBE-G : Data Error\r\n");
            LogPrintf("LoadUpdateFile GainLoad Error");
            return false;
        }
        return true;
    case UPDATE_ITEM_VPATH:
        if (VPATHUPDATE_LoadSettings(payload, length) != 0) {
            Status("PROBE-V : Data Error\r\n");
            LogPrintf("LoadUpdateFile VPathLoad Error");
            return false;
        }
        return true;
    case UPDATE_ITEM_PROBE_CONFIG:
        // A payload too short to hold the whole image is refused like a wrong data size.
        if (length < kPcfImageBytes || PROBECFGFILE_DataSize(payload) != kPcfDataSize) {
            Status("PCF : Data Error\r\n");
            LogPrintf("LoadUpdateFile PCF Load Error");
            return false;
        }
        std::memcpy(item.acName, payload + kPcfNameOffset, strnlen(reinterpret_cast<const char*>(payload) + kPcfNameOffset, kPcfNameChars));
        return true;
    case UPDATE_ITEM_LANGUAGE: {
        LanguageFileVersion version {};
        if (static_cast<std::size_t>(length) > kLanguageFileMaxBytes ||
            LANGUAGEFILE_GetFileVersionFromStream(payload, static_cast<std::size_t>(length), &version) != 0) {
            Status("Language File : Data Error\r\n");
            LogPrintf("LoadUpdateFile Language File Load Error");
            return false;
        }
        std::memcpy(item.acName, version.acSecondText, std::strlen(version.acSecondText));
        return true;
    }
    default:
        return true;
    }
}

constexpr const char* kExtractLockName = "/package.lock";

int LoadLocked(const char* archivePath, const std::string& folder);

void AppendItem(UpdateItem& item)
{
    item.iItemNumber = UPDATELIST_GetNumItems() + 1;
    ListInsertItem(gUpdateList, item, END_OF_LIST);
}

}  // namespace

const char* UPDATELIST_TypeText(int type)
{
    return (type >= 0 && type < 7) ? pacTEXT_UpdateListItemType[type] : "";
}

const char* UPDATELIST_StatusText(int status)
{
    return (status >= 0 && status < 5) ? pacTEXT_UpdateListItemStatus[status] : "";
}

int UPDATELIST_GetNumItems()
{
    return ListNumItems(gUpdateList);
}

void UPDATELIST_GetItem(UpdateItem* item, int position)
{
    ListGetItem(gUpdateList, *item, position);
}

void UPDATELIST_ReplaceItem(const UpdateItem* item, int position)
{
    ListReplaceItem(gUpdateList, *item, position);
}

void UPDATELIST_ResetAllItemsStatus(UpdateItemStatus status)
{
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        item.eStatus = status;
        UPDATELIST_ReplaceItem(&item, position);
    }
}

int UPDATELIST_GetNumRejected()
{
    return giRejectedItems;
}

int UPDATELIST_GetOverallUpdateResult()
{
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        if (item.eStatus != UPDATE_STATUS_SENT)
            return 1;
    }
    return 0;
}

void UPDATELIST_ClearListAndFreeMem()
{
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        delete[] item.pcPayload;
    }
    ListDispose(gUpdateList);
    gUpdateList = ListCreate<UpdateItem>();
    giRejectedItems = 0;
}

int UPDATELIST_ReadPackage(const uint8_t* data, std::size_t size)
{
    if (size < kPackageHeaderLength) {
        LogPrintf("LoadUpdateFile::Fread failed");
        Status("Error : Unable to open update file!");
        return 22;
    }
    if (GetUint32(data) != kPackageSignature || GetUint32(data + 4) != kPackageHeaderLength ||
        GetUint32(data + 8) > kPackageMaxFormatVersion) {
        LogPrintf("LoadUpdateFile::Header Error");
        Status("Error : Incompatible update file!");
        return 1;
    }
    int result = 0;
    std::size_t at = kPackageHeaderLength;
    while (result == 0 && size - at >= kRecordHeaderBytes) {
        const uint8_t* header = data + at;
        at += kRecordHeaderBytes;
        const uint32_t type = GetUint32(header);
        if (type < UPDATE_ITEM_FIRMWARE || type > UPDATE_ITEM_DELETE_ALL_PROBES)
            continue;
        const uint32_t payloadLength = GetUint32(header + 4);
        UpdateItem item {};
        item.eItemType = static_cast<UpdateItemType>(type);
        item.eStatus = UPDATE_STATUS_NOT_STARTED;
        item.iPayloadSize = static_cast<int32_t>(payloadLength);
        std::memcpy(item.acVersion, header + 8, strnlen(reinterpret_cast<const char*>(header) + 8, kVersionFieldChars));
        if (type == UPDATE_ITEM_DELETE_ALL_PROBES) {
            AppendItem(item);
            continue;
        }
        // A payload that is not all there is refused before anything is allocated for it.
        if (payloadLength == 0 || payloadLength > size - at || payloadLength > INT32_MAX) {
            result = 1;
            break;
        }
        item.pcPayload = new uint8_t[payloadLength];
        std::memcpy(item.pcPayload, data + at, payloadLength);
        at += payloadLength;
        if (AcceptPayload(item)) {
            AppendItem(item);
        } else {
            delete[] item.pcPayload;
            ++giRejectedItems;
        }
    }
    DebugPrintf("LoadUpdateFile::Loaded %d Items\r\n", UPDATELIST_GetNumItems());
    return result;
}

int UPDATELIST_LoadUpdateFile(const char* archivePath)
{
    UPDATELIST_ClearListAndFreeMem();
    const std::string folder = GetLocalAppDataPath();
    // Runners updating several gauges at once extract the same NAME.dat into the same folder: one
    // at a time extracts, reads and deletes it.
    const int lock = LockFile((folder + kExtractLockName).c_str());
    const int result = LoadLocked(archivePath, folder);
    UnlockFile(lock);
    return result;
}

namespace {

int LoadLocked(const char* archivePath, const std::string& folder)
{
    const std::string archiveName = MYFILEUTILS_ExtractFilename(archivePath);
    // NAME.zip holds NAME.dat.
    const std::string datName =
        (archiveName.size() >= 4 ? archiveName.substr(0, archiveName.size() - 4) : archiveName) + ".dat";
    if (FILECOMPUTILS_UnzipFileTo(archivePath, folder.c_str(), datName.c_str()) < 0) {
        Status("Could not extract ZIP file!");
        LogPrintf("LoadUpdateFile::Could not extract ZIP file");
        return 29;
    }
    const std::string datPath = folder + "/" + datName;
    int result;
    if (std::FILE* file = std::fopen(datPath.c_str(), "rb")) {
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 &&
               bytes.size() + got <= static_cast<std::size_t>(kUnzipMaxEntryBytes))
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
        result = UPDATELIST_ReadPackage(bytes.data(), bytes.size());
    } else {
        LogPrintf("LoadUpdateFile::Fopen DAT failed '%s'", datPath.c_str());
        result = 24;
    }
    std::remove(datPath.c_str());
    return result;
}

}  // namespace

const char* MYFILEUTILS_ExtractFilename(const char* path)
{
    static char sacName[kMaxPathChars];
    sacName[0] = '\0';
    std::size_t length = path ? strnlen(path, kMaxPathChars) : 0;
    if (length < 4 || length >= kMaxPathChars)
        return sacName;
    for (std::size_t i = length - 1; i >= 1; --i) {
        if (path[i] == '/') {
            std::memcpy(sacName, path + i + 1, length - i);
            break;
        }
    }
    return sacName;
}
