/*
 * Starts a simulated gauge and then a runner of its own, joined by the port number and by a data
 * home that is emptied first.
 */
#include "tests/support/separaterun.h"

#include "tests/support/testenv.h"

#include <filesystem>

namespace {

std::string MadeHome(const std::string& name)
{
    const std::string home = TestDataHome() + "/" + name;
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "/Tarvik");
    return home;
}

std::vector<std::string> WithPort(int port, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--port", std::to_string(port)});
    return arguments;
}

}  // namespace

void SwitchOnSayingItsStartLine(GaugeSim& gauge)
{
    gauge.RepeatStartLine(50);
    gauge.SwitchOn();
}

// Members are built in the order the header declares them, home, gauge, runner: the gauge exists
// before the child starts, and the child's end is handled before the gauge goes.
SeparateRun::SeparateRun(const std::string& name, int port, std::vector<std::string> arguments, GaugeBehaviour behaviour)
    : home(MadeHome(name)), gauge(port, home, std::move(behaviour)),
      runner(WithPort(port, std::move(arguments)), {{"XDG_DATA_HOME", home}})
{}

std::string SeparateRun::Log() const
{
    return ReadWholeFile(home + "/Tarvik/logfile.txt");
}

Runner::Steps SeparateRun::SwitchOnWhenItWaits()
{
    // Both lambdas hold this, so the object must outlive the Wait that is given them.
    return {{[this] { return Log().find("STATE::APP_STATE_FIRMWARE") != std::string::npos; },
             [this] { SwitchOnSayingItsStartLine(gauge); }}};
}
