// A fleet of stations on one records server: a PostgreSQL server of the bench's own, and N
// stations (processes, each with its own data folder and four slots finishing runs back to back)
// that record every run in their station's file and forward it to the server at once, as a
// runner does at a run's end. Runs recorded per second at N = 1, 10 and 100, each run on the
// server exactly once, against the same server's ceiling: the same rows inserted by N
// connections held open, one run a transaction.
#include "bench/benchenv.h"
#include "platform/database.h"
#include "platform/events.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "tests/support/pgserver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kSlots = 4;
constexpr int kRunsASlot = 50;
constexpr int kFleets[] = {1, 10, 100};

// A run of a slot, finished now: a tenth of them failed.
RunRecord Run(const std::string& station, int slot, int run)
{
    RunRecord record = BENCH_Run(station + "-" + std::to_string(slot) + "-" + std::to_string(run), station, RECORDS_UtcNow());
    record.portNumber = slot + 1;
    record.packageBytes = 612345;
    record.gaugeId = "SN-" + record.runId;
    record.outcome = run % 10 == 0 ? kOutcomeFailed : kOutcomePassed;
    record.reason = run % 10 == 0 ? "the gauge refused a block four times" : "";
    record.code = run % 10 == 0 ? "block-refused" : "";
    record.firmwareBlocks = 512;
    return record;
}

// A station: its slots each finish their runs, every one written to the station's file and then
// forwarded (a forward that finds another slot's under way leaves its run to that one or the
// next); at the end what is still pending is forwarded. Prints "forwarded F pending P failed X".
int Station(const std::string& folder, const std::string& connection, const std::string& name)
{
    std::filesystem::create_directories(folder);
    std::atomic<int> forwarded {0}, failed {0};
    std::vector<std::thread> slots;
    for (int slot = 0; slot < kSlots; ++slot)
        slots.emplace_back([&, slot] {
            std::string why;
            const int local = RECORDSERVER_OpenStation(folder, &why);
            if (local < 0) {
                failed += kRunsASlot;
                return;
            }
            for (int run = 0; run < kRunsASlot; ++run) {
                if (RECORDSTORE_Write(local, Run(name, slot, run), &why) != 0) {
                    ++failed;
                    continue;
                }
                forwarded += RECORDSERVER_Sync(folder, connection).forwarded;
            }
            RECORDSTORE_Close(local);
        });
    for (std::thread& slot : slots)
        slot.join();
    SyncOutcome last;
    do
        forwarded += (last = RECORDSERVER_Sync(folder, connection)).forwarded;
    while (last.forwarded > 0 && last.pending > 0);
    std::printf("forwarded %d pending %d failed %d %s\n", forwarded.load(), last.pending, failed.load(), last.error.c_str());
    return last.pending == 0 && failed == 0 ? 0 : 1;
}

long long Count(int server, const std::string& sql)
{
    std::vector<DbRow> rows;
    return DATABASE_Exec(server, sql, {}, &rows) == 0 && !rows.empty() ? DbInteger(rows.front(), 0) : -1;
}

struct Figures {
    double seconds = 0;
    long long runs = 0;      // on the server afterwards
    long long distinct = 0;  // of them, by run id
    int stationsFailed = 0;
};

// N stations at once, each a process of this program; wall time until the last has ended.
Figures Fleet(const std::string& program, const std::string& folder, const std::string& connection, int stations, int server)
{
    DATABASE_Exec(server, "TRUNCATE runs CASCADE");
    std::vector<pid_t> children;
    const double start = Timer();
    for (int station = 0; station < stations; ++station) {
        const std::string name = "fleet" + std::to_string(stations) + "-station" + std::to_string(station);
        const std::string data = folder + "/fleet" + std::to_string(stations) + "/" + name;
        std::vector<std::string> words = {program, "--station", data, connection, name};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (data + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::filesystem::create_directories(std::filesystem::path(data).parent_path());
        pid_t child = -1;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
            children.push_back(child);
        posix_spawn_file_actions_destroy(&actions);
    }
    Figures figures;
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        figures.stationsFailed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    figures.stationsFailed += stations - static_cast<int>(children.size());
    figures.seconds = Timer() - start;
    figures.runs = Count(server, "SELECT COUNT(*) FROM runs");
    figures.distinct = Count(server, "SELECT COUNT(DISTINCT run_id) FROM runs");
    return figures;
}

// The ceiling: the same rows from N connections held open, a run (with its items) a transaction.
double Ceiling(const std::string& connection, int stations, int server)
{
    DATABASE_Exec(server, "TRUNCATE runs CASCADE");
    std::atomic<int> failed {0};
    std::vector<std::thread> writers;
    const double start = Timer();
    for (int station = 0; station < stations; ++station)
        writers.emplace_back([&, station] {
            std::string why;
            const int store = RECORDSERVER_OpenServer(connection, &why);
            if (store < 0) {
                ++failed;
                return;
            }
            const std::string name = "ceiling" + std::to_string(stations) + "-station" + std::to_string(station);
            for (int slot = 0; slot < kSlots; ++slot)
                for (int run = 0; run < kRunsASlot; ++run)
                    failed += RECORDSTORE_AddRuns(store, {Run(name, slot, run)}, &why) == 0 ? 0 : 1;
            RECORDSTORE_Close(store);
        });
    for (std::thread& writer : writers)
        writer.join();
    const double seconds = Timer() - start;
    return failed == 0 && Count(server, "SELECT COUNT(*) FROM runs") == 1LL * stations * kSlots * kRunsASlot ? seconds : -1;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::string(argv[1]) == "--station") {
        InitEventLoop(1, argv);
        const int result = Station(argv[2], argv[3], argv[4]);
        CloseEventLoop();
        return result;
    }
    const std::string folder = BENCH_SetUp(argc, argv, true);
    if (PgServer::Programs().empty()) {
        std::printf("PostgreSQL's server is not installed (Debian package postgresql): nothing measured\n");
        return 0;
    }
    // As a factory's server runs: every commit on disk, and room for every station's forward.
    PgServer server(PgServer::Durability::Fsync, 250);
    if (!server.Made() || !server.Start() || !server.MakeDatabase("fleet")) {
        std::printf("the bench's PostgreSQL server did not start\n");
        return 1;
    }
    const std::string connection = server.Connection("fleet");
    std::string why;
    const int admin = RECORDSERVER_OpenServer(connection, &why);  // makes the schema
    if (admin < 0) {
        std::printf("the server did not answer: %s\n", why.c_str());
        return 1;
    }
    const std::string program = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("%d slots a station, %d runs a slot (3 items each), every run forwarded as it ends; %u cores\n", kSlots,
                kRunsASlot, std::thread::hardware_concurrency());
    bool exact = true;
    for (int stations : kFleets) {
        const Figures fleet = Fleet(program, folder, connection, stations, admin);
        const double ceiling = Ceiling(connection, stations, admin);
        const long long made = 1LL * stations * kSlots * kRunsASlot;
        exact = exact && fleet.runs == made && fleet.distinct == made && fleet.stationsFailed == 0;
        std::printf("%3d station%s: %6lld runs recorded in %6.2f s, %7.0f runs/s (each once: %s; stations failed: %d) | "
                    "ceiling, %d connection%s inserting the same rows: %7.0f runs/s | %.0f %% of it\n",
                    stations, stations == 1 ? " " : "s", fleet.runs, fleet.seconds, fleet.runs / fleet.seconds,
                    fleet.runs == made && fleet.distinct == made ? "yes" : "NO", fleet.stationsFailed, stations,
                    stations == 1 ? "" : "s", ceiling > 0 ? made / ceiling : 0.0,
                    ceiling > 0 ? 100.0 * (fleet.runs / fleet.seconds) / (made / ceiling) : 0.0);
    }
    RECORDSTORE_Close(admin);
    server.Stop();
    CloseEventLoop();
    return exact ? 0 : 1;
}
