#include "tests/support/runner.h"

#include "platform/utility.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

Runner::Runner(std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> environment,
               std::string program, std::string workingFolder)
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
        ::close(ends[0]);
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

int Runner::Wait(double timeoutSeconds, std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps)
{
    if (mPid <= 0)
        return mExitCode;
    double deadline = Timer() + timeoutSeconds;
    int status = 0;
    rusage usage {};
    while (::wait4(mPid, &status, WNOHANG, &usage) == 0) {
        for (auto& step : steps)
            if (step.first && step.first()) {
                step.second();
                step.first = nullptr;
            }
        if (Timer() > deadline) {
            ::kill(mPid, SIGKILL);
            ::wait4(mPid, &status, 0, &usage);
            ADD_FAILURE() << "the program did not end in time";
            break;
        }
        Delay(0.02);
    }
    mPid = -1;
    mReader.join();
    mPeakKilobytes = usage.ru_maxrss;
    mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return mExitCode;
}
