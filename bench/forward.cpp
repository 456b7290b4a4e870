// The forward of a station's backlog to a records server over a slow link: 2,000 pending runs
// sent to a PostgreSQL server of the bench's own, reached through a proxy that holds every chunk
// 10 ms each way (a 20 ms round trip, as across a site's network). Goal: under 5 s.
#include "bench/benchenv.h"
#include "platform/database.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "tests/support/pgserver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kPendingRuns = 2000;
constexpr auto kOneWay = std::chrono::milliseconds(10);

int UnixSocket(const std::string& path, bool listen)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const auto* where = reinterpret_cast<const sockaddr*>(&address);
    if (fd < 0 ||
        (listen ? ::bind(fd, where, sizeof address) != 0 || ::listen(fd, 16) != 0 : ::connect(fd, where, sizeof address) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Passes what comes from one end to the other, each chunk held kOneWay.
void Pump(int from, int to)
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        std::this_thread::sleep_for(kOneWay);
        if (::write(to, buffer.data(), static_cast<std::size_t>(got)) != got)
            break;
    }
    ::shutdown(to, SHUT_WR);
}

// A proxy on listenPath for the server's socket at serverPath.
void Proxy(int listening, std::string serverPath)
{
    for (;;) {
        const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = UnixSocket(serverPath, false);
        if (server < 0) {
            ::close(client);
            continue;
        }
        std::thread(Pump, client, server).detach();
        std::thread(Pump, server, client).detach();
    }
}

std::vector<RunRecord> Pending()
{
    std::vector<RunRecord> runs;
    for (int run = 0; run < kPendingRuns; ++run)
        runs.push_back(BENCH_Run("pending-" + std::to_string(run), "bench-1", RECORDS_Utc(1767225600 + 60 * run)));
    return runs;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, true);
    if (PgServer::Programs().empty()) {
        std::printf("PostgreSQL's server is not installed (Debian package postgresql): nothing measured\n");
        return 0;
    }
    PgServer server;
    if (!server.Made() || !server.Start() || !server.MakeDatabase("forward")) {
        std::printf("the bench's PostgreSQL server did not start\n");
        return 1;
    }
    // The server's socket folder, from its connection string "host=FOLDER port=5432 ...".
    const std::string direct = server.Connection("forward");
    const std::string socketFolder = direct.substr(5, direct.find(' ') - 5);
    const std::string proxyFolder = folder + "/link";
    std::filesystem::create_directories(proxyFolder);
    const int listening = UnixSocket(proxyFolder + "/.s.PGSQL.5432", true);
    if (listening < 0) {
        std::printf("the proxy did not start\n");
        return 1;
    }
    std::thread(Proxy, listening, socketFolder + "/.s.PGSQL.5432").detach();
    const std::string slow = "host=" + proxyFolder + " port=5432 dbname=forward user=tarvik";

    const std::string station = folder + "/station";
    std::filesystem::create_directories(station);
    std::string why;
    const int local = RECORDSERVER_OpenStation(station, &why);
    if (local < 0 || RECORDSTORE_WriteRuns(local, Pending(), &why) != 0) {
        std::printf("the station's records could not be made: %s\n", why.c_str());
        return 1;
    }
    RECORDSTORE_Close(local);
    const int made = RECORDSERVER_OpenServer(slow, &why);  // the schema made beforehand, as a server has it
    if (made < 0) {
        std::printf("the server did not answer through the link: %s\n", why.c_str());
        return 1;
    }
    const double pingStart = Timer();
    DATABASE_Exec(made, "SELECT 1");
    const double roundTrip = Timer() - pingStart;
    RECORDSTORE_Close(made);

    const double start = Timer();
    const SyncOutcome outcome = RECORDSERVER_Sync(station, slow);
    const double seconds = Timer() - start;
    std::printf("forwarded %d of %d pending runs (3 items each) in %.2f s over a link of %.0f ms a round trip "
                "(goal: under 5 s)%s%s\n",
                outcome.forwarded, kPendingRuns, seconds, roundTrip * 1000, outcome.error.empty() ? "" : "; ",
                outcome.error.c_str());
    server.Stop();
    return outcome.forwarded == kPendingRuns ? 0 : 1;
}
