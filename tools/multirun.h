// Several gauges at once: one tarvik-updater-cli process per port, each running its own update;
// this process shows them side by side (a table that updates in place on a terminal, plain lines
// otherwise) and prints a summary, or with JSON passes on every runner's JSON lines whole, each
// tagged with its port by the runner. It forwards Ctrl-C, SIGTERM and SIGHUP to them. options go
// to every runner as given, gaugeIds to the runner of each port. 0 only when every gauge was
// updated.
#pragma once

#include <map>
#include <string>
#include <vector>

enum class MultiOutput { Table, Lines, Json };

// package is what the runners load, shownName what the operator chose.
int MULTIRUN_Run(const char* program, const std::vector<int>& ports, const std::string& package, const std::string& shownName,
                 const std::vector<std::string>& options, const std::map<int, std::string>& gaugeIds, MultiOutput output);
// Whether a termination request reached this process and was passed on to the runners.
bool MULTIRUN_Signalled();
