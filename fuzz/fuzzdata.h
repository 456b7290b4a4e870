// What every fuzz target shares: a data folder of its own, in the temporary folder and removed at
// exit, whose log cannot be written, so that the log does not grow while the fuzzer runs.
#pragma once

#include <string>

// Sets the folder up on the first call; its path (the per-user data home) every time.
const std::string& FUZZ_DataHome();
