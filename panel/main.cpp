#include "app/startup.h"
#include "panel/windowstartup.h"
#include "platform/events.h"
#include "platform/options.h"

#include <string>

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
    // Qt's own options go to Qt; the rest are the program's (none but --help and --version, which
    // are answered without a window), and anything else is refused with exit 2.
    SplitArguments split = OPTIONS_SplitQtArguments(argc, argv);
    OPTIONS_Parse(split.OwnCount(), split.own.data(), kSyntax, APP_VERSION_NUMBER, EVENTLOOP_RuntimeVersion());
    if (split.OwnCount() > 1)
        OPTIONS_Refuse(kSyntax, std::string("takes no arguments, not '") + split.own[1] + "'");
    return TarvikMain(split.QtCount(), split.qt.data());
}
