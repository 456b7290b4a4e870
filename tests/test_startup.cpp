// The real program, in this process, offscreen and on the in-process clock: start-up texts, title, log, data folder, the
// remembered port and closing the window.
#include "app/applogic.h"
#include "app/comport.h"
#include "app/recording.h"
#include "app/startup.h"
#include "package/packagebuilder.h"
#include "panel/windowstartup.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "process/applog.h"
#include "sim/gaugesim.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Session {
    std::string statusBeforeReset;  // the longest text the status box held
    std::string title;
    int comPort = -1;
    AppState state = APP_STATE_ERROR;
    int dimmedLooks = 0;  // looks during start-up that found the window answering, its controls dimmed
};

// Runs the whole program on the in-process clock (a gauge in process, never switched on, keeps
// it); once it rests, looks at the window and closes it.
Session RunProgram()
{
    GaugeSim clock(9, TestDataHome(), {}, GaugeSim::Cable::InProcess);
    Session session;
    char name[] = "tarvik-updater";
    char* argv[] = {name, nullptr};
    InitRunTime(1, argv);
    giExitApp = 0;
    QTimer::singleShot(0, [&session] {
        auto* box = PanelWindow()->findChild<QPlainTextEdit*>("PANEL_STATUS_TEXT");
        QObject::connect(box, &QPlainTextEdit::textChanged, [box, &session] {
            std::string text = box->toPlainText().toStdString();
            if (text.size() > session.statusBeforeReset.size())
                session.statusBeforeReset = text;
        });
    });
    // Through start-up's pause the window answers, every control dimmed until its state is known:
    // a look at every event dispatch, counted once per 50 ms of the clock.
    double lastCounted = -1;
    std::function<void()> look = [&session, &look, &lastCounted] {
        QWidget* window = PanelWindow();
        if (!window || APPLOGIC_GetState() != APP_STATE_NO_FILE || giExitApp ||
            !window->findChild<QWidget*>("PANEL_LOAD_FILE")->isEnabled()) {
            if (window && !window->findChild<QWidget*>("PANEL_LOAD_FILE")->isEnabled() && Timer() - lastCounted >= 0.05) {
                ++session.dimmedLooks;
                lastCounted = Timer();
            }
            QTimer::singleShot(0, look);
            return;
        }
        session.title = window->windowTitle().toStdString();
        session.comPort = window->findChild<QSpinBox*>("PANEL_COM_PORT")->value();
        session.state = APPLOGIC_GetState();
        window->close();
    };
    QTimer::singleShot(0, look);
    EXPECT_EQ(TarvikMain(1, argv), 0);
    return session;
}

}  // namespace

TEST(StartUp, FreshDataFolderStartsAndClosesInOrder)
{
    fs::remove_all(TestDataFolder());
    Session session = RunProgram();
    EXPECT_EQ(session.statusBeforeReset, "StartedInitialising WinDir- Ok\n"
                                         "Initialising FileCompression- Ok\n"
                                         "Initialising FTDIPorts- Ok\n"
                                         "Initialising Local App Data- Ok\n"
                                         "Initialising AppData Folder- Ok\n"
                                         "Initialising App Log- Ok\n"
                                         "Checking .NET Version- Ok\n");
    EXPECT_EQ(session.title, std::string("Tarvik Qn7 Surface Gauge Updater | v") + APP_VERSION_NUMBER + " | Match 2020");
    EXPECT_GE(session.dimmedLooks, 39);  // the window answered a look every 50 ms of the 2-second pause
    EXPECT_EQ(session.state, APP_STATE_NO_FILE);
    EXPECT_TRUE(fs::exists(TestDataFolder() + "/test.tmp"));
    std::vector<std::string> log = LogMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), std::string("App Start. [Tarvik Qn7 Surface Gauge Updater Ver v") + APP_VERSION_NUMBER + "]");
    EXPECT_EQ(log.back(), "App Closed");
    EXPECT_EQ(log.size(), 2u);
}

// The remembered port file as found: a whole number, one with a byte more, one too short, none.
struct RememberedPort {
    const char* name;
    std::string file;
    int shown;
};

class StartUpPort : public ::testing::TestWithParam<RememberedPort> {};

TEST_P(StartUpPort, RememberedPortIsOfferedWhenNoneIsFound)
{
    fs::create_directories(TestDataFolder());
    WriteWholeFile(TestDataFolder() + "/comportnum.dat", GetParam().file);
    giPortNumber = 0;
    EXPECT_EQ(RunProgram().comPort, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(File, StartUpPort,
                         ::testing::Values(RememberedPort {"Seven", std::string("\x07\x00\x00\x00", 4), 7},
                                           RememberedPort {"TwelveAndAByteMore", std::string("\x0c\x00\x00\x00\xff", 5), 12},
                                           RememberedPort {"TooShort", std::string("\x07\x00\x00", 3), 0},
                                           RememberedPort {"Empty", "", 0}),
                         [](const ::testing::TestParamInfo<RememberedPort>& info) { return std::string(info.param.name); });

// What the run-time and its database drivers warn of (a records server's notices among it) may
// quote outside text: it reaches stderr escaped, while debug lines pass as they are.
TEST(Messages, WarningsReachStderrEscaped)
{
    const std::string captured = TestDataHome() + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    qWarning("NOTICE:  relation \x1b]0;owned\x07 \xe2\x80\xae" "exists");
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    const std::string said = ReadWholeFile(captured);
    EXPECT_NE(said.find("NOTICE:  relation \\x1B]0;owned\\x07 \\u{202E}exists"), std::string::npos) << PrintableText(said);
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << PrintableText(said);
}

TEST(DataFolder, IsCheckedWithAProbeFile)
{
    fs::create_directories(TestDataFolder());
    fs::remove(TestDataFolder() + "/test.tmp");
    EXPECT_EQ(CheckAppDataFolderExists(), 24);
    EXPECT_TRUE(fs::exists(TestDataFolder() + "/test.tmp"));

    fs::remove_all(TestDataFolder());
    EXPECT_EQ(CheckAppDataFolderExists(), 24);
    EXPECT_TRUE(fs::exists(TestDataFolder() + "/test.tmp"));
}

// Package data that a load cut short left behind (as it noted) goes at start-up; the remembered
// port and the user's own *.dat files stay.
TEST(DataFolder, LeftoverPackageDataIsRemoved)
{
    fs::create_directories(TestDataFolder());
    WriteWholeFile(TestDataFolder() + "/Killed.dat", "half a package");
    WriteWholeFile(TestDataFolder() + "/package.extracting", "Killed.dat");
    WriteWholeFile(TestDataFolder() + "/Mine.dat", "the user's own");
    WriteWholeFile(TestDataFolder() + "/comportnum.dat", std::string("\x07\0\0\0", 4));
    EXPECT_EQ(CheckAppDataFolderExists(), 24);
    EXPECT_FALSE(fs::exists(TestDataFolder() + "/Killed.dat"));
    EXPECT_FALSE(fs::exists(TestDataFolder() + "/package.extracting"));
    EXPECT_TRUE(fs::exists(TestDataFolder() + "/Mine.dat"));
    EXPECT_TRUE(fs::exists(TestDataFolder() + "/comportnum.dat"));
    // A note naming something else than a data file of the folder removes nothing.
    WriteWholeFile(TestDataFolder() + "/package.extracting", "../Mine.dat");
    EXPECT_EQ(CheckAppDataFolderExists(), 24);
    EXPECT_TRUE(fs::exists(TestDataFolder() + "/Mine.dat"));
}

TEST(DataFolder, ThatCannotBeMadeGives26)
{
    // A data folder whose parent is a plain file can never be made.
    std::string blocked = TestDataHome() + "/blocked";
    WriteWholeFile(blocked, "not a folder");
    ::setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    EXPECT_EQ(InitLocalAppDataPath(), 0);  // the path is known even though it cannot be made
    EXPECT_EQ(CheckAppDataFolderExists(), 26);
    ::setenv("XDG_DATA_HOME", TestDataHome().c_str(), 1);
    EXPECT_EQ(InitLocalAppDataPath(), 0);
}

// SIGTERM while the run waits for the gauge: the run is aborted at once, without a question, and
// recorded with the signal's reason; the program ends within a second or two, the port closed,
// its log's counted repeats written before "App Closed".
TEST(StartUp, ATerminationRequestDuringARunAbortsAndQuits)
{
    RemoveLog();
    GaugeSim gauge(4, TestDataHome(), {}, GaugeSim::Cable::InProcess);  // never switched on
    const std::string package = TestDataHome() + "/Term.zip";
    ASSERT_EQ(PACKAGE_WriteZip(
                  package, {{UPDATE_ITEM_FIRMWARE, "v1", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(1024, 300), 0x5000), {}}}),
              0);
    char name[] = "tarvik-updater";
    char* argv[] = {name, nullptr};
    InitRunTime(1, argv);
    giExitApp = 0;
    double signalledAt = 0;
    std::function<void()> drive = [&] {
        QWidget* window = PanelWindow();
        if (!window || !window->findChild<QWidget*>("PANEL_LOAD_FILE")->isEnabled()) {
            QTimer::singleShot(50, drive);
            return;
        }
        uiseam::AnswerNextFileSelection(package);
        Click("PANEL_LOAD_FILE");
        SetComPortValue(4);
        Click("PANEL_OPEN_CLOSE");
        for (int i = 0; i < kLogRepeatsWritten + 5; ++i)
            LogPrintf("A noisy line");
        // As soon as the run waits for the gauge, within the log's window for counting repeats.
        std::function<void()> terminate = [&signalledAt, &terminate] {
            if (APPLOGIC_GetState() != APP_STATE_FIRMWARE) {
                QTimer::singleShot(0, terminate);
                return;
            }
            signalledAt = Timer();
            ::raise(SIGTERM);
        };
        QTimer::singleShot(0, terminate);
        Click("PANEL_START_UPDATE");  // returns once the run has ended
    };
    QTimer::singleShot(100, drive);
    EXPECT_EQ(TarvikMain(1, argv), 0);
    ASSERT_GT(signalledAt, 0);
    EXPECT_EQ(RECORDING_LastRun().outcome, kOutcomeAborted);
    EXPECT_EQ(RECORDING_LastRun().reason, "ended by SIGTERM");
    EXPECT_TRUE(uiseam::TakeMessagePopups().empty());  // nothing asked
    EXPECT_LT(GetInQLen(4), 0);                        // the port is closed
    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "App Closed");
    EXPECT_EQ(log[log.size() - 2], "A noisy line ... repeated 5 times");
}
