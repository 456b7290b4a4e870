// What every benchmark sets up first: a temporary per-user data folder (its path returned, removed
// at exit), and,
// when asked, the run-time offscreen, so that the event pump runs as in the program.
#pragma once

#include <string>

std::string BENCH_SetUp(int argc, char* argv[], bool withRunTime);

// CPU seconds used so far by the whole process, or by the calling thread alone.
enum class CpuOf { Process, Thread };
double BENCH_CpuSeconds(CpuOf who);
