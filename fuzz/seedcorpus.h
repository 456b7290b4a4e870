// The seed inputs of each fuzz target, made with the package builder and the gauge's frames: a
// sample of what each reader meets when all is well.
#pragma once

#include <string>
#include <vector>

// The targets by name.
extern const char* const kFuzzTargets[9];

std::vector<std::string> FUZZ_SeedInputs(const std::string& target);
