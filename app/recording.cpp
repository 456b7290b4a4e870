#include "app/recording.h"

#include "app/applog.h"
#include "app/applogic.h"
#include "app/comport.h"
#include "app/startup.h"
#include "package/updatelist.h"
#include "platform/helpers.h"
#include "platform/rs232.h"
#include "platform/system.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "procedures/gaugeupdatecontroller.h"
#include "records/recordformat.h"
#include "records/recordjournal.h"
#include "records/recordserver.h"
#include "records/recordwriter.h"
#include "records/recordstore.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>

namespace {

std::string gsProgram = "window";
std::string gsGaugeId;
std::string gsAbortReason;
RunRecord gRun;
std::map<int, double> gItemStarted;      // position: Timer() when it started
std::map<int, long long> gItemDuration;  // position: milliseconds, once it ended

std::future<SyncOutcome> gForward;  // the forward to the server under way, or done and not yet logged

std::string NewRunId()
{
    static const bool sReady = sodium_init() >= 0;
    (void)sReady;
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// What the records' writer had to say, in the log (from this thread: the log is the program's).
void LogWriterNotes()
{
    for (const std::string& note : RECORDWRITER_TakeNotes())
        LogPrintf("%s", note.c_str());
}

// Handed to the writer: the run never waits for the records file.
void Write(const RunRecord& record)
{
    LogWriterNotes();
    RECORDWRITER_Put(GetLocalAppDataPath(), record);
}

// Logs a forward that has ended (waiting for it when wait is set) and lets its thread go.
void SettleForward(bool wait)
{
    if (!gForward.valid() || (!wait && gForward.wait_for(std::chrono::seconds(0)) != std::future_status::ready))
        return;
    const SyncOutcome outcome = gForward.get();
    if (!outcome.error.empty())
        LogPrintf("Records::Server Not Reached: %s; %d run(s) pending", outcome.error.c_str(), outcome.pending);
    else if (outcome.forwarded > 0)
        LogPrintf("Records::Forwarded %d run(s) to the records server", outcome.forwarded);
}

// Forwards the station's ended runs to the server, when one is configured, on a thread of its own.
void StartForward()
{
    SettleForward(false);
    const std::string folder = GetLocalAppDataPath();
    if (gForward.valid() || folder.empty())
        return;  // one forward at a time; the next one takes what this one left
    const std::string connection = RECORDSERVER_ConnectionString(folder);
    if (!connection.empty())
        gForward = std::async(std::launch::async, RECORDSERVER_Sync, folder, connection);
}

ItemRecord ItemOf(const UpdateItem& item)
{
    ItemRecord record;
    record.position = item.iItemNumber;
    record.kind = UPDATELIST_TypeText(item.eItemType);
    record.version = UPDATELIST_VersionText(&item);
    record.name.assign(item.acName, strnlen(item.acName, sizeof item.acName));
    record.status = UPDATELIST_StatusText(item.eStatus);
    if (auto duration = gItemDuration.find(item.iItemNumber); duration != gItemDuration.end())
        record.durationMs = duration->second;
    return record;
}

void TakeItems()
{
    gRun.items.clear();
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        gRun.items.push_back(ItemOf(item));
    }
}

}  // namespace

void RECORDING_SetProgram(const char* program)
{
    gsProgram = program;
}

void RECORDING_SetGaugeId(const std::string& gaugeId)
{
    gsGaugeId = gaugeId;
}

void RECORDING_SetAbortReason(const std::string& reason)
{
    gsAbortReason = reason;
}

void RECORDING_RunStarted()
{
    gRun = RunRecord {};
    gItemStarted.clear();
    gItemDuration.clear();
    gsAbortReason.clear();
    FIRMWAREUPDATE_ForgetLastTransfer();
    gRun.runId = NewRunId();
    gRun.startedUtc = RECORDS_UtcNow();
    gRun.station = RECORDSERVER_StationName(GetLocalAppDataPath());
    gRun.user = SYSTEM_UserName();
    gRun.program = gsProgram;
    gRun.programVersion = APP_VERSION_NUMBER;
    gRun.portNumber = giPortNumber;
    gRun.devicePath = RS232_DevicePath(giPortNumber);
    gRun.adapterSerial = LISTFTDIPORTS_GetAdapterSerial(gRun.devicePath);
    const std::string& package = UPDATELIST_PackagePath();
    gRun.packageFile = std::filesystem::path(package).filename().string();
    // What the load verified and hashed, not the file as it may be now.
    const PackageSignature& signature = UPDATELIST_Signature();
    gRun.packageBytes = signature.archiveBytes;
    gRun.packageSha256 = signature.archiveSha256;
    gRun.dataSha256 = signature.dataSha256;
    gRun.packageKeyId = UPDATELIST_VerifiedKeyId();
    gRun.signatureState = UPDATELIST_SignatureStateWord();
    gRun.keyFingerprint = gRun.packageKeyId.empty() ? "" : signature.check.fingerprint;
    gRun.signatureCounter = signature.counter;
    gRun.gaugeId = gsGaugeId;
    const ProcessIdentity process = SYSTEM_ThisProcess();
    gRun.processId = process.pid;
    gRun.processStart = process.startTicks;
    TakeItems();
    Write(gRun);
}

void RECORDING_ItemStarted(int position)
{
    gItemStarted[position] = Timer();
}

void RECORDING_ItemEnded(int position)
{
    gItemDuration[position] = static_cast<long long>((Timer() - gItemStarted[position]) * 1000 + 0.5);
}

void RECORDING_RunEnded()
{
    gRun.endedUtc = RECORDS_UtcNow();
    TakeItems();
    const TransferFigures transfer = FIRMWAREUPDATE_LastTransfer();
    gRun.firmwareBlocks = transfer.blocks;
    gRun.firmwareResends = transfer.resends;
    if (APPLOGIC_GetAbort() != 0) {
        gRun.outcome = kOutcomeAborted;
        gRun.reason = gsAbortReason.empty() ? GAUGEUPDATECONTROLLER_FailureReason() : gsAbortReason;
    } else if (APPLOGIC_GetRunResult() == 0) {
        gRun.outcome = kOutcomePassed;
    } else {
        gRun.outcome = kOutcomeFailed;
        gRun.reason = GAUGEUPDATECONTROLLER_FailureReason();
    }
    Write(gRun);
    StartForward();
}

const RunRecord& RECORDING_LastRun()
{
    return gRun;
}

int RECORDING_Waiting()
{
    LogWriterNotes();
    return RECORDWRITER_Waiting();
}

void RECORDING_Close()
{
    const int left = RECORDWRITER_Finish(kRecordsFinishSeconds);
    LogWriterNotes();
    if (left > 0)
        LogPrintf("Records::%d Run(s) Not Written by the program's end: kept in %s", left, kRecordsJournalFileName);
    SettleForward(true);
}
