// A run of the runner beside others: a data home, a simulated gauge on a port of its own and the
// runner, so that tests whose cases each wait in real time run them side by side
// (Runner::WaitAll).
#pragma once

#include "sim/gaugesim.h"
#include "tests/support/runner.h"

#include <string>
#include <vector>

// How long after a run's start is logged its gauge is switched on: the start is logged just before
// the firmware procedure reopens the port.
constexpr double kSwitchOnAfterSeconds = 0.1;

// Switches the gauge on, its bootloader saying its start line again until the update command
// comes, as a real one does while its window is open: a line said while the port is being reopened
// is lost with the port's old buffer, as with a real gauge, and a later one is heard (a loaded
// machine can take long to reopen it).
void SwitchOnSayingItsStartLine(GaugeSim& gauge);

class SeparateRun {
public:
    // The runner started at once with --port PORT and the arguments, in TestDataHome()/name.
    SeparateRun(const std::string& name, int port, std::vector<std::string> arguments, GaugeBehaviour behaviour = {});

    // The log of this run's data folder.
    std::string Log() const;
    // Steps of Runner::Wait: kSwitchOnAfterSeconds after the run begins to wait for the gauge, the
    // gauge is switched on (SwitchOnSayingItsStartLine).
    Runner::Steps SwitchOnWhenItWaits();

    const std::string home;
    GaugeSim gauge;
    Runner runner;

private:
    double mdWaitingSince = 0;
};
