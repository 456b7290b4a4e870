#include "app/startup.h"
#include "panel/windowstartup.h"
#include "platform/events.h"
#include "platform/options.h"

#include <cstring>

namespace {

const ProgramSyntax kSyntax = {
    "tarvik-updater",
    "[Qt options]",
    "The updater's window: load an update package, open the gauge's COM port, press Start Update\n"
    "and switch the gauge on. tarvik-updater-cli runs the same update without a window.",
    "",
    {},
    {},
};

}  // namespace

int main(int argc, char* argv[])
{
    // --help and --version are answered without a window; every other argument is Qt's.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--version") == 0)
            OPTIONS_Parse(argc, argv, kSyntax, APP_VERSION_NUMBER, EVENTLOOP_RuntimeVersion());
    return TarvikMain(argc, argv);
}
