// The update list: one program-wide ordered list of UpdateItem records, filled by loading an update
// package and walked by the update controller. Positions are 1-based and item k has iItemNumber k.
// The list owns every item's payload; copies share the pointer and never free it. Payloads are freed
// only by UPDATELIST_ClearListAndFreeMem (at the start of every load and at shutdown).
#pragma once

#include "package/signature.h"
#include "process/causecode.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum UpdateItemType : int32_t {
    UPDATE_ITEM_NONE = 0,
    UPDATE_ITEM_FIRMWARE = 1,
    UPDATE_ITEM_GAIN = 2,
    UPDATE_ITEM_VPATH = 3,
    UPDATE_ITEM_PROBE_CONFIG = 4,
    UPDATE_ITEM_LANGUAGE = 5,
    UPDATE_ITEM_DELETE_ALL_PROBES = 6,
};

enum UpdateItemStatus : int32_t {
    UPDATE_STATUS_NOT_STARTED = 0,
    UPDATE_STATUS_SENDING = 1,
    UPDATE_STATUS_SENT = 2,
    UPDATE_STATUS_DONE = 3,
    UPDATE_STATUS_FAILED = 4,
};

extern const char* const pacTEXT_UpdateListItemType[7];
extern const char* const pacTEXT_UpdateListItemStatus[5];

// The package's data file: a header of four 32-bit fields (signature, header length, format
// version, reserved), then records of a 24-byte header (type, payload length, version text) and
// their payloads. Every accepted firmware item starts at kFirmwareStartAddress.
constexpr uint32_t kPackageSignature = 0xC4900005;
constexpr uint32_t kPackageHeaderLength = 16;
constexpr uint32_t kPackageMaxFormatVersion = 5;
constexpr std::size_t kRecordHeaderBytes = 24;
constexpr int32_t kFirmwareStartAddress = 0x5000;

// A real package holds a firmware, two tables, a few dozen probe files, a delete request and a
// language file; a thousand records is far beyond that and still loads in milliseconds. More is a
// damaged or hostile file, refused before any payload is looked at.
constexpr int kMaxRecordsPerPackage = 1000;

constexpr int kVersionFieldChars = 16;  // the record's version text; acVersion keeps a terminator
constexpr int kNameFieldChars = 32;     // a full name has no terminator

struct UpdateItem {
    int32_t iItemNumber;
    UpdateItemType eItemType;
    int32_t iPayloadSize;
    int32_t iModelNumber;
    int32_t iStartAddress;
    char acVersion[32];
    char acName[kNameFieldChars];
    UpdateItemStatus eStatus;
    const uint8_t* pcPayload;  // in the package file the list keeps until it is emptied
};

// Empties the list, extracts NAME.dat from the archive NAME.zip into the data folder and reads its
// items. 0 read to the end (rejected items left out), 1 not a compatible package, a payload cut
// short, more than kMaxRecordsPerPackage records or a load interrupted by the operator's close,
// 22 header unreadable, 24 NAME.dat not found, 29 archive not extracted, 30 signature refused.
// The station's signature policy (package/trustpolicy.h) judges the package before any record is
// read ("Error : Package signature not valid!" and a line with the cause when it refuses); a good
// load ends with a line that names the package and its signature state.
int UPDATELIST_LoadUpdateFile(const char* archivePath);
// As UPDATELIST_LoadUpdateFile, but whatever the policy says (the package tool's extract and show,
// which send nothing to a gauge): the signature is judged and reported, never refused.
int UPDATELIST_LoadUpdateFileUnjudged(const char* archivePath);
// The last load's signature: what the check found and what the policy made of it.
struct PackageSignature {
    SignatureCheck check;
    bool keysInstalled = false;  // a policy is in force: packages must be signed by its keys
    bool systemKey = false;      // the key that verified it is the system's
    bool refused = false;
    std::string cause;          // of a refusal, in words
    Cause code = Cause::None;   // of a refusal
    long long counter = 0;      // the verified release counter
    std::string dataSha256;     // of the data file's bytes as read (the verified bytes)
    std::string archiveSha256;  // of the archive, read at load
    long long archiveBytes = 0;
    bool unexpected = false;  // refused: not the archive the caller asked for
};
const PackageSignature& UPDATELIST_Signature();
// The key id of the last load's verified signature; empty when it did not verify.
std::string UPDATELIST_VerifiedKeyId();
// The last load's signature state: "verified", "unsigned" or "unchecked" (signed, but the station
// checks no signatures); "refused" when the policy refused it.
const char* UPDATELIST_SignatureStateWord();
// The archive of the last load that read to the end; empty after any other.
const std::string& UPDATELIST_PackagePath();
// A load's archive is read once: its hash, its signature and every item's payload come from those
// bytes, and a run sends them whatever lies at the path by then. A caller that knows which
// archive it wants (a test executive, a station's runner) names its SHA-256 (lower-case hex;
// empty: any); a load of another is refused (30, "Error : Package is not the one expected!").
void UPDATELIST_ExpectSha256(const std::string& sha256);
// The last good load's archive, as it was read (what its runs send); empty after any other.
const std::string& UPDATELIST_ArchiveBytes();
// Whether the file at the last load's path now holds other bytes than the ones loaded.
bool UPDATELIST_ChangedOnDisk();
constexpr const char* kChangedOnDiskText =
    "changed on disk since it was loaded: the loaded one runs; Load again to take the new one";
// At a run's start: the loaded package judged again under the policy as it is now (a stat of
// its files when it did not change), and a change on disk said in the status box. 0 it may be
// sent; 30 the policy now refuses it (cause says why, in words; the signature state says
// "refused").
int UPDATELIST_CheckAtStart(std::string* cause);
// What a result of UPDATELIST_LoadUpdateFile means, in words for a person (0: loaded).
const char* UPDATELIST_LoadResultText(int result);
// Its code: Cause::None for 0, the refusal's for 30 (of the load's signature), Cause::PackageInvalid
// for any other.
Cause UPDATELIST_LoadResultCause(int result, const PackageSignature& signature);
// Removes the data file (NAME.dat) that a load cut short left in the data folder, as the load noted
// it in package.extracting; the folder's other *.dat files are the user's and stay.
void UPDATELIST_RemoveLeftovers();
// The record loop over a package file already in memory (the .dat bytes): 0, 1 or 22 as above.
// The list is not emptied first; it keeps the file, in which its items' payloads lie, until it is.
int UPDATELIST_ReadPackage(std::string file);

// The part of a path behind its last separator; empty for a path shorter than 4 characters or
// without a separator behind its first character. The text lives until the next call.
const char* MYFILEUTILS_ExtractFilename(const char* path);

// The type and status texts of an item, safe for any value.
const char* UPDATELIST_TypeText(int type);
const char* UPDATELIST_StatusText(int status);
// What the operator sees of an item: its component ("Language=ENG", "Probe Config NAME", else
// the type text) and its version ("C<model> <version>" for firmware).
std::string UPDATELIST_ComponentText(const UpdateItem* item);
std::string UPDATELIST_VersionText(const UpdateItem* item);

int UPDATELIST_GetNumItems();
// The records of the last load whose payload was refused (each with its status text and log line).
int UPDATELIST_GetNumRejected();
void UPDATELIST_GetItem(UpdateItem* item, int position);
void UPDATELIST_ReplaceItem(const UpdateItem* item, int position);
// Sets the copy's status, writes it back at its iItemNumber, shows its row (MAINPANEL_ShowItem)
// and processes events.
void MAINPANEL_UpdateUpdateListItemStatus(UpdateItem* item, UpdateItemStatus status);
void UPDATELIST_ResetAllItemsStatus(UpdateItemStatus status);
// 0 when every item is "Sent" (or the list is empty), else 1.
int UPDATELIST_GetOverallUpdateResult();
void UPDATELIST_ClearListAndFreeMem();
