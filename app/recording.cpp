#include "app/recording.h"

#include "app/applogic.h"
#include "app/comport.h"
#include "app/startup.h"
#include "package/updatelist.h"
#include "platform/events.h"
#include "platform/helpers.h"
#include "platform/rs232.h"
#include "platform/system.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "procedures/gaugeupdatecontroller.h"
#include "process/applog.h"
#include "records/recordformat.h"
#include "records/recordjournal.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "records/recordwriter.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>

namespace {

std::string gsProgram = "window";
std::string gsGaugeId;
std::string gsOperator, gsLot;
RunRecord gRun;
std::map<int, double> gItemStarted;      // position: Timer() when it started
std::map<int, long long> gItemDuration;  // position: milliseconds, once it ended

constexpr double kLookSeconds = 0.05;  // how often a wait of the program's end looks again
bool gbForwardLeftBehind = false;
constexpr double kForwardWaitsForWriterSeconds = 5.0;

std::string NewRunId()
{
    static const bool sReady = sodium_init() >= 0;
    (void)sReady;
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12],
                  bytes[13], bytes[14], bytes[15]);
    return text;
}

// What the records' writer had to say, in the log (from this thread: the log is the program's).
std::vector<std::string> gOperatorNotes;  // the writer's notes not yet taken by a front end

void LogWriterNotes()
{
    for (const std::string& note : RECORDWRITER_TakeNotes()) {
        LogPrintf("%s", note.c_str());
        gOperatorNotes.push_back(note);
    }
}

// Handed to the writer: the run never waits for the records file.
void Write(const RunRecord& record)
{
    LogWriterNotes();
    RECORDWRITER_Put(GetLocalAppDataPath(), record);
}

// Waits up to seconds for done, the program's events dispatched meanwhile, so that a termination
// request (Ctrl-C, SIGTERM, SIGHUP) ends the wait at once; done() when it came.
bool WaitWithEvents(double seconds, const std::function<bool()>& done)
{
    const int requests = EVENTLOOP_TerminationRequests();
    const double until = Timer() + seconds;
    while (!done() && Timer() < until && EVENTLOOP_TerminationRequests() == requests)
        WaitForEvents(std::min(until, Timer() + kLookSeconds));
    return done();
}

// A forward on a thread of its own, which it shares with the program; a forward the program's end
// no longer waits for is left to the process's end (it holds no lock a later run needs).
struct Forward {
    std::mutex mutex;
    bool finished = false;
    SyncOutcome outcome;
    std::atomic<double> heardAt {0};  // when the server last answered (or the forward began)
    bool Finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
};
std::shared_ptr<Forward> gForward;

// Forwards the station's ended runs on a thread of its own, once the records' writer has written
// what it holds (bounded: what it has not is forwarded next time).
std::shared_ptr<Forward> StartThread(const std::string& folder, const std::string& connection)
{
    auto forward = std::make_shared<Forward>();
    forward->heardAt = Timer();
    std::thread([forward, folder, connection] {
        RECORDWRITER_WaitSettled(kForwardWaitsForWriterSeconds);
        forward->heardAt = Timer();
        SyncOutcome outcome = RECORDSERVER_Sync(folder, connection, [forward] { forward->heardAt = Timer(); });
        std::lock_guard<std::mutex> lock(forward->mutex);
        forward->outcome = std::move(outcome);
        forward->finished = true;
        EVENTLOOP_Wake();  // the program's end may be waiting for it
    }).detach();
    return forward;
}

// Logs a forward that has ended, waiting for it up to seconds (a termination request ends the
// wait at once); false when it is still under way.
bool SettleForward(double seconds)
{
    if (!gForward)
        return true;
    const std::shared_ptr<Forward> forward = gForward;
    if (!WaitWithEvents(seconds, [forward] { return forward->Finished(); }))
        return false;
    gForward.reset();
    const SyncOutcome& outcome = forward->outcome;
    if (!outcome.error.empty())
        LogPrintf("Records::Server Not Reached: %s; %d run(s) pending", outcome.error.c_str(), outcome.pending);
    else if (outcome.forwarded > 0)
        LogPrintf("Records::Forwarded %d run(s) to the records server", outcome.forwarded);
    return true;
}

// Forwards the station's ended runs to the server, when one is configured; one forward at a time,
// the next one taking what this one left.
void StartForward()
{
    const std::string folder = GetLocalAppDataPath();
    if (!SettleForward(0) || folder.empty())
        return;
    const std::string connection = RECORDSERVER_ConnectionString(folder);
    if (!connection.empty())
        gForward = StartThread(folder, connection);
}

}  // namespace

ForwardEnd RECORDING_Forward(const std::string& folder, const std::string& connection, SyncOutcome* outcome)
{
    const std::shared_ptr<Forward> forward = StartThread(folder, connection);
    const int bound = RECORDSERVER_SilenceSeconds(connection);
    const auto silent = [forward, bound] { return Timer() - forward->heardAt > bound; };
    if (!WaitWithEvents(std::numeric_limits<double>::infinity(), [forward, silent] { return forward->Finished() || silent(); }))
        return ForwardEnd::Interrupted;
    if (!forward->Finished())
        return ForwardEnd::ServerSilent;
    *outcome = forward->outcome;
    return ForwardEnd::Ended;
}

namespace {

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

void RECORDING_SetOperatorAndLot(const std::string& operatorId, const std::string& lot)
{
    gsOperator = operatorId;
    gsLot = lot;
}

void RECORDING_RunStarted()
{
    gRun = RunRecord {};
    gItemStarted.clear();
    gItemDuration.clear();
    FIRMWAREUPDATE_ForgetLastTransfer();
    gRun.runId = NewRunId();
    if (const std::string refused = RECORDSERVER_SettingsRefused(GetLocalAppDataPath()); !refused.empty())
        LogPrintf("Records::%s refused: %s; its settings are not used", kRecordsSettingsFileName, refused.c_str());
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
    gRun.operatorId = gsOperator;
    gRun.lot = gsLot;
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

void RECORDING_RunEnded(const RunVerdict& verdict)
{
    gRun.endedUtc = RECORDS_UtcNow();
    TakeItems();
    const TransferFigures transfer = FIRMWAREUPDATE_LastTransfer();
    gRun.firmwareBlocks = transfer.blocks;
    gRun.firmwareResends = transfer.resends;
    gRun.outcome = GAUGEUPDATECONTROLLER_OutcomeWord(verdict.outcome);
    gRun.reason = verdict.cause;
    gRun.code = CAUSE_Code(verdict.code);
    gRun.packageSha256 = verdict.sentSha256;
    Write(gRun);
    StartForward();
}

void RECORDING_RunEndedBeforeItsStart(const RunVerdict& verdict, int portNumber)
{
    RECORDING_RunStarted();
    gRun.portNumber = portNumber;
    gRun.endedUtc = gRun.startedUtc;
    gRun.outcome = GAUGEUPDATECONTROLLER_OutcomeWord(verdict.outcome);
    gRun.reason = verdict.cause;
    gRun.code = CAUSE_Code(verdict.code);
    Write(gRun);
    StartForward();
}

const RunRecord& RECORDING_LastRun()
{
    return gRun;
}

std::vector<std::string> RECORDING_TakeNotes()
{
    LogWriterNotes();
    std::vector<std::string> notes;
    notes.swap(gOperatorNotes);
    return notes;
}

int RECORDING_Waiting()
{
    LogWriterNotes();
    return RECORDWRITER_Waiting();
}

bool RECORDING_ForwardLeftBehind()
{
    return gbForwardLeftBehind;
}

bool RECORDING_Close()
{
    RECORDWRITER_OnSettled(EVENTLOOP_Wake);  // the wait ends as the writer settles, not at its next look
    WaitWithEvents(RECORDING_FinishSeconds(), [] { return RECORDWRITER_WaitSettled(0); });
    int lost = 0;
    const int kept = RECORDWRITER_Finish(0, &lost);
    LogWriterNotes();
    if (kept > 0)
        LogPrintf("Records::%d Run(s) Not Written by the program's end: kept in %s", kept, kRecordsJournalFileName);
    if (lost > 0)
        LogPrintf("Records::%d Run(s) Lost: neither the records nor their journal could take them", lost);
    const int requests = EVENTLOOP_TerminationRequests();
    if (SettleForward(RECORDING_ForwardBudgetSeconds()))
        return true;
    gbForwardLeftBehind = true;
    if (EVENTLOOP_TerminationRequests() != requests)
        LogPrintf("Records::Forward Not Finished: a termination request ended its wait; what it has not sent stays pending "
                  "for the next run or records --sync");
    else
        LogPrintf("Records::Forward Not Finished within %g s: what it has not sent stays pending for the next run or "
                  "records --sync",
                  RECORDING_ForwardBudgetSeconds());
    return false;
}
