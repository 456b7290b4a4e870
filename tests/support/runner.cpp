#include "tests/support/runner.h"

#include "platform/utility.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One validator for the whole test program (validate_json.py --serve), started at the first check:
// python and its schemas are loaded once, not for every program that printed JSON.
class Validator {
public:
    // The errors of the JSON values in the file against the shipped schema named, one a line, and
    // the validator's exit code for them (0: every value matches, 2: there is none); -1 when the
    // validator could not be asked.
    int Check(const std::string& schema, const std::string& file, std::string* errors)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // One that has ended (its answers' end hung up, or something unasked waiting there) is let
        // go before it is written to, and a new one started.
        pollfd answers {mAnswers ? ::fileno(mAnswers) : -1, POLLIN, 0};
        if (mAnswers && ::poll(&answers, 1, 0) != 0)
            Stop();
        if (!mAnswers && !Start())
            return -1;
        const std::string request = schema + "\t" + file + "\n";
        if (::write(mRequests, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            Stop();
            return -1;
        }
        char line[4096];
        while (std::fgets(line, sizeof line, mAnswers)) {
            int code = 0;
            if (std::sscanf(line, "exit %d", &code) == 1)
                return code;
            *errors += line;
        }
        Stop();  // it ended before it answered: what it said is in errors
        return -1;
    }

private:
    void Stop()
    {
        std::fclose(mAnswers);
        ::close(mRequests);
        mAnswers = nullptr;
        mRequests = -1;
    }

    bool Start()
    {
        int requests[2], answers[2];
        if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
            return false;
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(requests[0], STDIN_FILENO);
            ::dup2(answers[1], STDOUT_FILENO);
            ::dup2(answers[1], STDERR_FILENO);
            // It outlives the gauges and files of the test: it holds none of them open.
            ::close_range(3, ~0U, 0);
            ::execl(TARVIK_JSON_VALIDATOR, TARVIK_JSON_VALIDATOR, "--serve", TARVIK_SCHEMA_FOLDER, nullptr);
            std::_Exit(127);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        if (child < 0)
            return false;
        mRequests = requests[1];
        mAnswers = ::fdopen(answers[0], "r");
        return mAnswers != nullptr;
    }

    std::mutex mMutex;
    int mRequests = -1;
    std::FILE* mAnswers = nullptr;
};

// The errors of the JSON values in output (each line that starts with "{") against the shipped
// schema file named (runner-events.schema.json, ...), one a line; empty when every value matches or
// there is none.
std::string JsonSchemaErrors(const std::string& schema, const std::string& output)
{
    static Validator sValidator;
    static std::atomic<int> sChecks = 0;
    const std::string file = TestDataHome() + "/json-" + std::to_string(::getpid()) + "-" + std::to_string(++sChecks) + ".out";
    WriteWholeFile(file, output);
    std::string errors;
    const int code = sValidator.Check(schema, file, &errors);
    std::remove(file.c_str());
    return code == 0 || code == 2 ? "" : "exit " + std::to_string(code) + ":\n" + errors;
}

// Which schema a program's output must match, by its arguments.
std::string SchemaOf(const std::vector<std::string>& arguments, const std::string& program)
{
    const auto has = [&](const char* argument) {
        return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
    };
    if (!has("--json"))
        return "";
    if (program == TARVIK_PKG_PATH)
        return "pkg.schema.json";
    if (program != TARVIK_CLI_PATH && program != TARVIK_SHIPPED_CLI_PATH)
        return "";
    return has("records") ? "records.schema.json" : has("--list-ports") ? "ports.schema.json" : "runner-events.schema.json";
}

}  // namespace

Runner::Runner(std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> environment,
               std::string program, std::string workingFolder)
    : mSchema(SchemaOf(arguments, program)), mProgram(program)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    mPid = ::fork();
    if (mPid == 0) {
        // A session of its own, without a terminal: nothing the child asks of one waits on the test's.
        ::setsid();
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        // Nothing the test holds open (a lock, a database) is the child's.
        ::close_range(3, ~0U, 0);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
            std::_Exit(126);
        std::vector<char*> argv = {program.data()};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        std::_Exit(127);
    }
    ::close(ends[1]);
    mReader = std::thread([this, fd = ends[0]] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mOutput.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
    });
}

Runner::~Runner()
{
    Wait();
}

std::string Runner::Output()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mOutput;
}

void Runner::Interrupt()
{
    ::kill(mPid, SIGINT);
}

void Runner::Signal(int signalNumber)
{
    ::kill(mPid, signalNumber);
}

bool Runner::HasOpen(const std::string& path) const
{
    std::error_code error;
    const std::string process = "/proc/" + std::to_string(mPid);
    // Between fork and exec the child is still the test.
    if (std::filesystem::read_symlink(process + "/exe", error) != std::filesystem::weakly_canonical(mProgram, error))
        return false;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", error))
        if (std::filesystem::read_symlink(entry.path(), error) == wanted)
            return true;
    return false;
}

bool Runner::Ended(Steps& steps, double deadline)
{
    if (mPid <= 0)
        return true;
    int status = 0;
    rusage usage {};
    if (::wait4(mPid, &status, WNOHANG, &usage) == 0) {
        for (auto& step : steps)
            if (step.first && step.first()) {
                step.second();
                step.first = nullptr;
            }
        if (Timer() <= deadline)
            return false;
        ::kill(mPid, SIGKILL);
        ::wait4(mPid, &status, 0, &usage);
        ADD_FAILURE() << "the program did not end in time";
    }
    mPid = -1;
    mReader.join();
    mPeakKilobytes = usage.ru_maxrss;
    mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!mSchema.empty()) {
        const std::string errors = JsonSchemaErrors(mSchema, Output());
        EXPECT_EQ(errors, "") << "its JSON against " << mSchema;
        mSchema.clear();
    }
    return true;
}

int Runner::Wait(double timeoutSeconds, Steps steps)
{
    return WaitAll({{this, std::move(steps)}}, timeoutSeconds).front();
}

std::vector<int> Runner::WaitAll(std::vector<std::pair<Runner*, Steps>> runs, double timeoutSeconds)
{
    const double deadline = Timer() + timeoutSeconds;
    for (;;) {
        bool all = true;
        for (auto& [runner, steps] : runs)
            all = runner->Ended(steps, deadline) && all;
        if (all)
            break;
        Delay(0.02);
    }
    std::vector<int> codes;
    for (const auto& run : runs)
        codes.push_back(run.first->mExitCode);
    return codes;
}
