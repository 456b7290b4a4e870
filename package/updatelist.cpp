#include "package/updatelist.h"
#include "package/littleendian.h"
#include "package/results.h"

#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/languagefile.h"
#include "package/pinnedpackage.h"
#include "package/probecfgfile.h"
#include "package/trustpolicy.h"
#include "package/vpath.h"
#include "platform/events.h"
#include "platform/helpers.h"
#include "platform/lists.h"
#include "platform/utility.h"
#include "process/applog.h"
#include "process/mainpanel.h"
#include "process/process.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

const char* const pacTEXT_UpdateListItemType[7] = {"Non",      "Firmware",         "Gain", "V-Path", "Probe Config",
                                                   "Language", "Delete All Probes"};
const char* const pacTEXT_UpdateListItemStatus[5] = {"Not Started", "Sending", "Sent", "Done", "Failed"};

namespace {

PackageSignature gSignature;   // of the last load
std::string gsPackagePath;     // of the last load that read to the end
std::string gsExpectedSha256;  // the archive a load must be, when the caller pinned one

// What the last good load judged, kept so that a run's start can judge the same bytes again under
// the policy as it is then: the archive as read, its comment, its data file and firmware models.
struct Judged {
    std::string archive;
    std::string comment;
    std::string datName;
    const std::string* data = nullptr;  // among gPackageFiles
    std::vector<long long> models;
    std::string policyStamp;  // of the policy that last accepted it
    PackageSource onDisk;     // the file at the path, as it was read
};
Judged gJudged;

ListType<UpdateItem> gUpdateList;
// The package files read into the list: each item's payload lies in one of them, which stays
// where it is while more are read (a deque does not move what it holds).
std::deque<std::string> gPackageFiles;
int giRejectedItems = 0;  // records of the last load whose payload was refused

constexpr std::size_t kLanguageFileMaxBytes = 65535;  // block numbers and counts are 16 bits
// Rejections logged one by one per load; the rest are counted in one line.
constexpr int kRejectionsLogged = 20;
constexpr double kInterruptLookSeconds = 0.05;     // how often a load looks for Ctrl-C or the close
constexpr double kLockWaitSeconds = 60.0;          // another runner's load takes far less
constexpr std::size_t kSkippedKeysLoggedMax = 16;  // skipped key files logged one by one in a program's life

void Status(const char* text)
{
    MAINPANEL_UpdateStatusText(text);
}

// A rejection's log line (printf-style), while the load has logged fewer than kRejectionsLogged.
void LogRejection(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogRejection(const char* format, ...)
{
    if (giRejectedItems >= kRejectionsLogged)
        return;
    va_list args;
    va_start(args, format);
    const std::string message = VFormat(format, args);
    va_end(args);
    LogPrintf("%s", message.c_str());
}

// Checks a payload by its kind and fills the item's kind-specific fields; false rejects it, with
// its status text and log line.
bool AcceptPayload(UpdateItem& item)
{
    const uint8_t* payload = item.pcPayload;
    const int length = item.iPayloadSize;
    switch (item.eItemType) {
    case UPDATE_ITEM_FIRMWARE: {
        // Checked in an image of the load's own (loads run on the program's one thread, one at a
        // time): the program's image (gsFirmwareImage) is filled once a run comes to the item.
        static FirmwareImage sChecked;
        FirmwareImage* const image = &sChecked;
        if (FIRMWAREIMAGE_Load(reinterpret_cast<const char*>(payload), length, image) != 0) {
            Status("FIRMWARE : HEX File Error\r\n");
            if (FIRMWAREIMAGE_LastTooLarge())
                Status(("The firmware is larger than the bootloader takes (" + std::to_string(kFirmwareImageBytes / 1024) +
                        " KiB, " + std::to_string(kFirmwareImageBytes) + " bytes)\r\n")
                           .c_str());
            LogRejection("LoadUpdateFile ReadIntelHexFile Error");
            return false;
        }
        item.iModelNumber = FIRMWAREIMAGE_ModelNumber(*image);
        item.iStartAddress = image->iStartAddress;
        if (item.iStartAddress != kFirmwareStartAddress) {
            Status("FIRMWARE : Address Error\r\n");
            LogRejection("LoadUpdateFile Start Address Error=0x%X", static_cast<unsigned>(item.iStartAddress));
            return false;
        }
        return true;
    }
    case UPDATE_ITEM_GAIN:
        if (GAINUPDATE_LoadSettings(payload, length) != 0) {
            Status("PROBE-G : Data Error\r\n");
            LogRejection("LoadUpdateFile GainLoad Error");
            return false;
        }
        return true;
    case UPDATE_ITEM_VPATH:
        if (VPATHUPDATE_LoadSettings(payload, length) != 0) {
            Status("PROBE-V : Data Error\r\n");
            LogRejection("LoadUpdateFile VPathLoad Error");
            return false;
        }
        return true;
    case UPDATE_ITEM_PROBE_CONFIG:
        // A payload too short to hold the whole image is refused like a wrong data size.
        if (length < kPcfImageBytes || PROBECFGFILE_DataSize(payload) != kPcfDataSize) {
            Status("PCF : Data Error\r\n");
            LogRejection("LoadUpdateFile PCF Load Error");
            return false;
        }
        std::memcpy(item.acName, payload + kPcfNameOffset,
                    strnlen(reinterpret_cast<const char*>(payload) + kPcfNameOffset, kPcfNameChars));
        return true;
    case UPDATE_ITEM_LANGUAGE: {
        LanguageFileVersion version {};
        if (static_cast<std::size_t>(length) > kLanguageFileMaxBytes ||
            LANGUAGEFILE_GetFileVersionFromStream(payload, static_cast<std::size_t>(length), &version) != 0) {
            Status("Language File : Data Error\r\n");
            LogRejection("LoadUpdateFile Language File Load Error");
            return false;
        }
        std::memcpy(item.acName, version.acSecondText, std::strlen(version.acSecondText));
        return true;
    }
    default:
        return true;
    }
}

// The records behind the header, walked by their lengths alone (a record cut short ends the walk).
int CountRecords(const uint8_t* data, std::size_t size)
{
    int records = 0;
    std::size_t at = kPackageHeaderLength;
    while (size - at >= kRecordHeaderBytes && records <= kMaxRecordsPerPackage) {
        const uint32_t type = LE_GetUint32(data + at);
        const uint64_t length = LE_GetUint32(data + at + 4);
        at += kRecordHeaderBytes;
        ++records;
        if (type >= UPDATE_ITEM_FIRMWARE && type < UPDATE_ITEM_DELETE_ALL_PROBES) {
            if (length > size - at)
                break;
            at += length;
        }
    }
    return records;
}

constexpr const char* kExtractLockName = "/package.lock";
constexpr const char* kExtractingName = "/package.extracting";  // the data file a load extracts

int LoadLocked(const char* archivePath, const std::string& folder, bool judged);

// The operator asked the program to end (Ctrl-C, the window's close).
bool Interrupted()
{
    ProcessSystemEvents();
    return giExitApp != 0;
}

constexpr int kInterrupted = -3;

// When the waits for the package lock must have got it: one budget for the start-up's clean-up and
// the load that follows it, so that a lock held for good costs the operator its bound once. 0:
// none under way.
double gdLockBudgetEnds = 0;

// The package lock, waited for while another runner loads, with an eye on the operator and said
// once it has to be waited for: the handle, kInterrupted, or a negative code of LockFile
// (LOCK_HELD once the budget is spent).
int LockPackageFolder(const std::string& folder, std::string* why)
{
    if (gdLockBudgetEnds == 0)
        gdLockBudgetEnds = Timer() + kLockWaitSeconds;
    bool said = false;
    for (;;) {
        int lock = LockFile((folder + kExtractLockName).c_str(), kInterruptLookSeconds, why);
        if (lock != LOCK_HELD) {
            gdLockBudgetEnds = 0;  // the next wait has a budget of its own
            return lock;
        }
        if (Timer() > gdLockBudgetEnds)
            return lock;
        if (!said) {
            said = true;
            LogPrintf("LoadUpdateFile::package.lock held by another program: waiting");
            Status("Waiting for another program's use of the data folder\r\n");
        }
        if (Interrupted())
            return kInterrupted;
    }
}

void AppendItem(UpdateItem& item)
{
    if (!gUpdateList)
        gUpdateList = ListCreate<UpdateItem>();  // reading a package before any load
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

std::string UPDATELIST_ComponentText(const UpdateItem* item)
{
    const std::string kind = UPDATELIST_TypeText(item->eItemType);
    // A full name field has no terminator.
    const std::string name(item->acName, strnlen(item->acName, kNameFieldChars));
    if (item->eItemType == UPDATE_ITEM_LANGUAGE)
        return kind + "=" + name;
    if (item->eItemType == UPDATE_ITEM_PROBE_CONFIG)
        return kind + " " + name;
    return kind;
}

std::string UPDATELIST_VersionText(const UpdateItem* item)
{
    if (item->eItemType == UPDATE_ITEM_FIRMWARE)
        return "C" + std::to_string(item->iModelNumber) + " " + item->acVersion;
    return item->acVersion;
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

void MAINPANEL_UpdateUpdateListItemStatus(UpdateItem* item, UpdateItemStatus status)
{
    item->eStatus = status;
    UPDATELIST_ReplaceItem(item, item->iItemNumber);
    MAINPANEL_ShowItem(item);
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
            return RESULT_REJECTED;
    }
    return 0;
}

void UPDATELIST_ClearListAndFreeMem()
{
    ListDispose(gUpdateList);
    gUpdateList = ListCreate<UpdateItem>();
    gPackageFiles = {};
    gJudged.data = nullptr;
    giRejectedItems = 0;
}

int UPDATELIST_ReadPackage(std::string file)
{
    const uint8_t* data = reinterpret_cast<const uint8_t*>(gPackageFiles.emplace_back(std::move(file)).data());
    const std::size_t size = gPackageFiles.back().size();
    if (size < kPackageHeaderLength) {
        LogPrintf("LoadUpdateFile::Fread failed");
        Status("Error : Unable to open update file!");
        return RESULT_READ_FAILED;
    }
    if (LE_GetUint32(data) != kPackageSignature || LE_GetUint32(data + 4) != kPackageHeaderLength ||
        LE_GetUint32(data + 8) > kPackageMaxFormatVersion) {
        LogPrintf("LoadUpdateFile::Header Error");
        Status("Error : Incompatible update file!");
        return RESULT_REJECTED;
    }
    if (int records = CountRecords(data, size); records > kMaxRecordsPerPackage) {
        LogPrintf("LoadUpdateFile::Too Many Items=%d", records);
        Status("Error : Too many items in update file!");
        return RESULT_REJECTED;
    }
    int result = RESULT_OK;
    std::size_t at = kPackageHeaderLength;
    double lookedAt = Timer();
    while (result == 0 && size - at >= kRecordHeaderBytes) {
        // The operator's Ctrl-C or close ends a long load.
        if (Timer() - lookedAt > kInterruptLookSeconds) {
            lookedAt = Timer();
            if (Interrupted()) {
                LogPrintf("LoadUpdateFile::Interrupted");
                result = RESULT_REJECTED;
                break;
            }
        }
        const uint8_t* header = data + at;
        at += kRecordHeaderBytes;
        const uint32_t type = LE_GetUint32(header);
        if (type < UPDATE_ITEM_FIRMWARE || type > UPDATE_ITEM_DELETE_ALL_PROBES)
            continue;
        const uint32_t payloadLength = LE_GetUint32(header + 4);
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
            LogPrintf("LoadUpdateFile::Payload Length Error=%u at %zu", payloadLength, at - kRecordHeaderBytes);
            result = RESULT_REJECTED;
            break;
        }
        item.pcPayload = data + at;
        at += payloadLength;
        if (AcceptPayload(item))
            AppendItem(item);
        else
            ++giRejectedItems;
    }
    if (giRejectedItems > kRejectionsLogged)
        LogPrintf("LoadUpdateFile::%d more rejected items not logged", giRejectedItems - kRejectionsLogged);
    DebugPrintf("LoadUpdateFile::Loaded %d Items\r\n", UPDATELIST_GetNumItems());
    return result;
}

const PackageSignature& UPDATELIST_Signature()
{
    return gSignature;
}

std::string UPDATELIST_VerifiedKeyId()
{
    return gSignature.check.state == SignatureState::Verified && gSignature.keysInstalled ? gSignature.check.keyId : "";
}

const char* UPDATELIST_SignatureStateWord()
{
    if (gSignature.refused)
        return "refused";
    if (gSignature.check.state == SignatureState::Verified && gSignature.keysInstalled)
        return "verified";
    return gSignature.check.state == SignatureState::Unsigned ? "unsigned" : "unchecked";
}

namespace {

int Load(const char* archivePath, bool judged)
{
    UPDATELIST_ClearListAndFreeMem();
    gSignature = PackageSignature {};
    gJudged = Judged {};
    gsPackagePath.clear();
    const std::string folder = GetLocalAppDataPath();
    // Runners updating several gauges at once extract the same NAME.dat into the same folder: one
    // at a time extracts, reads and deletes it.
    std::string why;
    const int lock = LockPackageFolder(folder, &why);
    gdLockBudgetEnds = 0;  // the budget of the start-up's clean-up and this load ends with it
    if (lock == kInterrupted) {
        LogPrintf("LoadUpdateFile::Interrupted");
        return RESULT_REJECTED;
    }
    if (lock == LOCK_HELD) {
        LogPrintf("LoadUpdateFile::package.lock %s", why.c_str());
        Status("The data folder is in use by another program: the package could not be loaded\r\n");
        return RESULT_FOLDER_BUSY;
    }
    if (lock < 0) {
        LogPrintf("LoadUpdateFile::package.lock %s", why.c_str());
        Status("Could not extract ZIP file!");
        LogPrintf("LoadUpdateFile::Could not extract ZIP file");
        return RESULT_NOT_EXTRACTED;
    }
    const int result = LoadLocked(archivePath, folder, judged);
    UnlockFile(lock);
    if (result == RESULT_OK)
        gsPackagePath = archivePath;
    return result;
}

}  // namespace

int UPDATELIST_LoadUpdateFile(const char* archivePath)
{
    return Load(archivePath, true);
}

int UPDATELIST_LoadUpdateFileUnjudged(const char* archivePath)
{
    return Load(archivePath, false);
}

const std::string& UPDATELIST_PackagePath()
{
    return gsPackagePath;
}

const char* UPDATELIST_LoadResultText(int result)
{
    switch (result) {
    case RESULT_OK:
        return "loaded";
    case RESULT_REJECTED:
        return "not a package of this gauge's format, a record cut short, too many records, or the load "
               "was interrupted";
    case RESULT_READ_FAILED:
        return "its data file is shorter than a package header";
    case RESULT_OPEN_FAILED:
        return "the archive's one file is not named after the archive (NAME.zip must hold NAME.dat)";
    case RESULT_SIGNATURE_REFUSED:
        return "its signature is refused by this station's policy: unsigned, damaged, made by a key not "
               "trusted here, revoked, signed for another file or older than allowed (the status text says which)";
    case RESULT_NOT_EXTRACTED:
        return "not a ZIP archive holding exactly one plain file, or the data folder would not take it "
               "(the log says which)";
    case RESULT_FOLDER_BUSY:
        return "another program held the data folder (its package.lock) through the 60 s a load waits for it";
    default:
        return "it could not be loaded";
    }
}

Cause UPDATELIST_LoadResultCause(int result, const PackageSignature& signature)
{
    if (result == RESULT_OK)
        return Cause::None;
    if (result == RESULT_SIGNATURE_REFUSED && signature.refused)
        return signature.code;
    if (result == RESULT_FOLDER_BUSY)
        return Cause::DataFolderBusy;
    return Cause::PackageInvalid;
}

void UPDATELIST_RemoveLeftovers()
{
    // Only the file a load noted that it was extracting, never another *.dat of the folder.
    const std::string folder = GetLocalAppDataPath();
    const int lock = LockPackageFolder(folder, nullptr);
    if (lock < 0)
        return;
    const std::string marker = folder + kExtractingName;
    std::string name;
    if (ReadDataFile(marker.c_str(), kMaxPathChars, &name, nullptr) == 0) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0 && name.find('/') == std::string::npos &&
            name != kComPortFileName && ::unlink((folder + "/" + name).c_str()) == 0)
            LogPrintf("LoadUpdateFile::Removed %s", name.c_str());
        ::unlink(marker.c_str());
    }
    UnlockFile(lock);
}

namespace {

constexpr std::size_t kSkippedKeysShown = 3;  // in the status box; the rest are counted

// A key file that cannot be used is logged once in the program's life, not at every load.
void LogSkippedKeys(const TrustPolicy& policy)
{
    static std::vector<std::string> sLogged;
    for (const SkippedKey& skipped : policy.skipped) {
        const std::string file = skipped.file + ": " + skipped.why;
        if (std::find(sLogged.begin(), sLogged.end(), file) != sLogged.end())
            continue;
        if (sLogged.size() < kSkippedKeysLoggedMax)
            LogPrintf("LoadUpdateFile::Trusted Key Skipped %s", file.c_str());
        else if (sLogged.size() == kSkippedKeysLoggedMax)
            LogPrintf("LoadUpdateFile::More Trusted Keys Skipped (tarvik-pkg keys lists them)");
        sLogged.push_back(file);
    }
    std::size_t shown = 0;
    for (; shown < policy.skipped.size() && shown < kSkippedKeysShown; ++shown)
        Status(("Warning : trusted key file skipped: " + policy.skipped[shown].file + ": " + policy.skipped[shown].why + "\r\n")
                   .c_str());
    if (shown < policy.skipped.size())
        Status(("Warning : " + std::to_string(policy.skipped.size() - shown) +
                " more trusted key files skipped (tarvik-pkg keys lists them)\r\n")
                   .c_str());
    if (!policy.userKeysIgnored.empty())
        LogPrintf("LoadUpdateFile::User Trusted Keys Ignored %s (the system's policy is in force)",
                  policy.userKeysIgnored.c_str());
}

// A refusal as the log and, when it refuses, the status box say it.
bool Refuse(Cause code, const std::string& logReason, const std::string& cause, bool judged)
{
    gSignature.refused = true;
    gSignature.code = code;
    gSignature.cause = cause;
    LogPrintf("LoadUpdateFile::Signature Refused=%s", logReason.c_str());
    if (!judged)
        return true;
    Status("Error : Package signature not valid!");
    Status(("\r\nRefused: " + cause + "\r\n").c_str());
    return false;
}

// The station's policy judges the package's signature over the bytes in hand (what is verified is
// what is read, and what is sent). Judged, a refusal refuses; unjudged it is only said.
bool SignatureAccepted(const std::string& datName, const std::string& bytes, bool judged, const TrustPolicy& policy,
                       TrustVerdict* verdict)
{
    LogSkippedKeys(policy);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    gSignature.dataSha256 = SIGNATURE_Sha256(data, bytes.size());
    if (FILECOMPUTILS_ReadArchiveCommentOf(gJudged.archive, kSignatureMaxBytes, &gJudged.comment) == 0)
        gSignature.check = SIGNATURE_Check(data, bytes.size(), gJudged.comment, TRUSTPOLICY_PublicKeys(policy));
    else {
        gJudged.comment.clear();
        gSignature.check.state = SignatureState::Malformed;
        gSignature.check.why = kSignatureTooLong;
    }
    gSignature.keysInstalled = policy.source != PolicySource::None;
    const SignatureCheck& check = gSignature.check;
    if (!gSignature.keysInstalled) {
        // Nothing to check against: a signature's key is only what it claims.
        if (check.state == SignatureState::Unsigned)
            LogPrintf("LoadUpdateFile::Package Unsigned");
        else
            LogPrintf("LoadUpdateFile::Package Signed Key=%s Not Checked (no trusted key)",
                      check.keyId.empty() ? "?" : check.keyId.c_str());
    } else if (check.state == SignatureState::Verified) {
        gSignature.systemKey = policy.source == PolicySource::System;
        LogPrintf("LoadUpdateFile::Signature Verified Key=%s", check.keyId.c_str());
        LogPrintf("LoadUpdateFile::Signature Key=%s Fingerprint=%s File=%s", check.keyId.c_str(), check.fingerprint.c_str(),
                  policy.keys[check.keyIndex].file.c_str());
    }
    *verdict = TRUSTPOLICY_Judge(policy, check, {datName, gSignature.dataSha256, gSignature.archiveSha256});
    gSignature.counter = verdict->counter;
    return verdict->accepted || Refuse(verdict->code, verdict->logReason, verdict->cause, judged);
}

// The firmware models the package carries, once its records are read.
std::vector<long long> FirmwareModels()
{
    std::vector<long long> models;
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        if (item.eItemType == UPDATE_ITEM_FIRMWARE)
            models.push_back(item.iModelNumber);
    }
    return models;
}

// The floors of the firmware models the package carries, once its records are read.
bool ModelsAccepted(const TrustPolicy& policy, const TrustVerdict& signature, bool judged)
{
    gJudged.models = FirmwareModels();
    const TrustVerdict verdict = TRUSTPOLICY_JudgeModels(policy, signature, gJudged.models);
    if (verdict.accepted || gSignature.refused || Refuse(verdict.code, verdict.logReason, verdict.cause, judged))
        return true;
    UPDATELIST_ClearListAndFreeMem();
    return false;
}

// A caller that pinned the archive by its SHA-256 gets that archive or none.
bool IsExpected()
{
    if (gsExpectedSha256.empty() || gsExpectedSha256 == gSignature.archiveSha256)
        return true;
    gSignature.refused = true;
    gSignature.unexpected = true;
    gSignature.code = Cause::PackageChanged;
    gSignature.cause =
        "it is not the package asked for: its SHA-256 is " + gSignature.archiveSha256 + ", not " + gsExpectedSha256;
    LogPrintf("LoadUpdateFile::Package Not Expected SHA256=%s Expected=%s", gSignature.archiveSha256.c_str(),
              gsExpectedSha256.c_str());
    Status("Error : Package is not the one expected!");
    Status(("\r\nRefused: " + gSignature.cause + "\r\n").c_str());
    return false;
}

// A package whose file is not named after the archive (a browser's "Qn7-Update (1).zip" of a
// package holding Qn7-Update.dat) says what to do.
void SayWrongName(const std::string& otherName, const std::string& datName)
{
    if (otherName.size() > 4 && otherName.compare(otherName.size() - 4, 4, ".dat") == 0)
        Status(("This package holds " + otherName + ": rename the file to " + otherName.substr(0, otherName.size() - 4) +
                ".zip and load it again (its file must be named after it: " + datName + ")\r\n")
                   .c_str());
    else if (!otherName.empty())
        Status(("This archive holds " + otherName + ", not " + datName + ": it is not an update package\r\n").c_str());
}

// What a good load says of the package's signature.
void SayPackage(const std::string& archiveName)
{
    const SignatureCheck& check = gSignature.check;
    std::string text = "Package " + archiveName;
    if (gSignature.refused)
        text += " would be refused here (" + gSignature.cause + "): read, not to be sent";
    else if (check.state == SignatureState::Verified && gSignature.keysInstalled)
        text += " signed by " + check.keyId + (gSignature.systemKey ? " (system key)" : " (user key)");
    else if (check.state == SignatureState::Unsigned)
        text += " unsigned: this station checks no signatures";
    else
        text += " signed by " + (check.keyId.empty() ? std::string("an unreadable key") : check.keyId) +
                ", not checked: this station checks no signatures";
    Status((text + "\r\n").c_str());
}

int LoadLocked(const char* archivePath, const std::string& folder, bool judged)
{
    const std::string archiveName = MYFILEUTILS_ExtractFilename(archivePath);
    // NAME.zip holds NAME.dat.
    const std::string datName = (archiveName.size() >= 4 ? archiveName.substr(0, archiveName.size() - 4) : archiveName) + ".dat";
    const std::string datPath = folder + "/" + datName;
    // The archive is read once: its hash, its signature and its items all come from these bytes,
    // whatever lies at the path later.
    UnzipReport report;
    gJudged.onDisk.path = archivePath;
    gJudged.onDisk.identity = PINNEDPACKAGE_Identity(archivePath);
    if (FILECOMPUTILS_ReadArchive(archivePath, &gJudged.archive, &report.why) != 0) {
        Status("Could not extract ZIP file!");
        Status(("\r\nThe package cannot be read: " + report.why + "\r\n").c_str());
        LogPrintf("LoadUpdateFile::Could not extract ZIP file");
        return RESULT_NOT_EXTRACTED;
    }
    gSignature.archiveBytes = static_cast<long long>(gJudged.archive.size());
    gSignature.archiveSha256 = SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(gJudged.archive.data()), gJudged.archive.size());
    gJudged.onDisk.sha256 = gSignature.archiveSha256;
    if (!IsExpected())
        return RESULT_SIGNATURE_REFUSED;
    // A package named after a file this tool keeps in the folder would overwrite it, and its
    // extraction's end delete it: the remembered port's file is never a package's.
    if (datName == kComPortFileName) {
        Status("Error : Unable to open update file!");
        Status(("\r\nThe package's data file would be " + datName +
                ", the file this tool remembers its COM port in: rename the package\r\n")
                   .c_str());
        LogPrintf("LoadUpdateFile::%s is the port file's name", datName.c_str());
        return RESULT_OPEN_FAILED;
    }
    // Only the archive's own file is ever read: a NAME.dat of an earlier load goes first. The
    // name is noted first, so that a load cut short leaves the next start-up its name to remove.
    ::unlink(datPath.c_str());
    const std::string marker = folder + kExtractingName;
    WriteDataFile(marker.c_str(), datName, nullptr);
    if (FILECOMPUTILS_UnzipBytesTo(gJudged.archive, archivePath, folder.c_str(), datName.c_str(), &report) < 0) {
        Status("Could not extract ZIP file!");
        Status(("\r\nThe package cannot be read: " + report.why + "\r\n").c_str());
        LogPrintf("LoadUpdateFile::Could not extract ZIP file");
        ::unlink(marker.c_str());
        return RESULT_NOT_EXTRACTED;
    }
    int result;
    std::string bytes;
    std::string why;
    if (ReadDataFile(datPath.c_str(), static_cast<std::size_t>(kUnzipMaxEntryBytes), &bytes, &why) == 0) {
        const TrustPolicy& policy = TRUSTPOLICY_Current(folder);
        TrustVerdict verdict;
        result = SignatureAccepted(datName, bytes, judged, policy, &verdict) ? UPDATELIST_ReadPackage(std::move(bytes))
                                                                             : RESULT_SIGNATURE_REFUSED;
        if (result == RESULT_OK && !ModelsAccepted(policy, verdict, judged))
            result = RESULT_SIGNATURE_REFUSED;
        if (result == RESULT_OK) {
            SayPackage(archiveName);
            gJudged.datName = datName;
            gJudged.data = &gPackageFiles.back();
            gJudged.policyStamp = gSignature.refused ? "" : policy.stamp;
        }
    } else {
        LogPrintf("LoadUpdateFile::Fopen DAT failed '%s'", datPath.c_str());
        struct stat status {};
        if (::lstat(datPath.c_str(), &status) == 0)  // there, but not a file to read
            LogPrintf("LoadUpdateFile::%s %s", datName.c_str(), why.c_str());
        SayWrongName(report.otherName, datName);
        result = RESULT_OPEN_FAILED;
    }
    ::unlink(datPath.c_str());
    ::unlink(marker.c_str());
    return result;
}

}  // namespace

void UPDATELIST_ExpectSha256(const std::string& sha256)
{
    gsExpectedSha256 = sha256;
}

const std::string& UPDATELIST_ArchiveBytes()
{
    static const std::string sNone;
    return gJudged.data ? gJudged.archive : sNone;
}

bool UPDATELIST_ChangedOnDisk()
{
    return !gsPackagePath.empty() && gJudged.data && PINNEDPACKAGE_SourceChanged(&gJudged.onDisk);
}

int UPDATELIST_CheckAtStart(std::string* cause)
{
    if (!gJudged.data)
        return RESULT_OK;  // no package judged: nothing is sent
    if (UPDATELIST_ChangedOnDisk()) {
        LogPrintf("StartUpdate::Package Changed On Disk %s (the loaded one runs)", PrintableText(gsPackagePath).c_str());
        Status(("Package " + std::string(MYFILEUTILS_ExtractFilename(gsPackagePath.c_str())) + " " + kChangedOnDiskText + "\r\n")
                   .c_str());
    }
    const TrustPolicy& policy = TRUSTPOLICY_Current(GetLocalAppDataPath());
    if (!policy.stamp.empty() && policy.stamp == gJudged.policyStamp)
        return RESULT_OK;  // the policy that accepted it, unchanged
    // The policy changed since the load: the same bytes judged again, as a load would judge them.
    const std::string& data = *gJudged.data;
    const SignatureCheck check = SIGNATURE_Check(reinterpret_cast<const uint8_t*>(data.data()), data.size(), gJudged.comment,
                                                 TRUSTPOLICY_PublicKeys(policy));
    TrustVerdict verdict = TRUSTPOLICY_Judge(policy, check, {gJudged.datName, gSignature.dataSha256, gSignature.archiveSha256});
    if (verdict.accepted)
        verdict = TRUSTPOLICY_JudgeModels(policy, verdict, gJudged.models);
    if (!verdict.accepted) {
        gSignature.refused = true;
        gSignature.code = verdict.code;
        gSignature.cause = verdict.cause;
        *cause = verdict.cause;
        LogPrintf("StartUpdate::Signature Refused=%s", verdict.logReason.c_str());
        return RESULT_SIGNATURE_REFUSED;
    }
    gSignature.check = check;
    gSignature.keysInstalled = policy.source != PolicySource::None;
    gSignature.systemKey = gSignature.keysInstalled && policy.source == PolicySource::System;
    gSignature.counter = verdict.counter;
    gJudged.policyStamp = policy.stamp;
    return RESULT_OK;
}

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
