#include "records/recordstore.h"

#include "platform/database.h"
#include "platform/system.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordjournal.h"
#include "records/schemasql.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <unistd.h>

namespace {

// A forward to the server runs beside the program's own writes, each on its own handles.
std::mutex gStoresLock;
std::map<int, DbKind> gStores;  // handle: the database's kind

DbKind KindOf(int store)
{
    std::lock_guard<std::mutex> lock(gStoresLock);
    return gStores[store];
}

constexpr int kBusyMilliseconds = kRecordsBusyMilliseconds;
constexpr double kWalRetrySeconds = 0.02;
// The values a statement takes: far below either database's limit. SQLite's driver looks up each
// value's place by name, which grows with the square of a statement's values, so its statements
// stay small; a server's are large, since over a slow link each statement costs its round trips.
constexpr std::size_t kMaxValuesPerStatement = 10000;
constexpr std::size_t kMaxValuesPerSQLiteStatement = 1000;

std::size_t ValuesAStatement(int store)
{
    return KindOf(store) == DbKind::SQLite ? kMaxValuesPerSQLiteStatement : kMaxValuesPerStatement;
}

// A new database gets the whole schema; the forward steps take one of version k + 1 to k + 2.
const char* const kMigrations[] = {kRecordsMigrate2Sql, kRecordsMigrate3Sql, kRecordsMigrate4Sql};
static_assert(std::size(kMigrations) == kRecordsSchemaVersion - 1);

// The runs table's columns, in the fields' order: "run_id, started_utc, ...".
const std::string& RunColumns()
{
    static const std::string sColumns = [] {
        std::string columns;
        for (const RunField& field : kRunFields)
            columns += (columns.empty() ? "" : ", ") + std::string(field.column);
        return columns;
    }();
    return sColumns;
}

int Begin(int store, std::string* why)
{
    return DATABASE_Exec(store, KindOf(store) == DbKind::SQLite ? "BEGIN IMMEDIATE" : "BEGIN", {}, nullptr, why);
}

// Ends the transaction: committed when result is 0, else rolled back; the first failure counts.
int End(int store, int result, std::string* why)
{
    if (result != 0) {
        DATABASE_Exec(store, "ROLLBACK");
        return result;
    }
    return DATABASE_Exec(store, "COMMIT", {}, nullptr, why);
}

DbValue Text(const std::string& text)
{
    return text.empty() ? DbValue {} : DbValue {text};
}

// The version the database says it has; 0 for a database without the schema. The version's table
// is made first, since a failed statement would spoil the transaction on a server.
int SchemaVersion(int store, std::string* why)
{
    std::vector<DbRow> rows;
    int result = DATABASE_Exec(store, "CREATE TABLE IF NOT EXISTS tarvik_schema (version INTEGER NOT NULL)", {}, nullptr, why);
    if (result == 0)
        result = DATABASE_Exec(store, "SELECT MAX(version) FROM tarvik_schema", {}, &rows, why);
    if (result != 0)
        return result;
    return rows.empty() ? 0 : static_cast<int>(DbInteger(rows.front(), 0));
}

// Brings the schema to this program's version in one transaction; a second opener waits for it.
// A database already at this version is only read: a reader never waits for another's write.
int Migrate(int store, std::string* why)
{
    std::vector<DbRow> rows;
    if (DATABASE_Exec(store, "SELECT MAX(version) FROM tarvik_schema", {}, &rows, nullptr) == 0 && !rows.empty() &&
        DbInteger(rows.front(), 0) == kRecordsSchemaVersion)
        return 0;
    int result = Begin(store, why);
    if (result != 0)
        return result;
    if (KindOf(store) == DbKind::PostgreSQL)
        result = DATABASE_Exec(store, "SELECT pg_advisory_xact_lock(7316117)", {}, nullptr, why);
    int version = result == 0 ? SchemaVersion(store, why) : result;
    if (version < 0)
        return End(store, version, why);
    if (version > kRecordsSchemaVersion) {
        if (why)
            *why = "the records database has schema version " + std::to_string(version) +
                   ", newer than this "
                   "program's " +
                   std::to_string(kRecordsSchemaVersion);
        return End(store, RECORDS_NEWER_SCHEMA, why);
    }
    if (version == 0) {
        result = DATABASE_ExecScript(store, kRecordsSchemaSql, why);
        version = kRecordsSchemaVersion;
    }
    for (; version < kRecordsSchemaVersion && result == 0; ++version) {
        result = DATABASE_ExecScript(store, kMigrations[version - 1], why);
        if (result == 0)
            result = DATABASE_Exec(store, "DELETE FROM tarvik_schema", {}, nullptr, why);
        if (result == 0)
            result = DATABASE_Exec(store, "INSERT INTO tarvik_schema (version) VALUES (?)", {version + 1LL}, nullptr, why);
    }
    return End(store, result, why);
}

// A new database file is switched to write-ahead logging once, by whichever writer comes first.
// That switch takes the whole file and, unlike a write, does not wait for another writer's lock
// when several make the file at once: it is tried again until the others are done, within the
// same wall-clock bound as one statement's wait (each try's own wait counted). Any other failure
// (a file that is not a database) is the answer at once.
int UseWriteAheadLog(int store, std::string* why, int busyMilliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMilliseconds);
    std::vector<DbRow> rows;
    for (;;) {
        int result = DATABASE_Exec(store, "PRAGMA journal_mode", {}, &rows, why);
        if (result == 0 && !rows.empty() && DbText(rows.front(), 0) == "wal")
            return 0;
        if (result == 0)
            result = DATABASE_Exec(store, "PRAGMA journal_mode=WAL", {}, nullptr, why);
        if (result != DBE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::duration<double>(kWalRetrySeconds));
    }
}

int Open(DbKind kind, const std::string& target, std::string* why, int busyMilliseconds = kBusyMilliseconds)
{
    const int store = DATABASE_Open(kind, target, busyMilliseconds, why);
    if (store < 0)
        return store;
    {
        std::lock_guard<std::mutex> lock(gStoresLock);
        gStores[store] = kind;
    }
    int result = 0;
    if (kind == DbKind::SQLite) {
        result = UseWriteAheadLog(store, why, busyMilliseconds);
        if (result == 0)
            result = DATABASE_Exec(store, "PRAGMA foreign_keys=ON", {}, nullptr, why);
    }
    if (result == 0)
        result = Migrate(store, why);
    if (result != 0) {
        RECORDSTORE_Close(store);
        return result;
    }
    return store;
}

// The station's database file and its companions are used only as what they should be: each a
// regular file of its own, never reached through a symbolic link (which SQLite would follow) and
// never a FIFO (on which it would wait for ever). A companion that is not there is SQLite's to make.
int CheckDatabaseFiles(const std::string& path, std::string* why)
{
    for (const char* companion : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = path + companion;
        std::error_code error;
        if (*companion && !std::filesystem::exists(std::filesystem::symlink_status(file, error)))
            continue;
        std::string refusal;
        const int handle = OpenDataFile(file.c_str(), DataFileMode::Lock, &refusal);
        if (handle < 0) {
            if (why)
                *why = std::filesystem::path(file).filename().string() + " " + refusal;
            return RECORDS_FILE_REFUSED;
        }
        ::close(handle);
    }
    return 0;
}

// The runs of this station that say they are running although their program has ended.
int MarkInterrupted(int store, const std::string& station, std::string* why)
{
    std::vector<DbRow> rows;
    int result = DATABASE_Exec(store, "SELECT run_id, process_id, process_start FROM runs WHERE outcome = ? AND station = ?",
                               {kOutcomeRunning, station}, &rows, why);
    for (const DbRow& row : rows) {
        if (result != 0)
            break;
        if (SYSTEM_ProcessRunning({DbInteger(row, 1), DbInteger(row, 2)}))
            continue;
        result = DATABASE_Exec(
            store, "UPDATE runs SET outcome = ?, reason = ?, forwarded_utc = NULL WHERE run_id = ? AND outcome = ?",
            {kOutcomeInterrupted, "the run was cut off: its program ended before the run did", DbText(row, 0), kOutcomeRunning},
            nullptr, why);
    }
    return result;
}

// The fields of a query: those named (and the run's id and start, which the pages follow), or all.
std::vector<const RunField*> FieldsOf(const std::vector<std::string>& columns)
{
    std::vector<const RunField*> fields;
    for (const RunField& field : kRunFields)
        if (columns.empty() || std::string(field.column) == "run_id" || std::string(field.column) == "started_utc" ||
            std::find(columns.begin(), columns.end(), field.column) != columns.end())
            fields.push_back(&field);
    return fields;
}

RunRecord RunFromRow(const DbRow& row, const std::vector<const RunField*>& fields)
{
    RunRecord run;
    std::size_t column = 0;
    for (const RunField* field : fields) {
        if (field->text)
            run.*field->text = DbText(row, column++);
        else
            run.*field->number = DbInteger(row, column++);
    }
    return run;
}

// Fills in the items of the runs, a bounded number of runs a statement.
int LoadItems(int store, std::vector<RunRecord>& runs, std::string* why)
{
    constexpr std::size_t kRunsAStatement = 500;
    std::unordered_map<std::string, RunRecord*> byId;
    for (RunRecord& run : runs)
        byId[run.runId] = &run;
    for (std::size_t first = 0; first < runs.size(); first += kRunsAStatement) {
        std::string places;
        std::vector<DbValue> ids;
        for (std::size_t i = first; i < runs.size() && i < first + kRunsAStatement; ++i) {
            places += places.empty() ? "?" : ",?";
            ids.push_back(runs[i].runId);
        }
        if (int result = DATABASE_Select(
                store,
                "SELECT run_id, position, kind, version, name, status, duration_ms FROM run_items WHERE run_id IN (" + places +
                    ") ORDER BY run_id, position",
                ids,
                [&byId](const DbRow& row) {
                    const auto run = byId.find(DbText(row, 0));
                    if (run != byId.end())
                        run->second->items.push_back({static_cast<int>(DbInteger(row, 1)), DbText(row, 2), DbText(row, 3),
                                                      DbText(row, 4), DbText(row, 5), DbInteger(row, 6)});
                    return true;
                },
                why);
            result != 0)
            return result;
    }
    return 0;
}

int SelectRuns(int store, const std::string& where, const std::vector<DbValue>& values, const std::string& order,
               std::vector<RunRecord>* runs, std::string* why, bool withItems = true,
               const std::vector<std::string>& columns = {})
{
    runs->clear();
    const std::vector<const RunField*> fields = FieldsOf(columns);
    std::string selected;
    for (const RunField* field : fields)
        selected += (selected.empty() ? "" : ", ") + std::string(field->column);
    const int result = DATABASE_Select(
        store, "SELECT " + selected + " FROM runs" + where + order, values,
        [runs, &fields](const DbRow& row) {
            if (row.size() == fields.size())
                runs->push_back(RunFromRow(row, fields));
            return true;
        },
        why);
    return result != 0 || !withItems ? result : LoadItems(store, *runs, why);
}

}  // namespace

int RECORDSTORE_OpenLocal(const std::string& path, const std::string& station, std::string* why, int busyMilliseconds)
{
    // A file this user may only read (an archive's copy, another user's station) is read as it is.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        const int store = DATABASE_Open(DbKind::SQLite, path, busyMilliseconds, why, true);
        if (store < 0)
            return store;
        std::lock_guard<std::mutex> lock(gStoresLock);
        gStores[store] = DbKind::SQLite;
        return store;
    }
    if (int checked = CheckDatabaseFiles(path, why); checked != 0)
        return checked;
    const int store = Open(DbKind::SQLite, path, why, busyMilliseconds);
    if (store < 0)
        return store;
    if (int result = MarkInterrupted(store, station, why); result != 0) {
        RECORDSTORE_Close(store);
        return result;
    }
    return store;
}

namespace {

// A database file that is not one is moved aside with its companions, under the time it was found.
std::string MoveAside(const std::string& path)
{
    const std::string aside = path + ".bad-" + RECORDS_FileTimeNow();
    for (const char* companion : {"", "-wal", "-shm", "-journal"})
        std::rename((path + companion).c_str(), (aside + companion).c_str());
    return aside;
}

// The journal's records written into the store, none of them replacing a run's later end; the
// journal removed once all are in, under its lock.
int ReplayJournal(int store, const std::string& journal, std::string* why)
{
    return RECORDJOURNAL_TakeIn(
        journal,
        [&](const std::vector<RunRecord>& records) {
            for (const RunRecord& record : records) {
                std::vector<DbRow> rows;
                int result = DATABASE_Exec(store, "SELECT outcome FROM runs WHERE run_id = ?", {record.runId}, &rows, why);
                if (result == 0 && record.outcome == kOutcomeRunning && !rows.empty())
                    continue;
                if (result == 0)
                    result = RECORDSTORE_Write(store, record, why);
                if (result != 0)
                    return result;
            }
            return 0;
        },
        why);
}

}  // namespace

int RECORDSTORE_OpenForWriting(const std::string& path, const std::string& station, const std::string& journal,
                               int busyMilliseconds, std::string* movedAside, std::string* why)
{
    if (int checked = CheckDatabaseFiles(path, why); checked != 0)
        return checked;
    int store = Open(DbKind::SQLite, path, why, busyMilliseconds);
    if (store > 0) {
        std::vector<DbRow> rows;
        if (DATABASE_Exec(store, "PRAGMA quick_check", {}, &rows, why) != 0 || rows.empty() || DbText(rows.front(), 0) != "ok") {
            if (why && rows.size() == 1)
                *why = "its check says " + DbText(rows.front(), 0);
            RECORDSTORE_Close(store);
            store = DBE_NOT_A_DATABASE;
        }
    }
    if (store == DBE_NOT_A_DATABASE) {
        const std::string aside = MoveAside(path);
        if (movedAside)
            *movedAside = aside;
        store = Open(DbKind::SQLite, path, why, busyMilliseconds);
    }
    if (store < 0)
        return store;
    int result = ReplayJournal(store, journal, why);
    if (result == 0)
        result = MarkInterrupted(store, station, why);
    if (result != 0) {
        RECORDSTORE_Close(store);
        return result;
    }
    return store;
}

int RECORDSTORE_OpenServer(const std::string& connection, std::string* why)
{
    return Open(DbKind::PostgreSQL, connection, why);
}

void RECORDSTORE_Close(int store)
{
    {
        std::lock_guard<std::mutex> lock(gStoresLock);
        gStores.erase(store);
    }
    DATABASE_Close(store);
}

int RECORDSTORE_Write(int store, const RunRecord& record, std::string* why)
{
    return RECORDSTORE_WriteRuns(store, {record}, why);
}

namespace {

// Writes the runs; a run already there is replaced (its items with it), or with replace false left.
int WriteRuns(int store, const std::vector<RunRecord>& runs, bool replace, std::string* why)
{
    // A few statements for all the runs, not a few for each: over a slow link to a server each
    // statement costs its round trips.
    constexpr std::size_t kItemColumns = 7;
    std::string places, updates;
    for (const RunField& field : kRunFields) {
        places += places.empty() ? "(?" : ", ?";
        if (field.column != kRunFields[0].column)
            updates += (updates.empty() ? "" : ", ") + std::string(field.column) + " = excluded." + field.column;
    }
    places += ", NULL)";
    int result = runs.empty() ? 0 : Begin(store, why);
    if (runs.empty() || result != 0)
        return result;
    const std::size_t runsAStatement = std::max<std::size_t>(1, ValuesAStatement(store) / std::size(kRunFields));
    for (std::size_t first = 0; first < runs.size() && result == 0; first += runsAStatement) {
        std::string rows, ids;
        std::vector<DbValue> values, idValues;
        for (std::size_t i = first; i < std::min(runs.size(), first + runsAStatement); ++i) {
            const RunRecord& record = runs[i];
            rows += (rows.empty() ? "" : ", ") + places;
            ids += ids.empty() ? "?" : ", ?";
            idValues.push_back(record.runId);
            for (const RunField& field : kRunFields)
                values.push_back(field.text ? Text(record.*field.text) : DbValue(record.*field.number));
        }
        result = DATABASE_Exec(store,
                               "INSERT INTO runs (" + RunColumns() + ", forwarded_utc) VALUES " + rows +
                                   (replace ? " ON CONFLICT (run_id) DO UPDATE SET " + updates + ", forwarded_utc = NULL"
                                            : std::string(" ON CONFLICT DO NOTHING")),
                               values, nullptr, why);
        if (result == 0 && replace)
            result = DATABASE_Exec(store, "DELETE FROM run_items WHERE run_id IN (" + ids + ")", idValues, nullptr, why);
    }
    std::string itemRows;
    std::vector<DbValue> itemValues;
    auto flushItems = [&] {
        if (result == 0 && !itemRows.empty())
            result = DATABASE_Exec(store,
                                   "INSERT INTO run_items (run_id, position, kind, version, name, status, duration_ms) VALUES " +
                                       itemRows + (replace ? "" : " ON CONFLICT DO NOTHING"),
                                   itemValues, nullptr, why);
        itemRows.clear();
        itemValues.clear();
    };
    for (const RunRecord& record : runs)
        for (const ItemRecord& item : record.items) {
            itemRows += itemRows.empty() ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
            for (DbValue value : {DbValue(record.runId), DbValue(static_cast<long long>(item.position)), DbValue(item.kind),
                                  Text(item.version), Text(item.name), DbValue(item.status), DbValue(item.durationMs)})
                itemValues.push_back(std::move(value));
            if (itemValues.size() + kItemColumns > ValuesAStatement(store))
                flushItems();
        }
    flushItems();
    return End(store, result, why);
}

}  // namespace

int RECORDSTORE_WriteRuns(int store, const std::vector<RunRecord>& runs, std::string* why)
{
    return WriteRuns(store, runs, true, why);
}

int RECORDSTORE_AddRuns(int store, const std::vector<RunRecord>& runs, std::string* why)
{
    return WriteRuns(store, runs, false, why);
}

int RECORDSTORE_QueryPages(int store, const RecordFilter& filter, std::size_t pageRuns,
                           const std::function<bool(const std::vector<RunRecord>&)>& page, std::string* why)
{
    std::string where;
    std::vector<DbValue> values;
    auto ask = [&](const std::string& value, const char* condition) {
        if (value.empty())
            return;
        where += (where.empty() ? " WHERE " : " AND ") + std::string(condition);
        values.push_back(value);
    };
    ask(filter.since, "started_utc >= ?");
    ask(filter.until, "started_utc < ?");
    ask(filter.outcome, "outcome = ?");
    ask(filter.package, KindOf(store) == DbKind::SQLite ? "instr(package_file, ?) > 0" : "strpos(package_file, ?) > 0");
    ask(filter.gaugeId, "gauge_id = ?");
    ask(filter.operatorId, "operator = ?");
    ask(filter.lot, "lot = ?");
    ask(filter.station, "station = ?");
    ask(filter.code, "code = ?");
    // A page at a time, each after the last one's last run (newest first): memory stays that of a
    // page however many runs there are.
    long long left = filter.limit > 0 ? filter.limit : -1;
    std::vector<RunRecord> runs;
    for (;;) {
        std::string pageWhere = where;
        std::vector<DbValue> pageValues = values;
        if (!runs.empty()) {
            pageWhere += (pageWhere.empty() ? " WHERE " : " AND ") + std::string("(started_utc, run_id) < (?, ?)");
            pageValues.insert(pageValues.end(), {runs.back().startedUtc, runs.back().runId});
        }
        const long long size =
            left < 0 ? static_cast<long long>(pageRuns) : std::min<long long>(left, static_cast<long long>(pageRuns));
        pageValues.push_back(size);
        if (int result = SelectRuns(store, pageWhere, pageValues, " ORDER BY started_utc DESC, run_id DESC LIMIT ?", &runs, why,
                                    filter.withItems, filter.columns);
            result != 0)
            return result;
        if (runs.empty() || !page(runs))
            return 0;
        if (left > 0 && (left -= static_cast<long long>(runs.size())) <= 0)
            return 0;
        if (runs.size() < static_cast<std::size_t>(size))
            return 0;
    }
}

int RECORDSTORE_Query(int store, const RecordFilter& filter, std::vector<RunRecord>* runs, std::string* why)
{
    runs->clear();
    return RECORDSTORE_QueryPages(
        store, filter, kQueryPageRuns,
        [runs](const std::vector<RunRecord>& page) {
            runs->insert(runs->end(), page.begin(), page.end());
            return true;
        },
        why);
}

int RECORDSTORE_Unforwarded(int store, std::vector<RunRecord>* runs, std::string* why)
{
    return SelectRuns(store, " WHERE forwarded_utc IS NULL AND outcome <> ?", {kOutcomeRunning}, " ORDER BY started_utc, run_id",
                      runs, why);
}

int RECORDSTORE_MarkForwarded(int store, const std::vector<std::string>& runIds, std::string* why)
{
    std::string ids;
    std::vector<DbValue> values = {RECORDS_UtcNow()};
    for (const std::string& id : runIds) {
        ids += ids.empty() ? "?" : ", ?";
        values.push_back(id);
    }
    return runIds.empty()
               ? 0
               : DATABASE_Exec(store, "UPDATE runs SET forwarded_utc = ? WHERE run_id IN (" + ids + ")", values, nullptr, why);
}

int RECORDSTORE_Prune(int store, const std::string& beforeUtc, bool forwardedOnly, int* removed, std::string* why)
{
    const std::string where = std::string(" FROM runs WHERE started_utc < ? AND outcome <> ?") +
                              (forwardedOnly ? " AND forwarded_utc IS NOT NULL" : "");
    std::vector<DbRow> rows;
    int result = Begin(store, why);
    if (result == 0)
        result = DATABASE_Exec(store, "SELECT COUNT(*)" + where, {beforeUtc, kOutcomeRunning}, &rows, why);
    if (result == 0)
        result = DATABASE_Exec(store, "DELETE FROM run_items WHERE run_id IN (SELECT run_id" + where + ")",
                               {beforeUtc, kOutcomeRunning}, nullptr, why);
    if (result == 0)
        result = DATABASE_Exec(store, "DELETE" + where, {beforeUtc, kOutcomeRunning}, nullptr, why);
    result = End(store, result, why);
    if (removed)
        *removed = result == 0 && !rows.empty() ? static_cast<int>(DbInteger(rows.front(), 0)) : 0;
    return result;
}
