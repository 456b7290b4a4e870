#include "tools/multirun.h"

#include "tools/console.h"

#include "platform/utility.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Runner {
    int port = 0;
    pid_t pid = -1;
    int output = -1;  // read end of the runner's stdout and stderr
    std::string pending;
    std::string item = "-";
    std::string status = "starting";
    int progress = 0;
    int progressMax = 0;
    std::string lastText;
    int exitCode = -1;
    bool plain = false;  // print what happens as lines, for a log or a pipe
    bool json = false;   // pass the runner's JSON lines on
};

std::vector<Runner>* gRunners = nullptr;
volatile std::sig_atomic_t gbSignalled = 0;

// Ctrl-C, SIGTERM and SIGHUP (the terminal or session gone) reach every runner as they came, so
// that each aborts its run and records it, instead of dying of a closed pipe half way.
void ForwardInterrupt(int signalNumber)
{
    gbSignalled = 1;
    if (!gRunners)
        return;
    for (const Runner& runner : *gRunners)
        if (runner.pid > 0)
            ::kill(runner.pid, signalNumber);
}

bool Start(Runner& runner, const char* program, const std::string& package, const std::vector<std::string>& options,
           const std::string& gaugeId)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Its own process group: Ctrl-C reaches this process, which passes it on once. A parent
        // that dies leaves no runner without a reader: the runner is told as by a hang-up.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (::getppid() != parent)
            std::_Exit(1);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        std::string port = std::to_string(runner.port);
        std::vector<const char*> arguments = {program, "--port", port.c_str(), runner.json ? "--json" : "--machine"};
        for (const std::string& option : options)
            arguments.push_back(option.c_str());
        if (!gaugeId.empty())
            arguments.insert(arguments.end(), {"--gauge-id", gaugeId.c_str()});
        arguments.push_back(package.c_str());
        arguments.push_back(nullptr);
        ::execv(program, const_cast<char* const*>(arguments.data()));
        std::_Exit(127);
    }
    ::close(pipeEnds[1]);
    // Read only what has come: a runner whose gauge is never switched on must not hold the others.
    ::fcntl(pipeEnds[0], F_SETFL, ::fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    runner.pid = pid;
    runner.output = pipeEnds[0];
    return true;
}

// One line of a runner's machine-readable output.
void Line(const std::string& line, void* context)
{
    Runner& runner = *static_cast<Runner*>(context);
    if (runner.json) {
        // A whole line at a time, so that no runner's line is ever cut into another's; what is no
        // JSON (a complaint on the runner's stderr) goes to stderr, with its port.
        if (!line.empty() && line[0] == '{')
            std::fputs((line + "\n").c_str(), stdout);
        else if (!line.empty() && line.rfind("QStandardPaths", 0) != 0)
            std::fprintf(stderr, "COM%d: %s\n", runner.port, line.c_str());
        std::fflush(stdout);
        return;
    }
    std::string news;
    if (line.rfind("ITEM ", 0) == 0) {
        std::size_t space = line.find(' ', 5);
        std::size_t bar = line.rfind('|');
        if (space != std::string::npos && bar != std::string::npos && bar > space) {
            runner.item = line.substr(5, space - 5) + " " + line.substr(space + 1, bar - space - 1);
            runner.status = line.substr(bar + 1);
            runner.progress = runner.progressMax = 0;
            news = "item " + runner.item + ": " + runner.status;
        }
    } else if (line.rfind("PROGRESS ", 0) == 0) {
        int item = 0;
        std::sscanf(line.c_str(), "PROGRESS %d %d %d", &item, &runner.progress, &runner.progressMax);
    } else if (line.rfind("TEXT ", 0) == 0) {
        runner.lastText = line.substr(5);
        news = runner.lastText;
    } else if (line.rfind("tarvik-updater-cli: ", 0) == 0) {
        // The runner's own complaints; what libraries print on the way is left out.
        runner.lastText = line.substr(20);
        news = runner.lastText;
    }
    if (runner.plain && !news.empty()) {
        std::printf("COM%d: %s\n", runner.port, news.c_str());
        std::fflush(stdout);
    }
}

// The table of runners, drawn again in place.
void Show(const std::vector<Runner>& runners, bool redraw)
{
    std::string out;
    if (redraw)
        out += "\x1b[" + std::to_string(runners.size() + 1) + "F";
    char row[200];
    std::snprintf(row, sizeof row, "\x1b[2K  %-6s %-28s %-12s %s\n", "Port", "Item", "Status", "Progress");
    out += row;
    for (const Runner& runner : runners) {
        std::string port = "COM" + std::to_string(runner.port);
        std::string progress = runner.progressMax > 0
                                   ? ProgressBar(runner.progress, runner.progressMax, 20) + " " +
                                         std::to_string(runner.progress) + "/" + std::to_string(runner.progressMax)
                                   : runner.lastText;
        std::snprintf(row, sizeof row, "\x1b[2K  %-6s %-28.28s %-12.12s %s\n", port.c_str(), runner.item.c_str(),
                      runner.status.c_str(), progress.c_str());
        out += row;
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool MULTIRUN_Signalled()
{
    return gbSignalled != 0;
}

int MULTIRUN_Run(const char* program, const std::vector<int>& ports, const std::string& package, const std::string& shownName,
                 const std::vector<std::string>& options, const std::map<int, std::string>& gaugeIds, MultiOutput output)
{
    const bool terminal = output == MultiOutput::Table;
    std::vector<Runner> runners(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        runners[i].port = ports[i];
        runners[i].plain = output == MultiOutput::Lines;
        runners[i].json = output == MultiOutput::Json;
    }
    gRunners = &runners;
    struct sigaction action {};
    action.sa_handler = ForwardInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);

    for (Runner& runner : runners) {
        const auto gaugeId = gaugeIds.find(runner.port);
        if (!Start(runner, program, package, options, gaugeId == gaugeIds.end() ? "" : gaugeId->second)) {
            std::fprintf(stderr, "tarvik-updater-cli: COM%d: cannot start a runner\n", runner.port);
            runner.exitCode = 2;
        }
    }
    if (output != MultiOutput::Json)
        std::printf("Updating %zu gauges with %s. Switch the gauges on now.\n", runners.size(), PrintableText(shownName).c_str());
    if (terminal)
        Show(runners, false);

    for (;;) {
        std::vector<pollfd> fds;
        for (const Runner& runner : runners)
            if (runner.output >= 0)
                fds.push_back({runner.output, POLLIN, 0});
        if (fds.empty())
            break;
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        for (Runner& runner : runners) {
            if (runner.output < 0)
                continue;
            char buffer[4096];
            ssize_t got = ::read(runner.output, buffer, sizeof buffer);
            if (got > 0) {
                TakeLines(std::string(buffer, static_cast<std::size_t>(got)), runner.pending, Line, &runner);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(runner.output);
                runner.output = -1;
                int status = 0;
                ::waitpid(runner.pid, &status, 0);
                runner.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
                runner.pid = -1;
                runner.status = runner.exitCode == 0 ? "done" : (runner.exitCode == 1 ? "failed" : "not started");
            }
        }
        if (terminal)
            Show(runners, true);
    }
    gRunners = nullptr;

    // As one runner exits: 0 every gauge updated, 2 none could start (the package or every port
    // refused), else 1.
    int failures = 0, notStarted = 0;
    for (const Runner& runner : runners) {
        failures += runner.exitCode == 0 ? 0 : 1;
        notStarted += runner.exitCode == 2 ? 1 : 0;
    }
    const int code = failures == 0 ? 0 : (notStarted == static_cast<int>(runners.size()) ? 2 : 1);
    if (output == MultiOutput::Json)
        return code;  // each runner's summary said it
    failures = 0;
    std::printf("Summary:\n");
    for (const Runner& runner : runners) {
        bool ok = runner.exitCode == 0;
        failures += ok ? 0 : 1;
        std::printf("  COM%d: %s%s%s\n", runner.port, ok ? "OK" : (runner.exitCode == 2 ? "NOT STARTED" : "FAILED"),
                    ok ? "" : " - ", ok ? "" : (runner.item + " " + runner.lastText).c_str());
    }
    std::printf("%zu of %zu gauges updated\n", runners.size() - static_cast<std::size_t>(failures), runners.size());
    return code;
}
