// The records store: update records in a database, the station's own SQLite file or a shared
// PostgreSQL server, under one schema (records/schema.sql) that is created and migrated forward
// when the store is opened. Each write is one transaction and is keyed by the run id, so writing a
// record again (its end, or a forward that is repeated) replaces it and never adds a second.
// Results: 0 (or a handle > 0), else a negative code with the reason in *why.
#pragma once

#include "records/runrecord.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

constexpr int kRecordsSchemaVersion = 4;
constexpr int RECORDS_NEWER_SCHEMA = -10;        // the database was made by a newer program
constexpr int RECORDS_FILE_REFUSED = -11;        // the file is a link, a FIFO, a folder or linked twice
constexpr int kRecordsBusyMilliseconds = 10000;  // another station's or runner's write is over long before

// Opens (making it when missing) the station's database file in WAL mode; the file and its
// companions (-wal, -shm, -journal) must be regular files of their own, not links. Runs of this
// station whose program is no longer running but that never got their end are marked "interrupted".
// A file this user may only read is opened for reading alone, as it is.
// busyMilliseconds: how long each statement waits for another writer's lock (DBE_BUSY after it).
int RECORDSTORE_OpenLocal(const std::string& path, const std::string& station, std::string* why,
                          int busyMilliseconds = kRecordsBusyMilliseconds);
// Opens the station's database file for a writer, waiting at most busyMilliseconds for another's
// lock (DBE_BUSY when it does not come). A file that is not a database, or fails SQLite's quick
// check, is moved aside (to PATH.bad-<UTC time>, said in movedAside) and a new one made. The
// journal's records are then written into it (a run's record never replacing its later end) and
// the journal removed, before interrupted runs are marked.
int RECORDSTORE_OpenForWriting(const std::string& path, const std::string& station, const std::string& journal,
                               int busyMilliseconds, std::string* movedAside, std::string* why);
// Opens the server's database from a libpq connection string, creating the schema on first use.
int RECORDSTORE_OpenServer(const std::string& connection, std::string* why);
void RECORDSTORE_Close(int store);

int RECORDSTORE_Write(int store, const RunRecord& record, std::string* why);
// Several runs in one transaction, in a few statements (each run id at most once).
int RECORDSTORE_WriteRuns(int store, const std::vector<RunRecord>& runs, std::string* why);
// The same, but a run the database holds already is left as it is: an ended run does not change,
// so one sent again (its forward's mark lost) is the same run. Needs no more than the right to
// insert: what a station's role on the shared server may do.
int RECORDSTORE_AddRuns(int store, const std::vector<RunRecord>& runs, std::string* why);

// What a query asks for; empty texts ask nothing. since and until are UTC times in the records'
// form: since included, until not.
struct RecordFilter {
    std::string since;
    std::string until;
    std::string outcome;
    std::string package;  // a part of the package file's name
    std::string gaugeId;
    std::string station;
    int limit = 0;  // the newest this many; 0: all
    std::string operatorId;
    std::string lot;
    std::string code;  // the reason's code ("gauge-gone")
    bool withItems = true;  // each run's items read too (a listing that prints none reads none)
    // The run's fields read, by column name ("outcome", "gauge_id"); empty: all. The run's id and
    // start are always read (the pages follow them); the others stay empty.
    std::vector<std::string> columns;
};
// The runs that match, newest first, each with its items.
int RECORDSTORE_Query(int store, const RecordFilter& filter, std::vector<RunRecord>* runs, std::string* why);
// The same a page of at most pageRuns runs at a time, each handed to page as it is read (false
// stops): memory stays that of a page, however many runs match.
constexpr std::size_t kQueryPageRuns = 2000;
int RECORDSTORE_QueryPages(int store, const RecordFilter& filter, std::size_t pageRuns,
                           const std::function<bool(const std::vector<RunRecord>&)>& page, std::string* why);

// The ended runs that were not yet forwarded to the server, oldest first.
int RECORDSTORE_Unforwarded(int store, std::vector<RunRecord>* runs, std::string* why);
int RECORDSTORE_MarkForwarded(int store, const std::vector<std::string>& runIds, std::string* why);

// Removes the runs started before beforeUtc, never one still running, and with forwardedOnly only
// those the server has; removed gets how many.
int RECORDSTORE_Prune(int store, const std::string& beforeUtc, bool forwardedOnly, int* removed, std::string* why);
