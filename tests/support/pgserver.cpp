/*
 * Runs PostgreSQL's initdb and pg_ctl as child processes on a private cluster. The constructor
 * makes the folder, then the cluster; Start does nothing unless that worked, and Stop acts only on
 * a server that Start brought up. The destructor stops the server before its folder is removed.
 */
#include "tests/support/pgserver.h"

#include "platform/database.h"

#include <filesystem>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kServerUser = "postgres";  // who runs the server when the test is root

bool Root()
{
    return ::geteuid() == 0;
}

}  // namespace

std::string PgServer::Programs()
{
    std::string best;
    int bestVersion = -1;
    std::error_code error;
    // With an error code given, a missing folder yields no entries instead of throwing, and the
    // result stays empty.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string name = entry.path().filename().string();
        const std::string bin = entry.path().string() + "/bin";
        // The digits check comes before stoi, which throws on other text. Versions compare as
        // numbers, so 15 beats 9.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
            !std::filesystem::exists(bin + "/initdb") || std::stoi(name) <= bestVersion)
            continue;
        bestVersion = std::stoi(name);
        best = bin;
    }
    return best;
}

PgServer::PgServer(Durability durability, int maxConnections) : mDurability(durability), mMaxConnections(maxConnections)
{
    // mkdtemp writes the real name over the X's in place.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-pg-XXXXXX").string();
    if (Programs().empty() || !::mkdtemp(pattern.data()))
        return;
    mFolder = pattern;
    if (Root()) {
        const struct passwd* user = ::getpwnam(kServerUser);
        // mkdtemp's folder is open to its owner alone, so the server's user must own it before
        // initdb runs.
        if (!user || ::chown(mFolder.c_str(), user->pw_uid, user->pw_gid) != 0)
            return;
    }
    mbMade = Run("initdb", {"-D", mFolder + "/data", "-U", "tarvik", "--auth=trust", "-E", "UTF8", "--no-locale", "--no-sync"});
}

PgServer::~PgServer()
{
    Stop();
    if (!mFolder.empty())
        std::filesystem::remove_all(mFolder);
}

bool PgServer::Run(const std::string& program, const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command;
    if (Root())
        command = {"/usr/sbin/runuser", "-u", kServerUser, "--"};
    command.push_back(Programs() + "/" + program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t child = ::fork();
    if (child == 0) {
        // The pointers refer to the strings in command, which must stay unchanged until execv.
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The server's chatter goes to its log file, not into the test's output.
        if (std::FILE* quiet = std::freopen("/dev/null", "w", stdout))
            (void)quiet;
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed fork, a death by signal and the 127 of a failed execv all count as false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PgServer::Start()
{
    if (!mbMade || mbRunning)
        return mbRunning;
    // With -w, pg_ctl waits until the server is ready, so a connection can follow at once.
    mbRunning = Run("pg_ctl", {"-D", mFolder + "/data", "-l", mFolder + "/server.log", "-w", "-o",
                               "-c listen_addresses='' -k " + mFolder + " -c max_connections=" + std::to_string(mMaxConnections) +
                                   (mDurability == Durability::NoFsync ? " -c fsync=off" : ""),
                               "start"});
    return mbRunning;
}

void PgServer::Stop()
{
    // Fast mode disconnects clients instead of waiting for them, so a handle still open does not
    // hold up the stop.
    if (mbRunning)
        Run("pg_ctl", {"-D", mFolder + "/data", "-m", "fast", "-w", "stop"});
    mbRunning = false;
}

std::string PgServer::Connection(const std::string& dbname) const
{
    // A host that begins with a slash is a socket folder; the port then only picks the socket
    // file's name in it.
    return "host=" + mFolder + " port=5432 dbname=" + dbname + " user=tarvik connect_timeout=3";
}

bool PgServer::MakeDatabase(const std::string& dbname)
{
    std::string why;
    // CREATE DATABASE needs a session in an existing database: the default, postgres, which initdb
    // makes.
    const int handle = DATABASE_Open(DbKind::PostgreSQL, Connection(), 3000, &why);
    if (handle < 0)
        return false;
    // The name goes in unquoted, so it must be a plain lower-case identifier to match what
    // Connection asks for.
    const bool made = DATABASE_Exec(handle, "CREATE DATABASE " + dbname) == 0;
    DATABASE_Close(handle);
    return made;
}
