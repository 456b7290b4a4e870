// What every benchmark sets up first: a temporary per-user data folder (its path returned, removed
// at exit), and,
// when asked, the run-time offscreen, so that the event pump runs as in the program.
#pragma once

#include "package/packagebuilder.h"
#include "records/runrecord.h"

#include <functional>
#include <string>
#include <vector>

std::string BENCH_SetUp(int argc, char* argv[], bool withRunTime);

// CPU seconds used so far by the whole process, by the calling thread alone, or by the child
// processes that have ended and been waited for.
enum class CpuOf { Process, Thread, Children };
double BENCH_CpuSeconds(CpuOf who);

// The largest legal package: a 524,288-byte firmware image as Intel HEX, 97 gain records, 15 V-path
// records, a probe configuration file, a 65,535-byte language file.
std::vector<PackageRecord> BENCH_LargestPackage();

// A passed run of a station's runner as the records hold it: the C300 v3.02 package's firmware,
// gain table and language file, each sent.
RunRecord BENCH_Run(const std::string& runId, const std::string& station, const std::string& startedUtc);

// The median of values (not empty), and the median wall seconds of work done runs times in this
// process.
double BENCH_Median(std::vector<double> values);
double BENCH_MedianOf(int runs, const std::function<void()>& work);
// The median wall time in seconds of running the command to its end, runs times, its output to
// /dev/null; negative when it could not run or failed.
double BENCH_MedianRun(const std::vector<std::string>& command, int runs);
// The same for several commands, run in turn (one run of each, then again), so that whatever
// else the machine does weighs on each alike.
std::vector<double> BENCH_MedianRuns(const std::vector<std::vector<std::string>>& commands, int runs);

// Runs child in a process of its own (forked now, before any thread or run-time starts), which
// tells the benchmark through the pipe whose writing end it is given; the reading end goes into
// *told. The child's process id, or -1. The child ends the process itself (std::_Exit).
int BENCH_ForkTelling(const std::function<void(int tell)>& child, int* told);
