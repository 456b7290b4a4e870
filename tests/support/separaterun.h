// A run of the runner beside others: a data home, a simulated gauge on a port of its own and the
// runner, so that tests whose cases each wait in real time run them side by side
// (Runner::WaitAll).
#pragma once

#include "sim/gaugesim.h"
#include "tests/support/runner.h"

#include <string>
#include <vector>

// Switches the gauge on, its bootloader saying its start line again every 50 ms until the update
// command comes, as a real one does while its window is open. A run's start is logged just before
// the firmware procedure reopens the port: a line said while it is being reopened is lost with the
// port's old buffer, as with a real gauge, and the next one is heard (however long a loaded
// machine takes to reopen it). So a gauge is switched on as soon as its run's start is logged.
void SwitchOnSayingItsStartLine(GaugeSim& gauge);

class SeparateRun {
public:
    // The runner started at once with --port PORT and the arguments, in TestDataHome()/name.
    SeparateRun(const std::string& name, int port, std::vector<std::string> arguments, GaugeBehaviour behaviour = {});

    // The log of this run's data folder.
    std::string Log() const;
    // Steps of Runner::Wait: once the run begins to wait for the gauge, the gauge is switched on
    // (SwitchOnSayingItsStartLine).
    Runner::Steps SwitchOnWhenItWaits();

    const std::string home;
    GaugeSim gauge;
    Runner runner;
};
