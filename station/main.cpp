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
    // The station's own options; every other argument is Qt's.
    std::vector<char*> own = {argv[0]}, qt = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--production" || word == "--help" || word == "-h" || word == "--version" ||
            word.rfind("--package", 0) == 0) {
            own.push_back(argv[i]);
            if (word == "--package" && i + 1 < argc)
                own.push_back(argv[++i]);
        } else {
            qt.push_back(argv[i]);
        }
    }
    const ProgramArguments arguments =
        OPTIONS_Parse(static_cast<int>(own.size()), own.data(), kSyntax, APP_VERSION_NUMBER, nullptr);
    int qtCount = static_cast<int>(qt.size());
    qt.push_back(nullptr);
    QApplication application(qtCount, qt.data());
    EVENTLOOP_AttachToApplication();
    SetTerminationHandler(OnTermination);
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    StationWindow window(QCoreApplication::applicationDirPath() + "/tarvik-updater-cli", GetLocalAppDataPath());
    if (arguments.Has("package"))
        window.LoadPackage(QString::fromStdString(arguments.Value("package")));
    if (arguments.Has("production"))
        window.SetProduction(true);
    window.resize(1280, 800);
    window.show();
    gWindow = &window;
    const int code = QApplication::exec();
    gWindow = nullptr;
    return code;
}
