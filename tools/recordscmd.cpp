#include "tools/recordscmd.h"

#include "app/recording.h"
#include "app/startup.h"
#include "platform/database.h"
#include "platform/events.h"
#include "platform/utility.h"
#include "process/causecode.h"
#include "records/recordformat.h"
#include "records/recordjournal.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "records/shiftreport.h"
#include "tools/console.h"
#include "tools/jsonout.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

std::vector<OptionSpec> RECORDSCMD_Options()
{
    return {
        {"since", "TIME", "records: runs started at or after TIME (2026-12-01, 2026-12-01T08:00, 7d, 12h; UTC)"},
        {"until", "TIME", "records: runs started before TIME (a date alone takes in that day)"},
        {"outcome", "O", "records: passed, failed, aborted, interrupted or running"},
        {"package", "TEXT", "records: runs of packages whose file name holds TEXT"},
        {"station", "NAME", "records: runs of that station (its host name, or the name its records.conf gives)"},
        {"code", "CODE", "records: runs that ended for that cause (gauge-gone, signal, ...: the manual page lists them)"},
        {"limit", "N", "records: the newest N runs (default 100; 0: all)"},
        {"csv", "", "records: as CSV"},
        {"report", "",
         "records: the shift's report (runs by outcome, first-pass yield, by operator and by lot, failure causes) "
         "since --since (default: the last local midnight)"},
        {"server", "", "records: query the shared records server instead of this station"},
        {"sync", "", "records: forward this station's records that the server does not have yet"},
        {"prune", "",
         "records: remove this station's runs older than --older-than (only those forwarded, where a "
         "server is configured; never a running one)"},
        {"older-than", "AGE", "records --prune: 30d, 12h, or a date (UTC)"},
    };
}

namespace {

constexpr int kDefaultLimit = 100;

// Runs as records --json prints them, a run still in the journal marked pending. A listing prints
// a million runs: each is set into the same object, member by member, in place.
class RunJson {
public:
    explicit RunJson(bool pending)
    {
        if (pending)
            mRun["pending"] = true;
        for (const RunField& field : kRunFields)
            if (field.jsonName)
                mRun[field.jsonName] = field.text ? JsonValue("") : JsonValue(0);
        mRun["items"] = JsonValue::array();
    }
    std::string Text(const RunRecord& run)
    {
        // The members in the order they were made: the run's fields, then its items.
        JsonValue::object_t& members = mRun.get_ref<JsonValue::object_t&>();
        auto member = members.begin() + (mRun.contains("pending") ? 1 : 0);
        for (const RunField& field : kRunFields)
            if (field.jsonName) {
                if (field.text)
                    member->second.get_ref<std::string&>() = run.*field.text;
                else
                    member->second = run.*field.number;
                ++member;
            }
        JsonValue::array_t& items = member->second.get_ref<JsonValue::array_t&>();
        items.resize(run.items.size());
        for (std::size_t i = 0; i < run.items.size(); ++i) {
            const ItemRecord& item = run.items[i];
            if (items[i].empty())
                items[i] = {{"item", 0}, {"kind", ""}, {"version", ""}, {"name", ""}, {"status", ""}, {"durationMs", 0}};
            auto at = items[i].get_ref<JsonValue::object_t&>().begin();
            (at++)->second = item.position;
            for (const std::string* text : {&item.kind, &item.version, &item.name, &item.status})
                (at++)->second.get_ref<std::string&>() = *text;
            at->second = item.durationMs;
        }
        return JsonText(mRun);
    }

private:
    JsonValue mRun = JsonValue::object();
};

// A text cell of the table: printable, and "-" where nothing was said.
std::string OrDash(const std::string& text)
{
    return text.empty() ? "-" : PrintableText(text);
}

// The table's columns, each as wide as its heading's column (a longer text runs on), and the reason.
constexpr int kTableWidths[] = {24, 11, 16, 12, 12, 28, 16, 5};

// A page of runs, written at once.
void PrintTableRows(const std::vector<RunRecord>& runs)
{
    std::string page;
    for (const RunRecord& run : runs) {
        const std::string cells[] = {PrintableText(run.startedUtc),
                                     PrintableText(run.outcome),
                                     OrDash(run.gaugeId),
                                     OrDash(run.operatorId),
                                     OrDash(run.lot),
                                     PrintableText(run.packageFile),
                                     PrintableText(run.station),
                                     "COM" + std::to_string(run.portNumber)};
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            page += cells[i];
            page.append(static_cast<std::size_t>(std::max<int>(kTableWidths[i] - static_cast<int>(cells[i].size()), 0)) + 1, ' ');
        }
        page += PrintableText(run.reason);
        page += '\n';
    }
    std::fputs(page.c_str(), stdout);
}

int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "tarvik-updater-cli: %s\n", message.c_str());
    return code;
}

// Where the server is, or the advice to name one.
std::string ServerOrSay(const std::string& folder, int* code)
{
    const std::string connection = RECORDSERVER_ConnectionString(folder);
    if (connection.empty())
        *code = Fail(2, std::string("no records server is configured: set ") + kRecordsServerVariable +
                            " or write \"server = host=... dbname=... user=...\" into " + folder + "/" +
                            kRecordsSettingsFileName + " or " + RECORDSERVER_SystemSettingsFile());
    return connection;
}

int Prune(const std::string& folder, const std::string& before)
{
    std::string why, aside;
    const int store = RECORDSTORE_OpenForWriting(folder + "/" + kRecordsFileName, RECORDSERVER_StationName(folder),
                                                 folder + "/" + kRecordsJournalFileName, 10000, &aside, &why);
    if (store < 0)
        return Fail(1, "the station's records in " + folder + " did not open: " + why);
    const bool forwardedOnly = !RECORDSERVER_ConnectionString(folder).empty();
    int removed = 0;
    const int result = RECORDSTORE_Prune(store, before, forwardedOnly, &removed, &why);
    RECORDSTORE_Close(store);
    if (result != 0)
        return Fail(1, "the station's records were not pruned: " + why);
    std::printf("Removed %d run%s started before %s%s\n", removed, removed == 1 ? "" : "s", before.c_str(),
                forwardedOnly ? " (only runs the records server has)" : "");
    return 0;
}

int Sync(const std::string& folder)
{
    int code = 0;
    const std::string connection = ServerOrSay(folder, &code);
    if (connection.empty())
        return code;
    // Ctrl-C, SIGTERM or SIGHUP end the command at once: what it has not sent stays pending (the
    // station's records are already safe).
    SyncOutcome outcome;
    if (const ForwardEnd end = RECORDING_Forward(folder, connection, &outcome); end != ForwardEnd::Ended) {
        if (end == ForwardEnd::ServerSilent)
            std::fprintf(stderr,
                         "tarvik-updater-cli: records --sync: the records server %s answered nothing for %d s; what was not "
                         "forwarded stays pending\n",
                         RECORDSERVER_Shown(connection).c_str(), RECORDSERVER_SilenceSeconds(connection));
        else
            std::fprintf(stderr, "tarvik-updater-cli: records --sync interrupted; what was not forwarded stays pending\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    std::printf("Forwarded %d run%s to %s; %d pending\n", outcome.forwarded, outcome.forwarded == 1 ? "" : "s",
                RECORDSERVER_Shown(connection).c_str(), outcome.pending);
    if (!outcome.error.empty())
        return Fail(1, outcome.error);
    return outcome.pending == 0 ? 0 : 1;
}

// The query's filter as given; a refusal ends the program.
RecordFilter ParseFilter(const ProgramArguments& arguments, const ProgramSyntax& syntax)
{
    RecordFilter filter;
    filter.limit = kDefaultLimit;
    for (const char* name : {"since", "until"}) {
        if (arguments.Has(name) && !RECORDS_ParseTime(arguments.Value(name), std::string(name) == "until",
                                                      std::string(name) == "since" ? &filter.since : &filter.until))
            OPTIONS_Refuse(syntax, "bad time '" + arguments.Value(name) + "' for --" + name);
    }
    if (arguments.Has("outcome")) {
        filter.outcome = arguments.Value("outcome");
        bool known = false;
        for (const char* outcome : kOutcomes)
            known = known || filter.outcome == outcome;
        if (!known)
            OPTIONS_Refuse(syntax, "bad outcome '" + filter.outcome + "' (passed, failed, aborted, interrupted, running)");
    }
    filter.package = arguments.Value("package");
    filter.gaugeId = arguments.Value("gauge-id");
    filter.operatorId = arguments.Value("operator");
    filter.lot = arguments.Value("lot");
    filter.station = arguments.Value("station");
    filter.code = arguments.Value("code");
    if (Cause cause = Cause::None;
        arguments.Has("code") && (!CAUSE_FromCode(filter.code.c_str(), &cause) || cause == Cause::None))
        OPTIONS_Refuse(syntax, "bad code '" + PrintableText(filter.code) + "' (the manual page lists the codes)");
    // A report is of the whole span: since the last local midnight unless told.
    if (arguments.Has("report")) {
        filter.limit = 0;
        if (!arguments.Has("since"))
            filter.since = SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow());
    }
    if (arguments.Has("limit")) {
        long limit = 0;
        if (!OPTIONS_Integer(arguments.Value("limit"), 0, 100000000, &limit))
            OPTIONS_Refuse(syntax, "bad limit '" + arguments.Value("limit") + "'");
        filter.limit = static_cast<int>(limit);
    }
    return filter;
}

// Another program's write holds the records for moments; one that holds them this long is stuck,
// and a person waiting for a listing is told so instead of waiting on. Each try waits a little for
// the lock, then the program looks for a termination request.
constexpr int kLockWaitSeconds = 30;
constexpr int kLockTryMilliseconds = 250;
constexpr int kLockedTooLong = -100, kInterruptedWaiting = -101;

// The station's records, with what their journal holds taken in first where this user may write
// them (the runs that waited for a locked or full file); a journal that cannot be taken in stays,
// and its runs are listed as pending.
int OpenStation(const std::string& folder, std::string* why)
{
    const std::string journal = folder + "/" + kRecordsJournalFileName;
    struct stat status {};
    if (::lstat(journal.c_str(), &status) != 0 || ::access(folder.c_str(), W_OK) != 0)
        return RECORDSERVER_OpenStation(folder, why, kLockTryMilliseconds);
    std::string aside;
    const int store = RECORDSTORE_OpenForWriting(folder + "/" + kRecordsFileName, RECORDSERVER_StationName(folder), journal,
                                                 kLockTryMilliseconds, &aside, why);
    if (!aside.empty())
        std::fprintf(stderr, "tarvik-updater-cli: %s was not a database (%s): moved aside to %s\n", kRecordsFileName,
                     why->c_str(), aside.c_str());
    return store == DBE_BUSY || store > 0 ? store : RECORDSERVER_OpenStation(folder, why, kLockTryMilliseconds);
}

int OpenStationBounded(const std::string& folder, std::string* why)
{
    const double deadline = Timer() + kLockWaitSeconds;
    for (;;) {
        const int store = OpenStation(folder, why);
        if (store != DBE_BUSY)
            return store;
        ProcessSystemEvents();
        if (EVENTLOOP_TerminationRequests() > 0)
            return kInterruptedWaiting;
        if (Timer() >= deadline)
            return kLockedTooLong;
    }
}

// The journal's runs that the filter takes, newest first (the journal keeps them in order).
std::vector<RunRecord> Pending(const std::string& folder, const RecordFilter& filter)
{
    int skipped = 0;
    std::vector<RunRecord> runs = RECORDJOURNAL_Read(folder + "/" + kRecordsJournalFileName, &skipped);
    std::vector<RunRecord> taken;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if ((!filter.since.empty() && run->startedUtc < filter.since) ||
            (!filter.until.empty() && run->startedUtc >= filter.until) ||
            (!filter.outcome.empty() && run->outcome != filter.outcome) ||
            (!filter.gaugeId.empty() && run->gaugeId != filter.gaugeId) ||
            (!filter.operatorId.empty() && run->operatorId != filter.operatorId) ||
            (!filter.lot.empty() && run->lot != filter.lot) || (!filter.station.empty() && run->station != filter.station) ||
            (!filter.package.empty() && run->packageFile.find(filter.package) == std::string::npos))
            continue;
        taken.push_back(*run);
    }
    return taken;
}

// The shift's report over the runs the filter takes (the journal's pending ones among them), as
// text or CSV.
int Report(const ProgramArguments& arguments, const RecordFilter& filter, int store, const std::vector<RunRecord>& pending)
{
    std::vector<RunRecord> runs = pending;
    std::string why;
    const int result = RECORDSTORE_QueryPages(
        store, filter, kQueryPageRuns,
        [&runs](const std::vector<RunRecord>& page) {
            runs.insert(runs.end(), page.begin(), page.end());
            return true;
        },
        &why);
    RECORDSTORE_Close(store);
    if (result != 0)
        return Fail(1, "the records could not be read: " + why);
    ShiftReport report = SHIFTREPORT_Make(runs, filter.since, filter.until, filter.station);
    report.madeUtc = RECORDS_UtcNow();
    report.program = std::string("tarvik-updater-cli ") + APP_VERSION_NUMBER;
    std::fputs((arguments.Has("csv") ? SHIFTREPORT_Csv(report) : SHIFTREPORT_Text(report)).c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

int Query(const ProgramArguments& arguments, const RecordFilter& filter, const std::string& folder)
{
    const bool server = arguments.Has("server");
    std::string why;
    int store = 0;
    if (server) {
        int code = 0;
        const std::string connection = ServerOrSay(folder, &code);
        if (connection.empty())
            return code;
        store = RECORDSERVER_OpenServer(connection, &why);
        if (store < 0)
            return Fail(1, "the records server " + RECORDSERVER_Shown(connection) +
                               " did not answer: " + RECORDSERVER_HideSecrets(connection, why));
    } else {
        store = OpenStationBounded(folder, &why);
        if (store == kLockedTooLong)
            return Fail(1, "records are locked by another program (still after " + std::to_string(kLockWaitSeconds) +
                               " s); try again when it is done");
        if (store == kInterruptedWaiting)
            return Fail(1, "interrupted while the records were locked by another program");
        if (store < 0)
            return Fail(1, "the station's records in " + folder + " did not open: " + why);
    }
    // Runs still waiting in the journal (it could not be taken in) come first, marked pending.
    const std::vector<RunRecord> pending = server ? std::vector<RunRecord> {} : Pending(folder, filter);
    if (arguments.Has("report"))
        return Report(arguments, filter, store, pending);
    // Printed as they are read, a page at a time: memory stays flat in the number of runs. The
    // table prints no items: it reads none.
    const bool json = arguments.Has("json"), csv = arguments.Has("csv");
    RecordFilter listing = filter;
    listing.withItems = json || csv;
    if (!json && !csv)
        listing.columns = {"started_utc",  "outcome", "gauge_id",    "operator", "lot",
                           "package_file", "station", "port_number", "reason"};
    if (json)
        std::printf("{\"source\":%s,\"pending\":%zu,\"runs\":[", JsonText(server ? "server" : "station").c_str(), pending.size());
    else if (csv)
        std::fputs(RECORDS_CsvHeader().c_str(), stdout);
    else
        std::printf("%-24s %-11s %-16s %-12s %-12s %-28s %-16s %-5s %s\n", "STARTED (UTC)", "OUTCOME", "GAUGE", "OPERATOR", "LOT",
                    "PACKAGE", "STATION", "PORT", "REASON");
    std::size_t count = 0;
    for (const RunRecord& run : pending) {
        RunRecord shown = run;
        shown.outcome = "pending";
        shown.reason =
            run.outcome + " (waiting in " + kRecordsJournalFileName + ")" + (run.reason.empty() ? "" : ": " + run.reason);
        if (json)
            std::fputs(((count++ > 0 ? "," : "") + RunJson(true).Text(run)).c_str(), stdout);
        else if (csv)
            std::fputs(RECORDS_CsvRows({shown}).c_str(), stdout);
        else
            PrintTableRows({shown});
        if (!json)
            ++count;
    }
    RunJson listed(false);
    const int result = RECORDSTORE_QueryPages(
        store, listing, kQueryPageRuns,
        [&](const std::vector<RunRecord>& runs) {
            if (json)
                for (const RunRecord& run : runs)
                    std::fputs(((count++ > 0 ? "," : "") + listed.Text(run)).c_str(), stdout);
            else if (csv)
                std::fputs(RECORDS_CsvRows(runs).c_str(), stdout);
            else
                PrintTableRows(runs);
            if (!json)
                count += runs.size();
            return true;
        },
        &why);
    RECORDSTORE_Close(store);
    if (json)
        std::printf("]}\n");
    else if (!csv && pending.empty())
        std::printf("%zu run%s\n", count, count == 1 ? "" : "s");
    else if (!csv)
        std::printf("%zu run%s, %zu of them pending in %s\n", count, count == 1 ? "" : "s", pending.size(),
                    kRecordsJournalFileName);
    std::fflush(stdout);
    if (result != 0)
        return Fail(1, "the records could not be read: " + why);
    return 0;
}

}  // namespace

int RECORDSCMD_Run(const ProgramArguments& arguments, const ProgramSyntax& syntax)
{
    for (const char* runOnly : {"port", "ports", "all-ports", "list", "plain", "machine", "timeout", "allow-partial"})
        if (arguments.Has(runOnly))
            OPTIONS_Refuse(syntax, std::string("--") + runOnly + " is not an option of records");
    if (arguments.positional.size() > 1)
        OPTIONS_Refuse(syntax, "records takes no package, not '" + arguments.positional[1] + "'");
    for (const char* notWithReport : {"json", "limit"})
        if (arguments.Has("report") && arguments.Has(notWithReport))
            OPTIONS_Refuse(syntax,
                           std::string("--report is a summary of the whole span; --") + notWithReport + " is for a listing");
    if (arguments.Has("json") && arguments.Has("csv"))
        OPTIONS_Refuse(syntax, "--json and --csv exclude each other");
    std::string before;
    if (arguments.Has("prune") != arguments.Has("older-than"))
        OPTIONS_Refuse(syntax, "--prune and --older-than AGE go together");
    if (arguments.Has("prune") && !RECORDS_ParseTime(arguments.Value("older-than"), false, &before))
        OPTIONS_Refuse(syntax, "--older-than takes an age (30d, 12h) or a date, not '" + arguments.Value("older-than") + "'");
    if (arguments.Has("prune"))
        for (const char* queryOnly : {"since", "until", "outcome", "package", "gauge-id", "operator", "lot", "station", "code",
                                      "limit", "json", "csv", "server", "sync", "report"})
            if (arguments.Has(queryOnly))
                OPTIONS_Refuse(syntax, std::string("--prune removes by age alone; --") + queryOnly + " is for a query");
    if (arguments.Has("sync"))
        for (const char* queryOnly : {"since", "until", "outcome", "package", "gauge-id", "operator", "lot", "station", "code",
                                      "limit", "json", "csv", "server", "report"})
            if (arguments.Has(queryOnly))
                OPTIONS_Refuse(syntax, std::string("--sync forwards every record; --") + queryOnly + " is for a query");
    // Every refusal comes before the event loop starts, which must be closed before the program ends.
    const RecordFilter filter =
        arguments.Has("sync") || arguments.Has("prune") ? RecordFilter {} : ParseFilter(arguments, syntax);
    char program[] = "tarvik-updater-cli";
    char* argv[] = {program, nullptr};
    InitEventLoop(1, argv);
    int result = 2;
    // A query only reads: a data folder that cannot be written (an archive's copy, a read-only
    // mount) is still read.
    const bool writes = arguments.Has("sync") || arguments.Has("prune");
    if (InitLocalAppDataPath() != 0 || (writes && CheckAppDataFolderExists() != kFolderUsable))
        result = Fail(1, "the data folder is not usable");
    else if (arguments.Has("sync"))
        result = Sync(GetLocalAppDataPath());
    else if (arguments.Has("prune"))
        result = Prune(GetLocalAppDataPath(), before);
    else
        result = Query(arguments, filter, GetLocalAppDataPath());
    CloseEventLoop();
    return result;
}
