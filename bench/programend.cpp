// How long the runner takes to end once its run has, its records written before it goes: from
// "All Updates Completed" on its output to its exit, and, with another program holding the records
// file for a moment as the run ends, from that hold's release to the exit (median and worst of a
// few runs of a one-block firmware into the simulated gauge on a pseudo-terminal, each the first
// run of its data folder).
#include "bench/benchenv.h"
#include "package/firmwareimage.h"
#include "package/packagebuilder.h"
#include "platform/database.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "records/recordserver.h"
#include "sim/gaugesim.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 20;
constexpr int kPort = 7;
constexpr double kRunBoundSeconds = 30;
constexpr double kHoldSeconds = 0.1;

// One run in its own data folder: the seconds from its last line (or, holding the records file
// as it ends, from the hold's release) to the runner's exit, or a negative number.
double EndSeconds(const std::string& package, const std::string& home, bool hold)
{
    std::filesystem::create_directories(home + "/Tarvik");
    GaugeSim gauge(kPort, home);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        const int quiet = ::open("/dev/null", O_WRONLY);  // what it says of the held records
        ::dup2(quiet, STDERR_FILENO);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        ::execl(TARVIK_CLI_PATH, TARVIK_CLI_PATH, "--port", std::to_string(kPort).c_str(), package.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(ends[1]);
    std::string said, why;
    double from = -1;
    bool switchedOn = false;
    int holder = 0;
    char buffer[4096];
    for (const double deadline = Timer() + kRunBoundSeconds; Timer() < deadline;) {
        pollfd output {ends[0], POLLIN, 0};
        if (::poll(&output, 1, 1) > 0) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got <= 0)
                break;  // the runner has gone
            said.append(buffer, static_cast<std::size_t>(got));
        }
        if (!switchedOn && said.find("Switch the gauge on now") != std::string::npos) {
            // The run's records are held from here until a moment after the run's last line.
            if (hold) {
                holder = DATABASE_Open(DbKind::SQLite, home + "/Tarvik/" + kRecordsFileName, 100, &why);
                if (holder <= 0 || DATABASE_Exec(holder, "BEGIN EXCLUSIVE", {}, nullptr, &why) != 0)
                    break;
            }
            gauge.RepeatStartLine(50);
            gauge.SwitchOn();
            switchedOn = true;
        }
        if (from < 0 && said.find("All Updates Completed") != std::string::npos)
            from = Timer() + (hold ? kHoldSeconds : 0);
        if (holder > 0 && from >= 0 && Timer() >= from) {
            DATABASE_Exec(holder, "ROLLBACK", {}, nullptr, &why);
            DATABASE_Close(holder);
            holder = 0;
            from = Timer();
        }
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const double ended = Timer();
    if (holder > 0)
        DATABASE_Close(holder);
    if (from < 0 || ended < from || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("a run did not pass (%s):\n%s\n", why.c_str(), said.c_str());
        return -1;
    }
    return ended - from;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string folder = BENCH_SetUp(argc, argv, false);
    const std::string package = folder + "/End.zip";
    const std::vector<uint8_t> image = PACKAGE_FirmwareImage(kFirmwareBlockBytes, 300);
    if (PACKAGE_WriteZip(package, {{UPDATE_ITEM_FIRMWARE, "v1", PACKAGE_HexFromImage(image, kFirmwareStartAddress), {}}}) != 0)
        return 1;
    for (const bool hold : {false, true}) {
        std::vector<double> seconds;
        for (int run = 0; run < kRuns; ++run) {
            const std::string home = folder + (hold ? "/held-" : "/run-") + std::to_string(run);
            seconds.push_back(EndSeconds(package, home, hold));
            if (seconds.back() < 0)
                return 1;
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("tarvik-updater-cli %s to its exit: %.1f ms (median of %d), %.1f ms at worst\n",
                    hold ? "from the release of the records file, held as its run ended," : "from its run's last line",
                    seconds[seconds.size() / 2] * 1000, kRuns, seconds.back() * 1000);
    }
    return 0;
}
