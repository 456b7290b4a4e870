// A program of the tool (tarvik-updater-cli unless told otherwise) as a child process, its stdout
// and stderr collected as they come, with environment variables of its own when given. Whatever
// JSON the runner or tarvik-pkg prints with --json is held, once the program has ended, to the
// schema shipped for it (by a real validator): an object or a field it does not describe fails
// the test.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

class Runner {
public:
    explicit Runner(std::vector<std::string> arguments, std::vector<std::pair<std::string, std::string>> environment = {},
                    std::string program = TARVIK_CLI_PATH, std::string workingFolder = {});
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    std::string Output();
    void Interrupt();
    void Signal(int signalNumber);
    // Whether the child has the file at path open now (a program waiting for a file's lock holds it
    // open while it waits).
    bool HasOpen(const std::string& path) const;
    // A condition and what to do, once, when it first holds.
    using Steps = std::vector<std::pair<std::function<bool()>, std::function<void()>>>;
    // Waits for the end, doing each step of steps once its condition holds; a child still running
    // after timeoutSeconds is killed (a test failure). The exit code, -1 after a signal.
    int Wait(double timeoutSeconds = 90, Steps steps = {});
    // Several programs waited for side by side, each with steps of its own: their exit codes, in
    // the order given.
    static std::vector<int> WaitAll(std::vector<std::pair<Runner*, Steps>> runs, double timeoutSeconds = 90);
    // The child's peak memory (resident set), known after Wait.
    long PeakKilobytes() const { return mPeakKilobytes; }

private:
    // Does the steps whose condition holds and looks whether the child has ended; true once it has
    // (killed when deadline, on Timer(), has passed).
    bool Ended(Steps& steps, double deadline);
    std::string mSchema;  // the schema file its JSON must match; empty: none
    std::string mProgram;
    pid_t mPid = -1;
    int mExitCode = -1;
    long mPeakKilobytes = 0;
    std::thread mReader;
    std::mutex mMutex;
    std::string mOutput;
};
