// The update records against real databases: runs of tarvik-updater-cli against simulated gauges
// recorded in the station's SQLite file, whatever their end; the store's schema and queries on
// SQLite and on a PostgreSQL server of the test's own; the forward to that server while it is down
// and once it is up, from two stations.
#include "app/recording.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "platform/database.h"
#include "platform/system.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordjournal.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "sim/gaugesim.h"
#include "tests/support/heldfile.h"
#include "tests/support/pgserver.h"
#include "tests/support/runner.h"
#include "tests/support/separaterun.h"
#include "tests/support/smalldisk.h"
#include "tests/support/stationruns.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace {

std::string Package(const std::string& name, std::size_t firmwareBytes = 1000)
{
    const std::string path = TestDataHome() + "/" + name;
    EXPECT_EQ(
        PACKAGE_WriteZip(
            path, {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(firmwareBytes, 300), 0x5000), {}},
                   {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(2, "G2")}), {}}}),
        0);
    return path;
}

std::string Sha256Of(const std::string& path)
{
    const std::string bytes = ReadWholeFile(path);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

int LogCount(const std::string& message)
{
    int count = 0;
    for (const std::string& line : LogMessages())
        count += line == message ||
                 (line.size() > message.size() && line.compare(line.size() - message.size(), message.size(), message) == 0 &&
                  line.compare(line.size() - message.size() - 2, 2, ": ") == 0);
    return count;
}

// "records --json" with the arguments given: its runs, newest first.
QJsonArray RecordsJson(std::vector<std::string> arguments = {}, std::vector<std::pair<std::string, std::string>> environment = {})
{
    arguments.insert(arguments.begin(), {"records", "--json", "--limit", "0"});
    Runner records(arguments, environment);
    EXPECT_EQ(records.Wait(30), 0) << records.Output();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(records.Output()));
    EXPECT_TRUE(document.isObject()) << records.Output();
    return document.object()["runs"].toArray();
}

// A step of Runner::Wait, made before the run starts: the gauge switched on once that run waits
// for it.
Runner::Steps::value_type SwitchOnOnceItWaits(GaugeSim& gauge)
{
    const int runsBefore = LogCount("STATE::APP_STATE_FIRMWARE");
    return {[runsBefore] { return LogCount("STATE::APP_STATE_FIRMWARE") > runsBefore; },
            [&gauge] { SwitchOnSayingItsStartLine(gauge); }};
}

// Runs the runner on the gauge's port, switching the gauge on once the run has begun; action,
// when given, instead of waiting for the run's end. The runner's exit code.
int RunOn(GaugeSim& gauge, const std::string& package, std::vector<std::string> more = {}, std::function<bool()> when = {},
          std::function<void(Runner&)> action = {}, std::string* output = nullptr)
{
    std::vector<std::string> arguments = {"--port", std::to_string(gauge.PortNumber())};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(package);
    Runner::Steps steps = {SwitchOnOnceItWaits(gauge)};
    Runner runner(arguments);
    if (when)
        steps.push_back({when, [&] { action(runner); }});
    const int code = runner.Wait(90, steps);
    if (output)
        *output = runner.Output();
    return code;
}

class Records : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveLog();
        std::filesystem::remove(TestDataFolder() + "/" + kRecordsFileName);
    }
};

}  // namespace

TEST_F(Records, APassedRunIsRecordedWhole)
{
    GaugeSim gauge(4, TestDataHome());
    const std::string package = Package("Good.zip", 3000);  // three blocks
    std::string output;
    ASSERT_EQ(RunOn(gauge, package, {"--json", "--gauge-id", "SN 0042, bench \"B\""}, {}, {}, &output), 0);
    const QJsonArray runs = RecordsJson();
    ASSERT_EQ(runs.size(), 1);
    const QJsonObject run = runs[0].toObject();
    EXPECT_EQ(run["outcome"].toString(), "passed");
    EXPECT_EQ(run["reason"].toString(), "");
    EXPECT_EQ(run["program"].toString(), "runner");
    EXPECT_EQ(run["programVersion"].toString(), "2.17");
    EXPECT_EQ(run["gaugeId"].toString(), "SN 0042, bench \"B\"");
    EXPECT_EQ(run["port"].toInt(), 4);
    EXPECT_EQ(run["device"].toString().toStdString(), gauge.DevicePath());
    EXPECT_EQ(run["package"].toString(), "Good.zip");
    EXPECT_EQ(run["packageBytes"].toInteger(), static_cast<qint64>(std::filesystem::file_size(package)));
    EXPECT_EQ(run["packageSha256"].toString().toStdString(), Sha256Of(package));
    EXPECT_EQ(run["firmwareBlocks"].toInt(), 3);
    EXPECT_EQ(run["firmwareResends"].toInt(), 0);
    // The signature as the load found it, and the data file's hash taken then.
    EXPECT_EQ(run["signature"].toString(), "unsigned");
    EXPECT_EQ(run["keyFingerprint"].toString(), "");
    EXPECT_TRUE(Shaped(run["dataSha256"].toString().toStdString(), std::string(64, '*')));
    EXPECT_NE(run["dataSha256"].toString(), run["packageSha256"].toString());
    EXPECT_TRUE(Shaped(run["started"].toString().toStdString(), "####-##-##T##:##:##.###Z"));
    EXPECT_GE(run["ended"].toString(), run["started"].toString());
    EXPECT_EQ(run["runId"].toString().size(), 36);
    // The runner's summary names the record.
    EXPECT_NE(output.find("\"runId\":\"" + run["runId"].toString().toStdString() + "\""), std::string::npos) << output;
    const QJsonArray items = run["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject()["kind"].toString(), "Firmware");
    EXPECT_EQ(items[0].toObject()["version"].toString(), "C300 v3.02");
    EXPECT_EQ(items[1].toObject()["kind"].toString(), "Gain");
    for (const QJsonValue& item : items) {
        EXPECT_EQ(item.toObject()["status"].toString(), "Sent");
        EXPECT_GT(item.toObject()["durationMs"].toInteger(), 0);
    }

    // The command's filters reach the query; the table names the run.
    EXPECT_EQ(RecordsJson({"--since", "1d", "--outcome", "passed", "--package", "Good"}).size(), 1);
    EXPECT_EQ(RecordsJson({"--until", "2000-01-01"}).size(), 0);
    EXPECT_EQ(RecordsJson({"--gauge-id", "SN 0042"}).size(), 0);  // the whole identifier, not a part
    EXPECT_EQ(RecordsJson({"--code", "gauge-gone"}).size(), 0);   // it passed
    for (const char* code : {"no-such-code", "", "Gauge-Gone"}) {
        Runner refused({"records", "--code", code});
        EXPECT_EQ(refused.Wait(30), 2) << code;
        EXPECT_NE(refused.Output().find("bad code"), std::string::npos) << refused.Output();
    }
    Runner table({"records"});
    ASSERT_EQ(table.Wait(30), 0);
    EXPECT_NE(table.Output().find("passed      SN 0042, bench \"B\""), std::string::npos) << table.Output();
    EXPECT_NE(table.Output().find("\n1 run\n"), std::string::npos) << table.Output();

    // CSV keeps the commas and quotes of the gauge's identifier inside its field.
    Runner csv({"records", "--csv"});
    ASSERT_EQ(csv.Wait(30), 0);
    EXPECT_NE(csv.Output().find(",\"SN 0042, bench \"\"B\"\"\",passed,,3,0,unsigned,,0," +
                                run["dataSha256"].toString().toStdString() + ",,,,1 Firmware C300 v3.02: Sent ("),
              std::string::npos)
        << csv.Output();
}

// Each way a run ends is recorded as it truly ended, with the reason in words.
struct EndCase {
    const char* name;
    GaugeBehaviour behaviour;
    std::vector<std::string> options;
    int signalMidTransfer;  // 0: none
    const char* outcome;
    const char* reason;
    const char* code;
    int resends;
};

GaugeBehaviour Refusing()
{
    GaugeBehaviour behaviour;
    for (int frame = 0; frame < 4; ++frame)
        behaviour.blockFaults[frame] = BlockFault::Reject;
    return behaviour;
}

GaugeBehaviour SlowBlocks()
{
    GaugeBehaviour behaviour;
    behaviour.blockWriteMs = 150;
    return behaviour;
}

// Every case side by side, each in a data home of its own.
TEST_F(Records, EveryRunIsRecordedAsItTrulyEnded)
{
    const EndCase cases[] = {
        {"Failed", Refusing(), {}, 0, "failed", "the gauge refused a block four times", "block-refused", 3},
        {"Aborted", SlowBlocks(), {}, SIGINT, "aborted", "aborted by the operator", "operator", 0},
        {"Ended", SlowBlocks(), {}, SIGTERM, "aborted", "ended by SIGTERM", "signal", 0},
        {"TimedOut", SlowBlocks(), {"--timeout", "2"}, 0, "aborted", "the run did not end within 2 seconds", "deadline", -1},
        {"Killed", SlowBlocks(), {}, SIGKILL, "interrupted", "the run was cut off: its program ended before the run did", "", -1},
    };
    const std::string package = Package("Ends.zip", 20000);
    std::vector<std::unique_ptr<SeparateRun>> runs;
    std::vector<std::pair<Runner*, Runner::Steps>> waits;
    for (const EndCase& end : cases) {
        std::vector<std::string> arguments = end.options;
        arguments.push_back(package);
        runs.push_back(std::make_unique<SeparateRun>(std::string("end-") + end.name, 5, arguments, end.behaviour));
        SeparateRun& run = *runs.back();
        Runner::Steps steps = run.SwitchOnWhenItWaits();
        if (end.signalMidTransfer != 0)
            steps.emplace_back([&run] { return run.gauge.BlockFramesReceived() >= 3; },
                               [&run, &end] { run.runner.Signal(end.signalMidTransfer); });
        waits.emplace_back(&run.runner, std::move(steps));
    }
    Runner::WaitAll(std::move(waits));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const EndCase& end = cases[i];
        const QJsonArray recorded = RecordsJson({}, {{"XDG_DATA_HOME", runs[i]->home}});
        ASSERT_EQ(recorded.size(), 1) << end.name;
        const QJsonObject run = recorded[0].toObject();
        EXPECT_EQ(run["outcome"].toString().toStdString(), end.outcome) << end.name;
        EXPECT_EQ(run["reason"].toString().toStdString(), end.reason) << end.name;
        EXPECT_EQ(run["code"].toString().toStdString(), end.code) << end.name;
        if (end.resends >= 0) {
            EXPECT_EQ(run["firmwareResends"].toInt(), end.resends) << end.name;
        }
        EXPECT_EQ(run["items"].toArray()[1].toObject()["status"].toString(), "Not Started") << end.name;
    }
}

// Times of a query: dates, times of day, times back from now; nonsense refused.
TEST(RecordTimes, TakeTheFormsPeopleWrite)
{
    struct Case {
        const char* text;
        bool endOfDay;
        const char* utc;  // nullptr: refused
    };
    const Case cases[] = {
        {"2026-12-01", false, "2026-12-01T00:00:00.000Z"},
        {"2026-12-01", true, "2026-12-02T00:00:00.000Z"},
        {"2026-12-31", true, "2027-01-01T00:00:00.000Z"},
        {"2026-12-01T08:30", false, "2026-12-01T08:30:00.000Z"},
        {"2026-12-01T08:30:15Z", true, "2026-12-01T08:30:15.000Z"},
        {"2026-04-31", false, nullptr},
        {"2026-13-01", false, nullptr},
        {"2026-12-1", false, nullptr},
        {"yesterday", false, nullptr},
        {"7x", false, nullptr},
        {"-7d", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        std::string utc;
        EXPECT_EQ(RECORDS_ParseTime(c.text, c.endOfDay, &utc), c.utc != nullptr) << c.text;
        if (c.utc) {
            EXPECT_EQ(utc, c.utc) << c.text;
        }
    }
    std::string dayAgo;
    ASSERT_TRUE(RECORDS_ParseTime("1d", false, &dayAgo));
    EXPECT_TRUE(Shaped(dayAgo, "####-##-##T##:##:##.000Z"));
    EXPECT_LT(dayAgo, RECORDS_UtcNow());
}

// The store on either database: the schema made once and a newer one refused, a record written
// twice kept once, and the query's filters.
RunRecord Synthetic(const std::string& id, const std::string& started, const char* outcome, const std::string& station,
                    const std::string& gauge, const std::string& package)
{
    RunRecord run;
    run.runId = id;
    run.startedUtc = started;
    run.endedUtc = started;
    run.station = station;
    run.user = "op";
    run.program = "runner";
    run.programVersion = "2.17";
    run.portNumber = 4;
    run.packageFile = package;
    run.gaugeId = gauge;
    run.outcome = outcome;
    run.items = {{1, "Firmware", "C300 v3.02", "", "Sent", 1200}, {2, "Gain", "G1", "", "Sent", 300}};
    return run;
}

RunRecord WithCode(RunRecord run, const char* code)
{
    run.code = code;
    return run;
}

const std::vector<RunRecord> kSynthetic = {
    Synthetic("a", "2026-12-01T08:00:00.000Z", kOutcomePassed, "line-1", "SN1", "Qn7-C300-v3.02.zip"),
    WithCode(Synthetic("b", "2026-12-02T09:00:00.000Z", kOutcomeFailed, "line-1", "SN2", "Qn7-C300-v3.02.zip"), "block-refused"),
    Synthetic("c", "2026-12-03T10:00:00.000Z", kOutcomePassed, "line-2", "SN3", "Qn7-C300-v3.01.zip"),
    WithCode(Synthetic("d", "2026-12-04T11:00:00.000Z", kOutcomeAborted, "line-2", "SN1", "Qn7-C300-v3.02.zip"), "signal"),
    Synthetic("e", "2026-12-05T12:00:00.000Z", kOutcomeInterrupted, "line-1", "", "100%_sure.zip"),
};

struct FilterCase {
    RecordFilter filter;
    std::vector<std::string> ids;  // newest first
};

RecordFilter With(void (*set)(RecordFilter&))
{
    RecordFilter filter;
    set(filter);
    return filter;
}

const FilterCase kFilterCases[] = {
    {{}, {"e", "d", "c", "b", "a"}},
    {With([](RecordFilter& f) {
         f.since = "2026-12-02T00:00:00.000Z";
         f.until = "2026-12-04T00:00:00.000Z";
     }),
     {"c", "b"}},
    {With([](RecordFilter& f) { f.outcome = "passed"; }), {"c", "a"}},
    {With([](RecordFilter& f) { f.package = "v3.02"; }), {"d", "b", "a"}},
    {With([](RecordFilter& f) { f.package = "%"; }), {"e"}},  // a part of the name, taken literally
    {With([](RecordFilter& f) { f.package = "_"; }), {"e"}},
    {With([](RecordFilter& f) { f.package = "qn7"; }), {}},  // with its case
    {With([](RecordFilter& f) { f.gaugeId = "SN1"; }), {"d", "a"}},
    {With([](RecordFilter& f) { f.station = "line-2"; }), {"d", "c"}},
    {With([](RecordFilter& f) {
         f.outcome = "passed";
         f.station = "line-1";
     }),
     {"a"}},
    {With([](RecordFilter& f) { f.limit = 2; }), {"e", "d"}},
    {With([](RecordFilter& f) { f.gaugeId = "' OR '1'='1"; }), {}},
    {With([](RecordFilter& f) { f.code = "signal"; }), {"d"}},
    {With([](RecordFilter& f) {
         f.code = "block-refused";
         f.station = "line-2";
     }),
     {}},
};

void CheckStore(int store)
{
    for (const RunRecord& run : kSynthetic)
        ASSERT_EQ(RECORDSTORE_Write(store, run, nullptr), 0);
    RunRecord again = kSynthetic[1];
    again.reason = "written again";
    again.items.pop_back();
    std::string why;
    ASSERT_EQ(RECORDSTORE_Write(store, again, &why), 0) << why;
    for (const FilterCase& c : kFilterCases) {
        std::vector<RunRecord> runs;
        ASSERT_EQ(RECORDSTORE_Query(store, c.filter, &runs, &why), 0) << why;
        std::vector<std::string> ids;
        for (const RunRecord& run : runs)
            ids.push_back(run.runId);
        EXPECT_EQ(ids, c.ids) << "outcome " << c.filter.outcome << " package " << c.filter.package << " gauge "
                              << c.filter.gaugeId << " station " << c.filter.station;
    }
    std::vector<RunRecord> runs;
    ASSERT_EQ(RECORDSTORE_Query(store, With([](RecordFilter& f) { f.gaugeId = "SN2"; }), &runs, &why), 0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].reason, "written again");
    ASSERT_EQ(runs[0].items.size(), 1u);
    EXPECT_EQ(runs[0].items[0].durationMs, 1200);
    EXPECT_EQ(runs[0].items[0].version, "C300 v3.02");
    // A listing that prints no items reads none; the runs are the same.
    ASSERT_EQ(RECORDSTORE_Query(store, With([](RecordFilter& f) {
                                    f.gaugeId = "SN2";
                                    f.withItems = false;
                                }),
                                &runs, &why),
              0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].reason, "written again");
    EXPECT_TRUE(runs[0].items.empty());
    // Only the fields asked for (and the run's id and start, which the pages follow) are read.
    ASSERT_EQ(RECORDSTORE_Query(store, With([](RecordFilter& f) {
                                    f.gaugeId = "SN2";
                                    f.withItems = false;
                                    f.columns = {"outcome"};
                                }),
                                &runs, &why),
              0);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].runId, kSynthetic[1].runId);
    EXPECT_EQ(runs[0].startedUtc, kSynthetic[1].startedUtc);
    EXPECT_EQ(runs[0].outcome, kSynthetic[1].outcome);
    EXPECT_TRUE(runs[0].reason.empty());
    EXPECT_TRUE(runs[0].packageFile.empty());
}

TEST(RecordStore, OnSQLite)
{
    const std::string path = TestDataHome() + "/store.sqlite";
    std::filesystem::remove(path);
    std::string why;
    const int store = RECORDSTORE_OpenLocal(path, "line-1", &why);
    ASSERT_GT(store, 0) << why;
    CheckStore(store);
    std::vector<DbRow> rows;
    ASSERT_EQ(DATABASE_Exec(store, "PRAGMA journal_mode", {}, &rows), 0);
    EXPECT_EQ(DbText(rows.at(0), 0), "wal");
    // A database of a newer program is left alone.
    ASSERT_EQ(DATABASE_Exec(store, "UPDATE tarvik_schema SET version = 99"), 0);
    RECORDSTORE_Close(store);
    EXPECT_EQ(RECORDSTORE_OpenLocal(path, "line-1", &why), RECORDS_NEWER_SCHEMA);
    EXPECT_EQ(why, "the records database has schema version 99, newer than this program's 4");
}

// Rows come as stored, one at a time: NULL, integers and texts (UTF-8 as it is), the reading
// stopped where the caller says; a statement's places and its values must agree in number.
TEST(Database, SelectsRowsAsTheyAreStored)
{
    std::string why;
    const int db = DATABASE_Open(DbKind::SQLite, TestDataHome() + "/select.sqlite", 3000, &why);
    ASSERT_GT(db, 0) << why;
    ASSERT_EQ(DATABASE_Exec(db, "CREATE TABLE t (n INTEGER, s TEXT)"), 0);
    for (const DbRow& row : std::vector<DbRow> {
             {DbValue(1), DbValue("Grüße, \"zwei\"")}, {DbValue(-9000000000LL), DbValue {}}, {DbValue {}, DbValue("")}})
        ASSERT_EQ(DATABASE_Exec(db, "INSERT INTO t VALUES (?, ?)", row, nullptr, &why), 0) << why;
    std::vector<DbRow> rows;
    ASSERT_EQ(DATABASE_Exec(db, "SELECT n, s FROM t ORDER BY rowid", {}, &rows, &why), 0) << why;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].kind, DbValue::Integer);
    EXPECT_EQ(DbText(rows[0], 1), "Grüße, \"zwei\"");
    EXPECT_EQ(DbInteger(rows[1], 0), -9000000000LL);
    EXPECT_EQ(rows[1][1].kind, DbValue::Null);
    EXPECT_EQ(rows[2][0].kind, DbValue::Null);
    EXPECT_EQ(rows[2][1].kind, DbValue::Text);

    int seen = 0;
    ASSERT_EQ(DATABASE_Select(
                  db, "SELECT n FROM t WHERE s IS NOT NULL OR n < ?", {0}, [&seen](const DbRow&) { return ++seen < 2; }, &why),
              0);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(DATABASE_Select(
                  db, "SELECT n FROM t WHERE n = ?", {}, [](const DbRow&) { return true; }, &why),
              DBE_STATEMENT);
    EXPECT_EQ(DATABASE_Select(
                  db, "SELECT nothing FROM t", {}, [](const DbRow&) { return true; }, &why),
              DBE_STATEMENT);
    EXPECT_NE(why.find("nothing"), std::string::npos) << why;
    DATABASE_Close(db);
    EXPECT_EQ(DATABASE_Select(
                  db, "SELECT 1", {}, [](const DbRow&) { return true; }, &why),
              DBE_BAD_HANDLE);
}

// A records file of the first schema is brought forward, its runs kept, and takes the new fields.
// Files of every earlier schema are brought forward, what they hold kept, the new columns taken.
TEST(RecordStore, EarlierFilesAreMigrated)
{
    struct Earlier {
        int version;
        std::vector<const char*> laterColumns;  // what that version did not have
    };
    const std::vector<Earlier> earlier = {
        {1, {"signature_state", "key_fingerprint", "signature_counter", "data_sha256", "operator", "lot", "code"}},
        {2, {"operator", "lot", "code"}},
        {3, {"code"}},
    };
    for (const Earlier& e : earlier) {
        const std::string path = TestDataHome() + "/v" + std::to_string(e.version) + ".sqlite";
        std::string why;
        int store = RECORDSTORE_OpenLocal(path, "line-1", &why);
        ASSERT_GT(store, 0) << why;
        ASSERT_EQ(RECORDSTORE_Write(store, kSynthetic[0], &why), 0) << why;
        RECORDSTORE_Close(store);
        const int raw = DATABASE_Open(DbKind::SQLite, path, 3000, &why);
        ASSERT_GT(raw, 0) << why;
        for (const char* index : {"runs_by_operator", "runs_by_lot", "runs_by_code"})
            ASSERT_EQ(DATABASE_Exec(raw, std::string("DROP INDEX ") + index, {}, nullptr, &why), 0) << why;
        for (const char* column : e.laterColumns)
            ASSERT_EQ(DATABASE_Exec(raw, std::string("ALTER TABLE runs DROP COLUMN ") + column, {}, nullptr, &why), 0) << why;
        ASSERT_EQ(DATABASE_Exec(raw, "UPDATE tarvik_schema SET version = ?", {e.version}), 0);
        DATABASE_Close(raw);

        store = RECORDSTORE_OpenLocal(path, "line-1", &why);
        ASSERT_GT(store, 0) << e.version << ": " << why;
        RunRecord signedRun = Synthetic("z", "2026-12-06T08:00:00.000Z", kOutcomePassed, "line-1", "SN9", "Signed.zip");
        signedRun.signatureState = "verified";
        signedRun.keyFingerprint = std::string(64, 'f');
        signedRun.signatureCounter = 12;
        signedRun.dataSha256 = std::string(64, 'd');
        signedRun.operatorId = "op-7";
        signedRun.lot = "WO-2211";
        signedRun.code = "gauge-gone";
        ASSERT_EQ(RECORDSTORE_Write(store, signedRun, &why), 0) << why;
        std::vector<RunRecord> runs;
        ASSERT_EQ(RECORDSTORE_Query(store, {}, &runs, &why), 0) << why;
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].runId, "z");
        EXPECT_EQ(runs[0].signatureState, "verified");
        EXPECT_EQ(runs[0].signatureCounter, 12);
        EXPECT_EQ(runs[0].dataSha256, std::string(64, 'd'));
        EXPECT_EQ(runs[0].operatorId, "op-7");
        EXPECT_EQ(runs[0].lot, "WO-2211");
        EXPECT_EQ(runs[0].code, "gauge-gone");
        EXPECT_EQ(runs[1].runId, "a");
        EXPECT_EQ(runs[1].operatorId, "");
        RecordFilter byLot;
        byLot.lot = "WO-2211";
        ASSERT_EQ(RECORDSTORE_Query(store, byLot, &runs, &why), 0) << why;
        ASSERT_EQ(runs.size(), 1u);
        std::vector<DbRow> rows;
        ASSERT_EQ(DATABASE_Exec(store, "SELECT MAX(version) FROM tarvik_schema", {}, &rows), 0);
        EXPECT_EQ(DbInteger(rows.at(0), 0), kRecordsSchemaVersion);
        RECORDSTORE_Close(store);
    }
}

class PostgreSQL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (PgServer::Programs().empty())
            return;
        gServer = std::make_unique<PgServer>();
    }
    static void TearDownTestSuite() { gServer.reset(); }
    void SetUp() override
    {
        if (PgServer::Programs().empty() && std::getenv("TARVIK_REQUIRE_POSTGRESQL"))
            FAIL() << "PostgreSQL's server is not installed (Debian package postgresql), and CI requires it";
        if (PgServer::Programs().empty())
            GTEST_SKIP() << "PostgreSQL's server is not installed (Debian package postgresql)";
        ASSERT_TRUE(gServer->Made()) << "initdb failed";
        RemoveLog();
        std::filesystem::remove(TestDataFolder() + "/" + kRecordsFileName);
    }
    static std::unique_ptr<PgServer> gServer;
    static int giDatabases;
    std::string NewDatabase()
    {
        const std::string name = "records_" + std::to_string(++giDatabases);
        EXPECT_TRUE(gServer->MakeDatabase(name));
        return name;
    }
};
std::unique_ptr<PgServer> PostgreSQL::gServer;
int PostgreSQL::giDatabases = 0;

TEST_F(PostgreSQL, StoreMakesItsSchemaOnFirstUseAndQueries)
{
    ASSERT_TRUE(gServer->Start());
    const std::string connection = gServer->Connection(NewDatabase());
    std::string why;
    const int store = RECORDSTORE_OpenServer(connection, &why);
    ASSERT_GT(store, 0) << why;
    CheckStore(store);
    RECORDSTORE_Close(store);
    // The schema file applied by hand (as psql -f does) on a used database changes nothing.
    const int again = DATABASE_Open(DbKind::PostgreSQL, connection, 3000, &why);
    ASSERT_GT(again, 0);
    ASSERT_EQ(DATABASE_ExecScript(again, ReadWholeFile(TARVIK_RECORDS_SCHEMA_FILE), &why), 0) << why;
    std::vector<DbRow> rows;
    ASSERT_EQ(DATABASE_Exec(again, "SELECT COUNT(*), (SELECT MAX(version) FROM tarvik_schema) FROM runs", {}, &rows), 0);
    EXPECT_EQ(DbInteger(rows.at(0), 0), static_cast<long long>(kSynthetic.size()));
    EXPECT_EQ(DbInteger(rows.at(0), 1), kRecordsSchemaVersion);
    DATABASE_Close(again);
}

// A station's role on the shared server may only insert runs and read the schema's version: its
// forward works, a run sent again (its mark lost) leaves the server's copy as it was, and the role
// can change or remove nothing there.
TEST_F(PostgreSQL, AStationRoleThatMayOnlyInsertForwards)
{
    ASSERT_TRUE(gServer->Start());
    const std::string database = NewDatabase();
    std::string why;
    const int admin = RECORDSTORE_OpenServer(gServer->Connection(database), &why);  // the schema, as the admin applies it
    ASSERT_GT(admin, 0) << why;
    for (const char* grant :
         {"CREATE ROLE station LOGIN", "GRANT INSERT ON runs, run_items TO station", "GRANT SELECT ON tarvik_schema TO station"})
        ASSERT_EQ(DATABASE_Exec(admin, grant, {}, nullptr, &why), 0) << grant << ": " << why;
    std::string station = gServer->Connection(database);
    station.replace(station.find("user=tarvik"), std::string("user=tarvik").size(), "user=station");

    const std::string folder = TestDataHome() + "/insert-only";
    std::filesystem::create_directories(folder);
    const int local = RECORDSERVER_OpenStation(folder, &why);
    ASSERT_GT(local, 0) << why;
    RunRecord run = kSynthetic[1];
    ASSERT_EQ(RECORDSTORE_Write(local, run, &why), 0) << why;
    SyncOutcome outcome = RECORDSERVER_Sync(folder, station);
    EXPECT_EQ(outcome.forwarded, 1) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    // The same run written again at the station, so that it goes again: the server keeps its copy.
    run.reason = "written again";
    ASSERT_EQ(RECORDSTORE_Write(local, run, &why), 0) << why;
    outcome = RECORDSERVER_Sync(folder, station);
    EXPECT_EQ(outcome.forwarded, 1) << outcome.error;
    EXPECT_EQ(outcome.pending, 0);
    RECORDSTORE_Close(local);
    std::vector<DbRow> rows;
    ASSERT_EQ(DATABASE_Exec(admin, "SELECT COUNT(*), MIN(reason), (SELECT COUNT(*) FROM run_items) FROM runs", {}, &rows), 0);
    EXPECT_EQ(DbInteger(rows.at(0), 0), 1);
    EXPECT_EQ(DbText(rows.at(0), 1), kSynthetic[1].reason);
    EXPECT_EQ(DbInteger(rows.at(0), 2), static_cast<long long>(kSynthetic[1].items.size()));
    const int as = DATABASE_Open(DbKind::PostgreSQL, station, 3000, &why);
    ASSERT_GT(as, 0) << why;
    for (const char* change : {"DELETE FROM runs", "UPDATE runs SET reason = 'x'", "DELETE FROM run_items"})
        EXPECT_NE(DATABASE_Exec(as, change), 0) << change;
    DATABASE_Close(as);
    RECORDSTORE_Close(admin);
}

// A run the server refuses holds back none of the others: the rest are forwarded, across batches,
// and the refused one stays pending, named with the server's reason, at every sync until it is
// taken.
TEST_F(PostgreSQL, ARefusedRunHoldsBackNoOther)
{
    ASSERT_TRUE(gServer->Start());
    const std::string connection = gServer->Connection(NewDatabase());
    std::string why;
    const int admin = RECORDSTORE_OpenServer(connection, &why);
    ASSERT_GT(admin, 0) << why;
    for (const char* statement :
         {"CREATE FUNCTION refuse_bad() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.gauge_id = 'SN-BAD' THEN "
          "RAISE EXCEPTION 'gauge SN-BAD is not ours'; END IF; RETURN NEW; END $$",
          "CREATE TRIGGER refuse BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION refuse_bad()"})
        ASSERT_EQ(DATABASE_Exec(admin, statement, {}, nullptr, &why), 0) << statement << ": " << why;
    const std::string folder = TestDataHome() + "/refused";
    std::filesystem::create_directories(folder);
    const int local = RECORDSERVER_OpenStation(folder, &why);
    ASSERT_GT(local, 0) << why;
    // More than a batch of runs, the refused one among the first.
    std::vector<RunRecord> runs;
    for (int i = 0; i < 310; ++i) {
        char started[32];
        std::snprintf(started, sizeof started, "2026-12-01T08:%02d:%02d.000Z", i / 60, i % 60);
        runs.push_back(Synthetic("run-" + std::to_string(i), started, kOutcomePassed, "line-1",
                                 i == 3 ? "SN-BAD" : "SN-" + std::to_string(i), "Qn7-C300-v3.02.zip"));
    }
    ASSERT_EQ(RECORDSTORE_WriteRuns(local, runs, &why), 0) << why;
    RECORDSTORE_Close(local);
    for (int sync = 0; sync < 2; ++sync) {
        const SyncOutcome outcome = RECORDSERVER_Sync(folder, connection);
        EXPECT_EQ(outcome.forwarded, sync == 0 ? 309 : 0) << outcome.error;
        EXPECT_EQ(outcome.pending, 1);
        EXPECT_NE(outcome.error.find("the records server refused 1 run (left pending): run-3: "), std::string::npos)
            << outcome.error;
        EXPECT_NE(outcome.error.find("gauge SN-BAD is not ours"), std::string::npos) << outcome.error;
    }
    std::vector<DbRow> rows;
    ASSERT_EQ(DATABASE_Exec(admin, "SELECT COUNT(*) FROM runs", {}, &rows), 0);
    EXPECT_EQ(DbInteger(rows.at(0), 0), 309);
    ASSERT_EQ(DATABASE_Exec(admin, "DROP TRIGGER refuse ON runs", {}, nullptr, &why), 0) << why;
    const SyncOutcome taken = RECORDSERVER_Sync(folder, connection);
    EXPECT_EQ(taken.forwarded, 1) << taken.error;
    EXPECT_EQ(taken.pending, 0);
    EXPECT_EQ(taken.error, "");
    RECORDSTORE_Close(admin);
}

// How long records --sync waits for a server that says nothing: its connection's and statements'
// time-outs as the connection string names them, the longer with a margin.
TEST(RecordServerSilence, FollowsTheConnectionsTimeOuts)
{
    const int margin = kServerSilenceMarginSeconds;
    const std::vector<std::pair<std::string, int>> cases = {
        {"host=records.lan dbname=tarvik", kServerStatementSeconds + margin},
        {"host=records.lan connect_timeout=30", 30 + margin},
        {"host=records.lan options='-c statement_timeout=60000'", 60 + margin},
        {"host=records.lan options='-c statement_timeout=1500' connect_timeout=1", 2 + margin},
        {"host=records.lan options='-c statement_timeout=0'", kServerStatementSeconds + margin},  // none: the default
    };
    for (const auto& [connection, seconds] : cases)
        EXPECT_EQ(RECORDSERVER_SilenceSeconds(connection), seconds) << connection;
}

// A backend that stops answering after the handshake (stopped, a hung disk: nothing on the
// server's side bounds it) ends records --sync at the client's own bound, exit 1, the runs kept
// pending. A suite of its own, so that its wait runs beside the others.
class PostgreSQLStall : public PostgreSQL {};

TEST_F(PostgreSQLStall, AStalledBackendEndsTheSyncAtItsBound)
{
    ASSERT_TRUE(gServer->Start());
    // A statement's time-out of 3 s, which the stopped backend cannot keep: the client's bound is
    // that and its margin.
    const std::string database = NewDatabase();
    const std::string connection = gServer->Connection(database) + " options='-c statement_timeout=3000'";
    const int bound = RECORDSERVER_SilenceSeconds(connection);
    ASSERT_EQ(bound, 3 + kServerSilenceMarginSeconds);
    std::string why;
    const int admin = RECORDSTORE_OpenServer(gServer->Connection(database), &why);
    ASSERT_GT(admin, 0) << why;
    // The insert lasts long enough to be found and stopped in.
    for (const char* statement : {"CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(30); "
                                  "RETURN NEW; END $$",
                                  "CREATE TRIGGER slow BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION slow()"})
        ASSERT_EQ(DATABASE_Exec(admin, statement, {}, nullptr, &why), 0) << statement << ": " << why;
    const int local = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    ASSERT_GT(local, 0) << why;
    ASSERT_EQ(RECORDSTORE_Write(local, kSynthetic[1], &why), 0) << why;
    RECORDSTORE_Close(local);
    Runner sync({"records", "--sync"}, {{kRecordsServerVariable, connection}});
    long long backend = 0;
    for (const double until = Timer() + 20; backend == 0 && Timer() < until; Delay(0.05)) {
        std::vector<DbRow> rows;
        if (DATABASE_Exec(admin, "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND wait_event = 'PgSleep'", {},
                          &rows) == 0 &&
            !rows.empty())
            backend = DbInteger(rows.at(0), 0);
    }
    ASSERT_NE(backend, 0) << "the forward's insert was not seen";
    ASSERT_EQ(::kill(static_cast<pid_t>(backend), SIGSTOP), 0);
    const double stoppedAt = Timer();
    const int code = sync.Wait(60);
    const double waited = Timer() - stoppedAt;
    ::kill(static_cast<pid_t>(backend), SIGCONT);
    EXPECT_EQ(code, 1) << sync.Output();
    EXPECT_LT(waited, bound + 10) << sync.Output();
    EXPECT_NE(sync.Output().find("answered nothing for " + std::to_string(bound) + " s"), std::string::npos) << sync.Output();
    const int again = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    std::vector<RunRecord> pending;
    ASSERT_EQ(RECORDSTORE_Unforwarded(again, &pending, &why), 0) << why;
    RECORDSTORE_Close(again);
    EXPECT_EQ(pending.size(), 1u);
    RECORDSTORE_Close(admin);
}

// Runs while the server is down are kept and forwarded once it is up, each exactly once; the
// records of two stations meet on the server.
TEST_F(PostgreSQL, ForwardsWhatWasPendingExactlyOnceFromTwoStations)
{
    ASSERT_TRUE(gServer->Start());
    const std::string connection = gServer->Connection(NewDatabase());
    gServer->Stop();
    const std::vector<std::pair<std::string, std::string>> server = {{kRecordsServerVariable, connection}};
    ::setenv(kRecordsServerVariable, connection.c_str(), 1);
    WriteWholeFile(TestDataFolder() + "/" + kRecordsSettingsFileName, "# this bench\nstation = bench-A\n");
    {
        // Two runs of this station side by side, on ports of their own, the second begun once the
        // first waits for its gauge (so that it is the newer).
        GaugeSim first(6, TestDataHome()), second(7, TestDataHome());
        const std::string package = Package("Pending.zip");
        Runner::Steps firstSteps = {SwitchOnOnceItWaits(first)};
        Runner a1({"--port", "6", "--gauge-id", "SN-A1", package});
        for (const double until = Timer() + 30; LogCount("STATE::APP_STATE_FIRMWARE") == 0 && Timer() < until;)
            Delay(0.02);
        Runner::Steps secondSteps = {SwitchOnOnceItWaits(second)};
        Runner a2({"--port", "7", "--gauge-id", "7=SN-A2", package});  // PORT=ID, its own port
        ASSERT_EQ(Runner::WaitAll({{&a1, firstSteps}, {&a2, secondSteps}}), (std::vector<int> {0, 0}))
            << a1.Output() << a2.Output();
    }
    EXPECT_EQ(LogCount("Records::Forwarded 1 run(s) to the records server"), 0);
    Runner down({"records", "--sync"});
    EXPECT_EQ(down.Wait(30), 1);
    EXPECT_NE(down.Output().find("Forwarded 0 runs to host="), std::string::npos) << down.Output();
    EXPECT_NE(down.Output().find("; 2 pending"), std::string::npos) << down.Output();

    ASSERT_TRUE(gServer->Start());
    Runner up({"records", "--sync"});
    EXPECT_EQ(up.Wait(30), 0) << up.Output();
    EXPECT_NE(up.Output().find("Forwarded 2 runs"), std::string::npos) << up.Output();
    Runner again({"records", "--sync"});
    EXPECT_EQ(again.Wait(30), 0);
    EXPECT_NE(again.Output().find("Forwarded 0 runs"), std::string::npos) << again.Output();

    // A second station, its own data folder and name, forwards at the end of its run.
    const std::string otherHome = TestDataHome() + "/station-B";
    std::filesystem::create_directories(otherHome + "/Tarvik");
    WriteWholeFile(otherHome + "/Tarvik/" + kRecordsSettingsFileName, "station = bench-B\n");
    {
        GaugeSim gauge(7, otherHome);
        Runner runner({"--port", "7", "--gauge-id", "SN-B1", Package("Pending.zip")}, {{"XDG_DATA_HOME", otherHome}});
        ASSERT_EQ(
            runner.Wait(90, {{[&] {
                                  return ReadWholeFile(otherHome + "/Tarvik/logfile.txt").find("STATE::APP_STATE_FIRMWARE") !=
                                         std::string::npos;
                              },
                              [&] { SwitchOnSayingItsStartLine(gauge); }}}),
            0)
            << runner.Output();
        EXPECT_NE(ReadWholeFile(otherHome + "/Tarvik/logfile.txt").find("Records::Forwarded 1 run(s) to the records server"),
                  std::string::npos);
    }
    const QJsonArray all = RecordsJson({"--server"});
    ASSERT_EQ(all.size(), 3);
    std::vector<std::string> gauges;
    for (const QJsonValue& run : all)
        gauges.push_back(run.toObject()["gaugeId"].toString().toStdString() + "@" +
                         run.toObject()["station"].toString().toStdString());
    EXPECT_EQ(gauges, (std::vector<std::string> {"SN-B1@bench-B", "SN-A2@bench-A", "SN-A1@bench-A"}));
    EXPECT_EQ(all[0].toObject()["items"].toArray().size(), 2);
    EXPECT_EQ(RecordsJson({"--server", "--station", "bench-A", "--gauge-id", "SN-A1"}).size(), 1);
    Runner csv({"records", "--server", "--csv", "--station", "bench-B"});
    ASSERT_EQ(csv.Wait(30), 0);
    const std::string lines = csv.Output();
    EXPECT_NE(lines.find(",bench-B,"), std::string::npos);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    ::unsetenv(kRecordsServerVariable);
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsSettingsFileName);
}

// What records refuses, with exit code 2 and a word on stderr.
TEST(RecordsCommand, RefusesWhatItCannotDo)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* said;
    };
    const Case cases[] = {
        {{"records", "--outcome", "maybe"}, "bad outcome 'maybe'"},
        {{"records", "--since", "yesterday"}, "bad time 'yesterday' for --since"},
        {{"records", "--until", "2026-02-30"}, "bad time '2026-02-30' for --until"},
        {{"records", "--limit", "-1"}, "bad limit '-1'"},
        {{"records", "--json", "--csv"}, "--json and --csv exclude each other"},
        {{"records", "--sync", "--outcome", "failed"}, "--outcome is for a query"},
        {{"records", "--port", "4"}, "--port is not an option of records"},
        {{"records", "Update.zip"}, "records takes no package"},
        {{"records", "--server"}, "no records server is configured: set TARVIK_RECORDS_SERVER"},
        {{"--since", "7d", "Update.zip"}, "--since is an option of records"},
        {{"--gauge-id", "SN\x01", "Update.zip"}, "bad gauge id"},
        {{"--gauge-id", std::string(65, 'X'), "Update.zip"}, "bad gauge id"},
        {{"--ports", "3,4", "--gauge-id", "SN1", "Update.zip"}, "--gauge-id"},
    };
    for (const Case& c : cases) {
        Runner runner(c.arguments);
        EXPECT_EQ(runner.Wait(30), 2) << c.said;
        EXPECT_NE(runner.Output().find(c.said), std::string::npos) << runner.Output();
    }
}

// A password in the server's connection string never reaches a message.
TEST(RecordServer, HidesThePassword)
{
    const std::pair<const char*, const char*> cases[] = {
        {"host=db user=u password=s3cret dbname=t", "host=db user=u password=*** dbname=t"},
        {"host=db password = 'two words\\' here' dbname=t", "host=db password = *** dbname=t"},
        {"password=last", "password=***"},
        {"host=db dbname=t", "host=db dbname=t"},
        {"host=db PASSWORD=s3cret", "host=db PASSWORD=***"},
        // A keyword misspelt for it is not printed in clear either.
        {"host=db user=u passwd=s3cret dbname=t", "host=db user=u passwd=*** dbname=t"},
        {"host=db pwd=s3cret", "host=db pwd=***"},
        {"host=db passwd 's3cret", "host=*** password=***"},
        {"postgresql://station:s3cret@db.lan:5433/tarvik?sslmode=require",
         "postgresql://station:***@db.lan:5433/tarvik?sslmode=require"},
        {"postgresql://station@db.lan/tarvik?password=s3cret&connect_timeout=3",
         "postgresql://station@db.lan/tarvik?password=***&connect_timeout=3"},
        {"postgres://station:p%40ss@db.lan/t", "postgres://station:***@db.lan/t"},
        // Strings that do not open: no value, nothing from the password on, nor a URI's user part.
        {"host=db password 's3cret", "host=*** password=***"},
        {"host=db password='s3cret", "host=*** password=***"},
        {"host=db Password 's3cret", "host=*** password=***"},
        {"postgresql://station:s3cret@db.lan/t?x=%zz", "postgresql://***@db.lan/t?x=***"},
        {"host=db user='who dbname=t", "host=*** user=***"},
    };
    for (const auto& [connection, shown] : cases)
        EXPECT_EQ(RECORDSERVER_Shown(connection), shown) << connection;
    // A driver's message that repeats a password hides it too, PGPASSWORD's included.
    EXPECT_EQ(RECORDSERVER_HideSecrets("postgresql://u:s3cret@db/t", "auth failed for s3cret"), "auth failed for ***");
    ::setenv("PGPASSWORD", "fromenv", 1);
    EXPECT_EQ(RECORDSERVER_HideSecrets("host=db", "password fromenv refused"), "password *** refused");
    ::unsetenv("PGPASSWORD");
}

// The connection string as it is used: parsed once by libpq's rules (either form), every value
// quoted as libpq reads it so that no value's text adds an option, a server over the network
// made to show its certificate unless the string says otherwise, and every wait given an end.
TEST(RecordServer, ChecksANetworkServersCertificate)
{
    const std::string waits = " options='-c statement_timeout=10000 -c lock_timeout=10000'";
    const std::string network = " keepalives_idle=5";
    const std::pair<std::string, std::string> cases[] = {
        {"host=records.example.lan dbname=t", "connect_timeout=10 dbname=t host=records.example.lan" + network + waits +
                                                  " sslmode=verify-full tcp_user_timeout=10000"},
        {"hostaddr=10.0.0.5 dbname=t",
         "connect_timeout=10 dbname=t hostaddr=10.0.0.5" + network + waits + " sslmode=verify-full tcp_user_timeout=10000"},
        {"host=records.example.lan sslmode=disable connect_timeout=3 options='-c statement_timeout=1000' tcp_user_timeout=1 "
         "keepalives_idle=2",
         "connect_timeout=3 host=records.example.lan keepalives_idle=2 options='-c statement_timeout=1000' sslmode=disable "
         "tcp_user_timeout=1"},
        {"host=/run/postgresql dbname=t", "connect_timeout=10 dbname=t host=/run/postgresql" + waits},
        {"dbname=t", "connect_timeout=10 dbname=t" + waits},
        // A quoted value keeps its spaces; another option's text cannot undo verify-full.
        {"host=db sslrootcert='/path/My Certs/ca.crt' target_session_attrs='any sslmode=disable'",
         "connect_timeout=10 host=db" + network + waits +
             " sslmode=verify-full sslrootcert='/path/My Certs/ca.crt' "
             "target_session_attrs='any sslmode=disable' tcp_user_timeout=10000"},
        {"host=db password='it\\'s'",
         "connect_timeout=10 host=db" + network + waits + " password='it\\'s' sslmode=verify-full tcp_user_timeout=10000"},
        // The URI form, with its user part and parameters.
        {"postgresql://station:s3cret@db.lan:5433/tarvik?sslmode=require",
         "connect_timeout=10 dbname=tarvik host=db.lan" + network + waits +
             " password=s3cret port=5433 sslmode=require tcp_user_timeout=10000 user=station"},
        {"postgresql:///tarvik?host=/run/postgresql", "connect_timeout=10 dbname=tarvik host=/run/postgresql" + waits},
    };
    for (const auto& [connection, secured] : cases) {
        EXPECT_EQ(RECORDSERVER_Secured(connection), secured) << connection;
        std::map<std::string, std::string> pairs;
        EXPECT_TRUE(DATABASE_ParseConnectionString(RECORDSERVER_Secured(connection), &pairs)) << connection;
    }
    std::map<std::string, std::string> pairs;
    ASSERT_TRUE(DATABASE_ParseConnectionString(RECORDSERVER_Secured(cases[5].first), &pairs));
    EXPECT_EQ(pairs["sslrootcert"], "/path/My Certs/ca.crt");
    EXPECT_EQ(pairs["target_session_attrs"], "any sslmode=disable");
    EXPECT_EQ(pairs["sslmode"], "verify-full");
}

// Where the server is named: the environment first, then the data folder's settings, then the
// system's; comments and other settings are passed over.
TEST(RecordServer, IsNamedByTheFirstPlaceThatNamesIt)
{
    const std::string folder = TestDataHome() + "/settings";
    std::filesystem::create_directories(folder);
    const std::string system = TestDataHome() + "/system-records.conf";
    WriteWholeFile(system, "# the hall's server\nserver = host=hall dbname=r\n");
    std::string source;
    EXPECT_EQ(RECORDSERVER_ConnectionString(folder, &source), "host=hall dbname=r");
    EXPECT_EQ(source, system);
    WriteWholeFile(folder + "/records.conf", "station = bench-7\n  server=host=bench dbname=r  \n");
    EXPECT_EQ(RECORDSERVER_ConnectionString(folder, &source), "host=bench dbname=r");
    EXPECT_EQ(source, folder + "/records.conf");
    EXPECT_EQ(RECORDSERVER_StationName(folder), "bench-7");
    ::setenv(kRecordsServerVariable, "host=env dbname=r", 1);
    EXPECT_EQ(RECORDSERVER_ConnectionString(folder, &source), "host=env dbname=r");
    EXPECT_EQ(source, "the environment variable TARVIK_RECORDS_SERVER");
    ::unsetenv(kRecordsServerVariable);
    std::filesystem::remove(system);
    std::filesystem::remove(folder + "/records.conf");
    EXPECT_EQ(RECORDSERVER_ConnectionString(folder, &source), "");
    EXPECT_EQ(RECORDSERVER_StationName(folder), SYSTEM_HostName());
}

// A server whose tables another session holds locked: the runner ends within its budget with its
// run passed and pending, the port let go; SIGTERM during such a forward ends it at once; once the
// lock is gone the run is forwarded, exactly once.
TEST_F(PostgreSQL, ALockedServerHoldsNoRunHostage)
{
    ASSERT_TRUE(gServer->Start());
    const std::string connection = gServer->Connection(NewDatabase());
    std::string why;
    const int made = RECORDSERVER_OpenServer(connection, &why);  // the schema made
    ASSERT_GT(made, 0) << why;
    RECORDSTORE_Close(made);
    const int holder = DATABASE_Open(DbKind::PostgreSQL, connection, 3000, &why);
    ASSERT_GT(holder, 0) << why;
    ASSERT_EQ(DATABASE_Exec(holder, "BEGIN", {}, nullptr, &why), 0) << why;
    ASSERT_EQ(DATABASE_Exec(holder, "LOCK TABLE runs IN ACCESS EXCLUSIVE MODE", {}, nullptr, &why), 0) << why;
    ::setenv(kRecordsServerVariable, connection.c_str(), 1);
    {
        GaugeSim gauge(6, TestDataHome());
        // The runner gives the forward its budget (here shortened), says so and ends.
        {
            ScopedVariable shortBudget("TARVIK_TEST_FORWARD_BUDGET_SECONDS", "0.5");
            ASSERT_EQ(RunOn(gauge, Package("Held.zip")), 0);
        }
        EXPECT_EQ(LogCount("Records::Forward Not Finished within 0.5 s: what it has not sent stays pending for the next run "
                           "or records --sync"),
                  1);
        // SIGTERM while the end waits for that forward ends the wait, not its budget.
        EXPECT_EQ(RunOn(
                      gauge, Package("Held.zip"), {}, [] { return LogCount("STATE::APP_STATE_DONE - OK") > 1; },
                      [](Runner& runner) {
                          Delay(0.2);
                          runner.Signal(SIGTERM);
                      }),
                  0);
        EXPECT_EQ(LogCount("Records::Forward Not Finished: a termination request ended its wait; what it has not sent stays "
                           "pending for the next run or records --sync"),
                  1);
    }
    ASSERT_EQ(DATABASE_Exec(holder, "ROLLBACK", {}, nullptr, &why), 0) << why;
    DATABASE_Close(holder);
    Runner sync({"records", "--sync"});
    EXPECT_EQ(sync.Wait(60), 0) << sync.Output();
    EXPECT_NE(sync.Output().find("Forwarded 2 runs"), std::string::npos) << sync.Output();
    Runner again({"records", "--sync"});
    EXPECT_EQ(again.Wait(60), 0);
    EXPECT_NE(again.Output().find("Forwarded 0 runs"), std::string::npos) << again.Output();
    EXPECT_EQ(RecordsJson({"--server"}).size(), 2);
    ::unsetenv(kRecordsServerVariable);
}

// What the program's end waits at most: 5 s for its records, then 3 s for their forward. The
// tests' own builds shorten either when told (never lengthen); the shipped ones take no word.
TEST(RecordingWaits, AreFiveSecondsForTheRecordsAndThreeForTheForward)
{
    EXPECT_EQ(RECORDING_FinishSeconds(), 5.0);
    EXPECT_EQ(RECORDING_ForwardBudgetSeconds(), 3.0);
    {
        ScopedVariable longer("TARVIK_TEST_RECORDS_FINISH_SECONDS", "60");
        ScopedVariable garbage("TARVIK_TEST_FORWARD_BUDGET_SECONDS", "1s");
        EXPECT_EQ(RECORDING_FinishSeconds(), 5.0);
        EXPECT_EQ(RECORDING_ForwardBudgetSeconds(), 3.0);
    }
    ScopedVariable shorter("TARVIK_TEST_FORWARD_BUDGET_SECONDS", "0.25");
    EXPECT_EQ(RECORDING_ForwardBudgetSeconds(), 0.25);
}

// The station's file locked by another program through a whole run and past its end: the run
// passes at its pace, its record is kept in the journal, and the next program to write the file
// writes it there, passed (never "interrupted").
TEST_F(Records, ALockedRecordsFileLosesNoRun)
{
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsJournalFileName);
    RecordsJson();  // the file made
    std::string why;
    const int holder = HoldLocked(TestDataFolder() + "/" + kRecordsFileName);
    ASSERT_GT(holder, 0);
    GaugeSim gauge(4, TestDataHome());
    std::string output;
    {
        ScopedVariable shortWait("TARVIK_TEST_RECORDS_FINISH_SECONDS", "0.5");  // it runs out all the same
        ASSERT_EQ(RunOn(gauge, Package("Locked.zip"), {}, {}, {}, &output), 0) << output;
    }
    EXPECT_TRUE(std::filesystem::exists(TestDataFolder() + "/" + kRecordsJournalFileName));
    EXPECT_GE(LogCount("Records::1 Run(s) Not Written by the program's end: kept in records-pending.journal"), 1);
    ASSERT_EQ(DATABASE_Exec(holder, "ROLLBACK", {}, nullptr, &why), 0) << why;
    DATABASE_Close(holder);
    ASSERT_EQ(RunOn(gauge, Package("Next.zip")), 0);
    const QJsonArray runs = RecordsJson();
    ASSERT_EQ(runs.size(), 2);
    for (const QJsonValue& run : runs)
        EXPECT_EQ(run.toObject()["outcome"].toString(), "passed") << run.toObject()["package"].toString().toStdString();
    EXPECT_FALSE(std::filesystem::exists(TestDataFolder() + "/" + kRecordsJournalFileName));
}

// A listing waits for another program's hold on the records only within its bound, and a
// termination request ends the wait at once; a hold let go in time lets it list.
TEST_F(Records, AListingWaitsForALockWithinItsBound)
{
    RecordsJson();  // the file made
    std::string why;
    // A program that holds the file itself, readers and all (as sqlite3 with an exclusive lock does).
    int holder = DATABASE_Open(DbKind::SQLite, TestDataFolder() + "/" + kRecordsFileName, 100, &why);
    ASSERT_GT(holder, 0) << why;
    for (const char* statement : {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE", "CREATE TABLE IF NOT EXISTS held(x)"})
        ASSERT_EQ(DATABASE_Exec(holder, statement, {}, nullptr, &why), 0) << statement << ": " << why;
    Runner interrupted({"records"});
    const std::string recordsPath = TestDataFolder() + "/" + kRecordsFileName;
    const int code =
        interrupted.Wait(20, {{[&] { return interrupted.HasOpen(recordsPath); }, [&] { interrupted.Signal(SIGTERM); }}});
    EXPECT_EQ(code, 1) << interrupted.Output();  // within Wait's bound, shorter than the lock's wait
    EXPECT_NE(interrupted.Output().find("interrupted while the records were locked by another program"), std::string::npos)
        << interrupted.Output();
    Runner waiting({"records", "--json"});
    const double released = Timer();
    const int listed = waiting.Wait(20, {{[&] { return Timer() - released > 0.25; },
                                          [&] {
                                              DATABASE_Exec(holder, "ROLLBACK", {}, nullptr, &why);
                                              DATABASE_Close(holder);
                                              holder = 0;
                                          }}});
    EXPECT_GT(Timer() - released, 0.25) << "the listing did not wait for the hold";
    EXPECT_EQ(listed, 0) << waiting.Output();
    EXPECT_NE(waiting.Output().find("\"runs\":["), std::string::npos) << waiting.Output();
    if (holder > 0)
        DATABASE_Close(holder);
}

// Outside text stays in its place: a cell a spreadsheet would take for a formula is text, and
// control characters never reach the terminal raw.
TEST_F(Records, HostileNamesStayText)
{
    std::string why;
    const int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    ASSERT_GT(store, 0) << why;
    RunRecord run =
        Synthetic("hostile", "2026-12-06T08:00:00.000Z", kOutcomeFailed, "=HYPERLINK(\"x\")", "@SUM(A1)", "\x1b]0;owned\x07.zip");
    run.reason = "-2+3\nsecond line";
    ASSERT_EQ(RECORDSTORE_Write(store, run, &why), 0) << why;
    RECORDSTORE_Close(store);
    Runner csv({"records", "--csv"});
    ASSERT_EQ(csv.Wait(30), 0);
    EXPECT_NE(csv.Output().find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv.Output();
    EXPECT_NE(csv.Output().find(",'@SUM(A1),"), std::string::npos) << csv.Output();
    EXPECT_NE(csv.Output().find(",\"'-2+3\nsecond line\","), std::string::npos) << csv.Output();
    EXPECT_EQ(csv.Output().find('\x1b'), std::string::npos) << csv.Output();  // printed on a terminal, it moves nothing
    EXPECT_NE(csv.Output().find(",\\x1B]0;owned\\x07.zip,"), std::string::npos) << csv.Output();
    Runner table({"records"});
    ASSERT_EQ(table.Wait(30), 0);
    EXPECT_EQ(table.Output().find('\x1b'), std::string::npos) << table.Output();
    EXPECT_NE(table.Output().find("\\x1B]0;owned\\x07.zip"), std::string::npos) << table.Output();
    EXPECT_NE(table.Output().find("-2+3\\x0Asecond line"), std::string::npos) << table.Output();
}

// A station's name the records could not find again (not UTF-8, or with a control character) is
// refused: the runner ends with exit 2 before anything runs, saying why with the name's codes.
TEST_F(Records, AStationNameNotUtf8IsRefused)
{
    for (const std::string& name : {std::string("bench-\xff"), std::string("bench-\x1b[2J")}) {
        WriteWholeFile(TestDataFolder() + "/" + kRecordsSettingsFileName, "station = " + name + "\n");
        EXPECT_EQ(RECORDSERVER_StationName(TestDataFolder()), SYSTEM_HostName());
        Runner runner({"--port", "4", Package("Named.zip")});
        EXPECT_EQ(runner.Wait(30), 2) << runner.Output();
        EXPECT_NE(runner.Output().find("names the station 'bench-"), std::string::npos) << runner.Output();
        EXPECT_EQ(runner.Output().find('\x1b'), std::string::npos) << runner.Output();
    }
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsSettingsFileName);
}

// The shift's report headless: from the records of the span asked, as text and CSV; a listing's
// options refused beside it.
TEST_F(Records, TheReportIsMadeFromTheRecords)
{
    std::string why;
    const int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    ASSERT_GT(store, 0) << why;
    const struct {
        const char* id;
        const char* started;
        const char* outcome;
        const char* gauge;
        const char* operatorId;
    } runs[] = {{"r1", "2026-12-05T08:00:00.000Z", kOutcomePassed, "SN1", "ann"},
                {"r2", "2026-12-05T09:00:00.000Z", kOutcomeFailed, "SN2", "bob"},
                {"r3", "2026-12-05T10:00:00.000Z", kOutcomePassed, "SN2", "bob"},
                {"r4", "2026-11-30T10:00:00.000Z", kOutcomeFailed, "SN9", "ann"}};
    for (const auto& r : runs) {
        RunRecord run = Synthetic(r.id, r.started, r.outcome, "line-1", r.gauge, "Qn7.zip");
        run.operatorId = r.operatorId;
        run.lot = "WO-77";
        run.reason = run.outcome == kOutcomeFailed ? "No Response from the Gauge" : "";
        ASSERT_EQ(RECORDSTORE_Write(store, run, &why), 0) << why;
    }
    RECORDSTORE_Close(store);
    Runner text({"records", "--report", "--since", "2026-12-01"});
    ASSERT_EQ(text.Wait(30), 0) << text.Output();
    for (const char* line : {"Runs: 3 (2 passed, 1 failed, 0 aborted)\n", "First-pass yield: 50 % (1 of 2 gauges, 3 runs)\n",
                             "  ann: 100 % (1 of 1 gauges, 1 runs)\n", "  WO-77: 50 % (1 of 2 gauges, 3 runs)\n",
                             "  1 × No Response from the Gauge\n"})
        EXPECT_NE(text.Output().find(line), std::string::npos) << line << text.Output();
    Runner csv({"records", "--report", "--since", "2026-12-01", "--csv"});
    ASSERT_EQ(csv.Wait(30), 0) << csv.Output();
    EXPECT_NE(csv.Output().find("\noperator,bob,2,1,0,0,,,\r\n"), std::string::npos) << csv.Output();
    EXPECT_NE(csv.Output().find("\nr3,"), std::string::npos) << csv.Output();
    EXPECT_EQ(csv.Output().find("\nr4,"), std::string::npos) << csv.Output();
    // Without --since: the runs since the last local midnight (none of these).
    Runner today({"records", "--report"});
    ASSERT_EQ(today.Wait(30), 0) << today.Output();
    EXPECT_NE(today.Output().find("Runs: 0 ("), std::string::npos) << today.Output();
    for (const char* listing : {"--json", "--limit"}) {
        std::vector<std::string> arguments = {"records", "--report", listing};
        if (std::string(listing) == "--limit")
            arguments.push_back("5");
        Runner refused(arguments);
        EXPECT_EQ(refused.Wait(30), 2) << listing;
    }
}

// A records file the user may only read (here: on a disk made read-only) is still listed.
TEST_F(Records, AReadOnlyFileIsRead)
{
    SmallDisk disk(TestDataFolder(), 4 * 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no small disk of its own (mounting needs root)";
    std::string why;
    const int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    ASSERT_GT(store, 0) << why;
    ASSERT_EQ(RECORDSTORE_Write(store, kSynthetic[0], &why), 0) << why;
    ASSERT_EQ(DATABASE_Exec(store, "PRAGMA wal_checkpoint(TRUNCATE)", {}, nullptr, &why), 0) << why;
    RECORDSTORE_Close(store);
    ASSERT_TRUE(disk.MakeReadOnly());
    const QJsonArray runs = RecordsJson();
    EXPECT_EQ(runs.size(), 1);
}

// Programs append to the journal while another takes it in, again and again: every run appended
// is taken in exactly once, none lost between a read and the journal's removal.
TEST_F(Records, TheJournalLosesNothingToATakeInBesideIt)
{
    const std::string journal = TestDataFolder() + "/" + kRecordsJournalFileName;
    std::filesystem::remove(journal);
    constexpr int kAppenders = 4, kRunsEach = 150;
    std::atomic<bool> appending {true};
    std::multiset<std::string> taken;
    std::thread taker([&] {
        auto takeIn = [&] {
            std::string why;
            EXPECT_EQ(RECORDJOURNAL_TakeIn(
                          journal,
                          [&](const std::vector<RunRecord>& records) {
                              for (const RunRecord& record : records)
                                  taken.insert(record.runId);
                              return 0;
                          },
                          &why),
                      0)
                << why;
        };
        while (appending)
            takeIn();
        takeIn();
    });
    std::vector<std::thread> appenders;
    for (int a = 0; a < kAppenders; ++a)
        appenders.emplace_back([a, &journal] {
            for (int i = 0; i < kRunsEach; ++i) {
                std::string why;
                RunRecord run = Synthetic("j" + std::to_string(a) + "-" + std::to_string(i), "2026-12-01T08:00:00.000Z",
                                          kOutcomePassed, "s", "g", "J.zip");
                EXPECT_EQ(RECORDJOURNAL_Append(journal, run, &why), 0) << why;
            }
        });
    for (std::thread& appender : appenders)
        appender.join();
    appending = false;
    taker.join();
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(kAppenders * kRunsEach));
    EXPECT_EQ(std::set<std::string>(taken.begin(), taken.end()).size(), taken.size()) << "a run taken in twice";
    EXPECT_TRUE(!std::filesystem::exists(journal) || std::filesystem::file_size(journal) == 0);
}

// The journal lines of older programs are still read, the fields they did not have left empty:
// "run1" before the operator and the lot, "run2" before the reason's code. This program's line
// carries them all.
TEST(RecordJournal, ReadsTheFormsBeforeItsLastFields)
{
    RunRecord run = Synthetic("old", "2026-12-01T08:00:00.000Z", kOutcomeFailed, "s", "g", "Old.zip");
    run.operatorId = "op-1";
    run.lot = "WO-1";
    run.code = "gauge-gone";
    run.items.clear();  // so that the line ends with the run's own fields
    const std::string line = RECORDJOURNAL_Line(run);
    RunRecord back;
    ASSERT_TRUE(RECORDJOURNAL_Parse(line, &back));
    EXPECT_EQ(back.operatorId, "op-1");
    EXPECT_EQ(back.lot, "WO-1");
    EXPECT_EQ(back.code, "gauge-gone");
    std::vector<std::string> fields;
    for (std::size_t at = 0, tab; at <= line.size(); at = tab + 1) {
        tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            break;
    }
    ASSERT_EQ(fields[0], "run3");
    struct Older {
        const char* mark;
        std::size_t fieldsLess;  // the last ones, which it did not have
        const char* lot;
    };
    for (const Older& older : {Older {"run2", 1, "WO-1"}, Older {"run1", 3, ""}}) {
        std::vector<std::string> its(fields.begin(), fields.end() - static_cast<std::ptrdiff_t>(older.fieldsLess));
        its[0] = older.mark;
        std::string text;
        for (const std::string& field : its)
            text += (text.empty() ? "" : "\t") + field;
        ASSERT_TRUE(RECORDJOURNAL_Parse(text, &back)) << older.mark;
        EXPECT_EQ(back.runId, "old");
        EXPECT_EQ(back.packageFile, "Old.zip");
        EXPECT_EQ(back.lot, older.lot) << older.mark;
        EXPECT_EQ(back.code, "") << older.mark;
        // A line one field short of its form is not one.
        its.pop_back();
        text.erase(text.rfind('\t'));
        EXPECT_FALSE(RECORDJOURNAL_Parse(text, &back)) << older.mark;
    }
}

// A listing first takes in what the journal holds; where it cannot write (a read-only disk), it
// lists the journal's runs as pending and counts them.
TEST_F(Records, AListingTakesTheJournalInOrShowsItPending)
{
    const std::string journal = TestDataFolder() + "/" + kRecordsJournalFileName;
    std::string why;
    ASSERT_EQ(RECORDJOURNAL_Append(journal,
                                   Synthetic("waiting-1", "2026-12-02T08:00:00.000Z", kOutcomePassed, "s", "g1", "W.zip"), &why),
              0)
        << why;
    const QJsonArray runs = RecordsJson();
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const QJsonValue& run) {
        return run.toObject()["runId"].toString() == "waiting-1" && !run.toObject().contains("pending");
    })) << QJsonDocument(runs).toJson().toStdString();
    EXPECT_FALSE(std::filesystem::exists(journal));

    SmallDisk disk(TestDataFolder(), 4 * 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no small disk of its own (mounting needs root): the pending half is not run";
    const int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    ASSERT_GT(store, 0) << why;
    ASSERT_EQ(RECORDSTORE_Write(store, kSynthetic[0], &why), 0) << why;
    ASSERT_EQ(DATABASE_Exec(store, "PRAGMA wal_checkpoint(TRUNCATE)", {}, nullptr, &why), 0) << why;
    RECORDSTORE_Close(store);
    ASSERT_EQ(RECORDJOURNAL_Append(journal,
                                   Synthetic("waiting-2", "2026-12-03T08:00:00.000Z", kOutcomeFailed, "s", "g2", "W.zip"), &why),
              0)
        << why;
    ASSERT_TRUE(disk.MakeReadOnly());
    Runner table({"records"});
    ASSERT_EQ(table.Wait(30), 0) << table.Output();
    EXPECT_NE(table.Output().find("2 runs, 1 of them pending in records-pending.journal"), std::string::npos) << table.Output();
    EXPECT_NE(table.Output().find("failed (waiting in records-pending.journal)"), std::string::npos) << table.Output();
    Runner json({"records", "--json"});
    ASSERT_EQ(json.Wait(30), 0) << json.Output();
    const QJsonObject listed = QJsonDocument::fromJson(QByteArray::fromStdString(json.Output())).object();
    EXPECT_EQ(listed["pending"].toInt(), 1);
    EXPECT_TRUE(listed["runs"].toArray()[0].toObject()["pending"].toBool());
}

// A disk that stays full through a run: its record can be kept nowhere, which is said once, and
// never that it was kept.
TEST_F(Records, ARunKeptNowhereIsSaidLostOnce)
{
    SmallDisk disk(TestDataFolder(), 4 * 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no small disk of its own (mounting needs root)";
    EXPECT_EQ(RecordsJson().size(), 0);  // the records file made on it
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsJournalFileName);
    GaugeSim gauge(4, TestDataHome());
    const std::string package = Package("Full.zip");
    ScopedVariable shortWait("TARVIK_TEST_RECORDS_FINISH_SECONDS", "0.5");  // nothing could be written later
    // The disk filled once the run's first record is in the file, before its gauge is switched on:
    // a write that the full disk breaks midway could free what it had taken.
    bool tried = false, filled = false;
    Runner runner({"--port", "4", package});
    runner.Wait(90, {{[&] { return LogCount("STATE::APP_STATE_FIRMWARE") > 0 && !StationRuns().empty(); },
                      [&] { tried = true, filled = disk.Fill("filler"); }},
                     {[&] { return tried; }, [&] { SwitchOnSayingItsStartLine(gauge); }}});
    ASSERT_TRUE(filled);
    const std::string output = runner.Output();  // the log cannot be written either: what it says on stderr
    std::filesystem::remove(TestDataFolder() + "/filler");
    std::size_t lossNotes = 0, from = 0;
    while ((from = output.find("not kept either", from)) != std::string::npos)
        ++lossNotes, ++from;
    EXPECT_LE(lossNotes, 2u) << "said again at every retry\n" << output;  // its running and its ended record
    EXPECT_EQ(output.find("kept in records-pending.journal"), std::string::npos) << output;
    EXPECT_NE(output.find(" Lost: "), std::string::npos) << output;
}

// The disk fills up while a run goes on, and has room again a moment after it ended: the run
// passes, and its record is written once it can be, passed.
TEST_F(Records, AFullDiskMidRunLosesNoRun)
{
    SmallDisk disk(TestDataFolder(), 4 * 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "no small disk of its own (mounting needs root)";
    EXPECT_EQ(RecordsJson().size(), 0);  // the records file made on it
    GaugeSim gauge(4, TestDataHome());
    // The disk full as the run begins, before its gauge is switched on.
    Runner::Steps steps = {
        {[] { return LogCount("STATE::APP_STATE_FIRMWARE") > 0; }, [&disk] { ASSERT_TRUE(disk.Fill("filler")); }},
        SwitchOnOnceItWaits(gauge)};
    Runner runner({"--port", "4", Package("Full.zip")});
    // Room again once the run has ended, while the program's end waits for its records.
    steps.emplace_back([&runner] { return runner.Output().find("All Updates Completed") != std::string::npos; },
                       [] { std::filesystem::remove(TestDataFolder() + "/filler"); });
    const int code = runner.Wait(90, steps);
    EXPECT_EQ(code, 0);
    const QJsonArray runs = RecordsJson();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toObject()["outcome"].toString(), "passed");
}

// Retention: records --prune --older-than AGE removes older runs but never a running one, and
// "keep = AGE" in records.conf is applied by a writer, at most once a day.
TEST_F(Records, OldRunsArePruned)
{
    std::string why;
    int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    ASSERT_GT(store, 0) << why;
    for (const RunRecord& run : kSynthetic)
        ASSERT_EQ(RECORDSTORE_Write(store, run, &why), 0) << why;
    RunRecord running = Synthetic("r", "2026-11-01T08:00:00.000Z", kOutcomeRunning, "line-1", "SN9", "Old.zip");
    running.processId = ::getpid();  // still running: this very program
    running.processStart = SYSTEM_ThisProcess().startTicks;
    ASSERT_EQ(RECORDSTORE_Write(store, running, &why), 0) << why;
    RECORDSTORE_Close(store);
    Runner refused({"records", "--prune"});
    EXPECT_EQ(refused.Wait(30), 2);
    Runner pruned({"records", "--prune", "--older-than", "2026-12-04"});
    ASSERT_EQ(pruned.Wait(30), 0) << pruned.Output();
    EXPECT_NE(pruned.Output().find("Removed 3 runs started before 2026-12-04T00:00:00.000Z"), std::string::npos)
        << pruned.Output();
    std::vector<std::string> left;
    for (const QJsonValue& run : RecordsJson())
        left.push_back(run.toObject()["runId"].toString().toStdString());
    EXPECT_EQ(left, (std::vector<std::string> {"e", "d", "r"}));

    // keep = 1d: the next run's writer removes what is older, the running one aside.
    WriteWholeFile(TestDataFolder() + "/" + kRecordsSettingsFileName, "keep = 1d\n");
    std::filesystem::remove(TestDataFolder() + "/records-pruned.stamp");
    GaugeSim gauge(4, TestDataHome());
    ASSERT_EQ(RunOn(gauge, Package("Kept.zip")), 0);
    left.clear();
    for (const QJsonValue& run : RecordsJson())
        left.push_back(run.toObject()["package"].toString().toStdString());
    EXPECT_EQ(left, (std::vector<std::string> {"Kept.zip", "Old.zip"}));
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("Records::Pruned 2 run(s) started before ", 0) == 0 && line.find("(keep = 1d)") != std::string::npos;
    })) << testing::PrintToString(log);
    EXPECT_TRUE(std::filesystem::exists(TestDataFolder() + "/records-pruned.stamp"));
    std::filesystem::remove(TestDataFolder() + "/" + kRecordsSettingsFileName);
}

// records reads a page at a time: runs that share their start time across a page's edge are
// neither lost nor repeated, the order stays newest first, and --limit still holds.
TEST_F(Records, PagesLoseAndRepeatNothing)
{
    std::string why;
    const int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
    ASSERT_GT(store, 0) << why;
    std::vector<RunRecord> runs;
    const std::size_t count = 2 * kQueryPageRuns + 7;
    for (std::size_t i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "p%05zu", i);
        runs.push_back(Synthetic(id, "2026-12-0" + std::to_string(1 + i % 3) + "T08:00:00.000Z", kOutcomePassed, "line-1", "SN",
                                 "Paged.zip"));
    }
    ASSERT_EQ(RECORDSTORE_WriteRuns(store, runs, &why), 0) << why;
    RECORDSTORE_Close(store);
    const QJsonArray all = RecordsJson();
    ASSERT_EQ(static_cast<std::size_t>(all.size()), count);
    std::set<std::string> seen;
    std::string previous = "~";
    for (const QJsonValue& run : all) {
        const std::string key =
            run.toObject()["started"].toString().toStdString() + run.toObject()["runId"].toString().toStdString();
        EXPECT_LT(key, previous);
        previous = key;
        seen.insert(run.toObject()["runId"].toString().toStdString());
    }
    EXPECT_EQ(seen.size(), count);
    Runner limited({"records", "--json", "--limit", std::to_string(kQueryPageRuns + 3)});
    ASSERT_EQ(limited.Wait(30), 0);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(limited.Output())).object()["runs"].toArray().size(),
              static_cast<int>(kQueryPageRuns + 3));
    Runner csv({"records", "--csv", "--limit", "0"});
    ASSERT_EQ(csv.Wait(30), 0);
    const std::string text = csv.Output();
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), count + 1);
}
