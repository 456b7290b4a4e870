// Several gauges at once: one tarvik-updater-cli process per port, each running its own update in
// machine-readable output; this process shows them side by side (a table that updates in place on
// a terminal, plain lines otherwise), forwards Ctrl-C to them and prints a summary.
// options go to every runner as given. 0 only when every gauge was updated.
#pragma once

#include <string>
#include <vector>

int MULTIRUN_Run(const char* program, const std::vector<int>& ports, const std::string& package,
                 const std::vector<std::string>& options, bool terminal);
