#include "records/recordwriter.h"

#include "platform/database.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordjournal.h"
#include "records/recordserver.h"
#include "records/recordstore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

constexpr auto kBusyRetry = std::chrono::milliseconds(100);    // another writer is done soon
constexpr auto kOtherRetry = std::chrono::milliseconds(2000);  // a full disk or a refused file is not
constexpr double kAtExitSeconds = 1.0;
constexpr const char* kPruneStampFileName = "records-pruned.stamp";
constexpr long kPruneEverySeconds = 24 * 3600;

struct Waiting {
    long long sequence;
    std::string folder;
    RunRecord record;
    bool journaled = false;
    bool lossSaid = false;  // that it could be kept nowhere, said once
    int lastResult = 0;     // of its last try
};

std::mutex gMutex;
std::condition_variable gWake;     // the writer: a record came, or the end
std::condition_variable gSettled;  // the waiters: a record was written or refused
std::atomic<void (*)()> gOnSettled {nullptr};
std::deque<Waiting> gQueue;
std::vector<std::string> gNotes;
long long gllSequence = 0;
bool gbStop = false;
std::thread gThread;

void WakeTheWaiters()
{
    gSettled.notify_all();
    if (void (*wake)() = gOnSettled.load())
        wake();
}

void Note(const std::string& line)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gNotes.push_back(line);
}

std::string JournalPath(const std::string& folder)
{
    return folder + "/" + kRecordsJournalFileName;
}

// One try to write the record: the store opened (and kept) by this thread. 0, or a DBE_ or
// RECORDS_ code with why.
int TryWrite(int* store, std::string* storeFolder, const Waiting& entry, std::string* why)
{
    if (*store > 0 && *storeFolder != entry.folder) {
        RECORDSTORE_Close(*store);
        *store = 0;
    }
    if (*store <= 0) {
        std::string aside;
        *store = RECORDSTORE_OpenForWriting(entry.folder + "/" + kRecordsFileName, RECORDSERVER_StationName(entry.folder),
                                            JournalPath(entry.folder), kRecordsWriterBusyMilliseconds, &aside, why);
        if (!aside.empty())
            Note("Records::" + std::string(kRecordsFileName) + " is not a database (" + *why + "): moved aside to " + aside +
                 "; a new one is started");
        if (*store < 0) {
            const int result = *store;
            *store = 0;
            return result;
        }
        *storeFolder = entry.folder;
    }
    const int result = RECORDSTORE_Write(*store, entry.record, why);
    if (result != 0) {
        RECORDSTORE_Close(*store);  // opened afresh next time: the file may be another by then
        *store = 0;
    }
    return result;
}

// The station's "keep = AGE", applied at most once a day, after a write: runs older than the
// age go (only those the server has, where one is configured), never a running one.
void ApplyKeep(int store, const std::string& folder)
{
    const std::string keep = RECORDSERVER_KeepSetting(folder);
    if (keep.empty())
        return;
    const std::string stamp = folder + "/" + kPruneStampFileName;
    struct stat status {};
    if (::stat(stamp.c_str(), &status) == 0 && std::time(nullptr) - status.st_mtime < kPruneEverySeconds)
        return;
    WriteDataFile(stamp.c_str(), RECORDS_UtcNow() + "\n", nullptr);
    std::string before, why;
    if (!RECORDS_ParseTime(keep, false, &before) || (keep.back() != 'd' && keep.back() != 'h')) {
        Note("Records::keep = " + keep + " in records.conf is not an age (30d, 12h): nothing pruned");
        return;
    }
    int removed = 0;
    const bool forwardedOnly = !RECORDSERVER_ConnectionString(folder).empty();
    if (RECORDSTORE_Prune(store, before, forwardedOnly, &removed, &why) != 0)
        Note("Records::Not Pruned: " + why);
    else if (removed > 0)
        Note("Records::Pruned " + std::to_string(removed) + " run(s) started before " + before + " (keep = " + keep + ")");
}

void Run()
{
    int store = 0;
    std::string storeFolder;
    std::unique_lock<std::mutex> lock(gMutex);
    for (;;) {
        if (gQueue.empty() && store > 0) {
            // Nothing waits: the file is let go, so that the next write opens whatever file then
            // stands at its name (another program may have moved it).
            lock.unlock();
            ApplyKeep(store, storeFolder);
            RECORDSTORE_Close(store);
            store = 0;
            lock.lock();
            continue;
        }
        gWake.wait(lock, [] { return gbStop || !gQueue.empty(); });
        if (gQueue.empty())
            break;
        const Waiting entry = gQueue.front();
        lock.unlock();
        std::string why;
        const int result = TryWrite(&store, &storeFolder, entry, &why);
        bool journaled = entry.journaled;
        bool lossSaid = entry.lossSaid;
        if (result != 0 && !journaled) {
            std::string journalWhy;
            journaled = RECORDJOURNAL_Append(JournalPath(entry.folder), entry.record, &journalWhy) == 0;
            // Kept is said only for a run the journal holds; a run kept nowhere is said once, and
            // tried again.
            if (journaled || !lossSaid)
                Note("Records::Run " + entry.record.runId + " Not Written: " + why +
                     (journaled ? "; kept in " + std::string(kRecordsJournalFileName) + " until it can be"
                                : "; not kept either (" + journalWhy + "); tried again"));
            lossSaid = !journaled;
        }
        lock.lock();
        const bool same = !gQueue.empty() && gQueue.front().sequence == entry.sequence;
        if (result == 0) {
            if (entry.journaled)
                gNotes.push_back("Records::Run " + entry.record.runId + " Written");
            if (same)
                gQueue.pop_front();
            WakeTheWaiters();
            continue;
        }
        if (same) {
            gQueue.front().journaled = journaled;
            gQueue.front().lossSaid = lossSaid;
            gQueue.front().lastResult = result;
        }
        WakeTheWaiters();
        if (gbStop)
            break;  // what is left is in the journal, or put there by Finish
        gWake.wait_for(lock, result == DBE_BUSY ? kBusyRetry : kOtherRetry, [] { return gbStop; });
    }
    lock.unlock();
    if (store > 0)
        RECORDSTORE_Close(store);
}

}  // namespace

void RECORDWRITER_Put(const std::string& dataFolder, const RunRecord& record)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (dataFolder.empty())
        return;
    if (!gThread.joinable()) {
        // A program that ends without finishing the writer still gives it a moment, and never
        // ends with its thread running.
        static const bool sAtExit = std::atexit([] { RECORDWRITER_Finish(kAtExitSeconds); }) == 0;
        (void)sAtExit;
        gbStop = false;
        gThread = std::thread(Run);
    }
    // A run's later record takes the place of its earlier one that still waits: it says more.
    for (Waiting& waiting : gQueue)
        if (waiting.record.runId == record.runId && waiting.folder == dataFolder) {
            waiting.record = record;
            waiting.sequence = ++gllSequence;
            waiting.journaled = false;
            gWake.notify_all();
            return;
        }
    gQueue.push_back({++gllSequence, dataFolder, record, false});
    gWake.notify_all();
}

int RECORDWRITER_Waiting()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return static_cast<int>(gQueue.size());
}

std::vector<std::string> RECORDWRITER_TakeNotes()
{
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<std::string> notes;
    notes.swap(gNotes);
    return notes;
}

namespace {

// Nothing left that waiting would bring: every record written, or the first refused by a link,
// FIFO or folder standing in the file's place, which does not go away by itself (a locked or full
// file may free itself, and is waited for).
bool Settled()
{
    return gQueue.empty() || gQueue.front().lastResult == RECORDS_FILE_REFUSED;
}

}  // namespace

bool RECORDWRITER_WaitSettled(double seconds)
{
    std::unique_lock<std::mutex> lock(gMutex);
    return gSettled.wait_for(lock, std::chrono::duration<double>(seconds), Settled);
}

void RECORDWRITER_OnSettled(void (*wake)())
{
    gOnSettled = wake;
}

int RECORDWRITER_Finish(double seconds, int* lost)
{
    if (lost)
        *lost = 0;
    RECORDWRITER_WaitSettled(seconds);
    std::unique_lock<std::mutex> lock(gMutex);
    if (!gThread.joinable())
        return 0;
    gbStop = true;
    gWake.notify_all();
    lock.unlock();
    gThread.join();
    lock.lock();
    int kept = 0;
    for (const Waiting& entry : gQueue) {
        std::string why;
        if (entry.journaled || RECORDJOURNAL_Append(JournalPath(entry.folder), entry.record, &why) == 0) {
            ++kept;
            gNotes.push_back("Records::Run " + entry.record.runId + " Not Written by the program's end: kept in " +
                             kRecordsJournalFileName + " for the next program to open the records");
        } else {
            if (lost)
                ++*lost;
            gNotes.push_back("Records::Run " + entry.record.runId + " Lost: " + why);
        }
    }
    gQueue.clear();
    return kept;
}
