// tarvik-station: the station window for a production line.
#include "app/startup.h"
#include "platform/events.h"
#include "platform/options.h"
#include "station/stationwindow.h"

#include <QApplication>
#include <QDir>

#include <csignal>

namespace {

const ProgramSyntax kSyntax = {
    "tarvik-station",
    "[--package PACKAGE.zip] [--production] [Qt options]",
    "The station window for a production line: a slot for every gauge's port (USB-serial adapters\n"
    "and the data folder's ports/COMn), one update package for all, each gauge updated by a\n"
    "tarvik-updater-cli of its own, production mode, and the shift's yield from this station's\n"
    "records.",
    "",
    {{"package", "PACKAGE.zip", "load this package at start"}, {"production", "", "start in production mode"}},
    {},
};

StationWindow* gWindow = nullptr;

// SIGTERM, SIGINT or SIGHUP: every runner ends its run (recorded as ended by that signal), then
// the station, whatever dialog is open, without asking.
void OnTermination()
{
    if (gWindow)
        gWindow->EndForTermination(EVENTLOOP_LastTerminationSignal());
}

}  // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    // Qt's own options go to Qt; every other word is the station's, and anything it does not
    // know is refused with exit 2.
    SplitArguments split = OPTIONS_SplitQtArguments(argc, argv);
    const ProgramArguments arguments = OPTIONS_Parse(split.OwnCount(), split.own.data(), kSyntax, APP_VERSION_NUMBER, nullptr);
    if (!arguments.positional.empty())
        OPTIONS_Refuse(kSyntax, "takes no arguments but its options, not '" + arguments.positional[0] + "'");
    int qtCount = split.QtCount();
    QApplication application(qtCount, split.qt.data());
    EVENTLOOP_AttachToApplication();
    SetTerminationHandler(OnTermination);
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    StationWindow window(QCoreApplication::applicationDirPath() + "/tarvik-updater-cli", GetLocalAppDataPath());
    if (arguments.Has("package"))
        window.LoadPackage(QString::fromStdString(arguments.Value("package")));
    if (arguments.Has("production"))
        window.SetProduction(true);
    window.ShowOnScreen();
    gWindow = &window;
    const int code = QApplication::exec();
    gWindow = nullptr;
    return code;
}
