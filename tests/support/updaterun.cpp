/*
 * Drives the real panel by clicks while a simulated gauge answers on the port. SetUp resets the
 * panel and the log, Prepare loads a package and opens the port, and Run presses the button and
 * blocks until the run is over. What is to happen during a run must therefore be arranged before
 * it, through When or PressWhen. These use the gauge's own clock when it is in process and Qt
 * timers owned by timers otherwise.
 */
#include "tests/support/updaterun.h"

#include "app/recording.h"
#include "records/recordwriter.h"

#include "app/applogic.h"
#include "app/comport.h"
#include "app/startup.h"
#include "package/updatelist.h"
#include "panel/MainPanelUI.h"
#include "panel/panelwindow.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "process/mainpanel.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"

#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <sstream>

void UpdateRun::SetUpTestSuite()
{
    if (ghPanel > 0)
        return;  // one window for every suite of the program, as the tests find it by its name
    ASSERT_GT(LoadMainPanel(), 0);
    DisplayPanel(ghPanel);
    MAINPANEL_CreateUpdateListTable();
    std::filesystem::create_directories(TestDataHome() + "/packages");
}

void UpdateRun::SetUp()
{
    timers = std::make_unique<QObject>();
    UPDATELIST_ClearListAndFreeMem();
    MAINPANEL_ResetControls();
    APPLOGIC_Init();
    APPLOGIC_Update(0);
    // Last, so that nothing the resets above may log shows up in the test's log.
    RemoveLog();
}

void UpdateRun::TearDown()
{
    timers.reset();  // before the gauge they may switch on
    // The port is closed through the panel while the gauge at its other end still exists.
    if (gePortState == PORT_STATE_OPEN)
        Click("PANEL_OPEN_CLOSE");
    gauge.reset();
}

PackageRecord UpdateRun::FirmwareRecord(std::size_t bytes)
{
    image = PACKAGE_FirmwareImage(bytes, 300);
    return {1, "v3.02", PACKAGE_HexFromImage(image, 0x5000), {}};
}

void UpdateRun::PlugInGauge(const GaugeBehaviour& behaviour)
{
    // Without this the new gauge would be built on the port while the old one still held it, as
    // the assignment lets go of the old one only afterwards.
    gauge.reset();
    gauge = std::make_unique<GaugeSim>(kGaugePort, TestDataHome(), behaviour, cable);
}

void UpdateRun::Prepare(const std::vector<PackageRecord>& records, const GaugeBehaviour& behaviour)
{
    PlugInGauge(behaviour);
    const std::string path = TestDataHome() + "/packages/Update.zip";
    ASSERT_EQ(PACKAGE_WriteZip(path, records), 0);
    // Set before the click, which is what asks for the file.
    uiseam::AnswerNextFileSelection(path);
    ASSERT_TRUE(Click("PANEL_LOAD_FILE"));
    ASSERT_EQ(APPLOGIC_GetState(), APP_STATE_READY);
    SetComPortValue(kGaugePort);
    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    ASSERT_EQ(gePortState, PORT_STATE_OPEN);
    // Taken last, so that StatusLines leaves out what loading and opening wrote.
    loadLines = AllStatusLines();
}

// A negative switchOnAfter takes neither branch, so the gauge stays as it is unless a When
// switches it on. For a gauge not in process 0.3 becomes a 300 ms timer, fired by the event loop
// that runs inside the click.
void UpdateRun::Run(double switchOnAfter, bool byKeyboard)
{
    if (switchOnAfter >= 0 && gauge->InProcess())
        gauge->At(switchOnAfter, [this] { gauge->SwitchOn(); });
    else if (switchOnAfter >= 0)
        QTimer::singleShot(static_cast<int>(switchOnAfter * 1000), timers.get(), [this] {
            if (gauge)
                gauge->SwitchOn();
        });
    // A run that overstays is a failure that says where it stood, and is ended.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Pressing Abort lets the blocked click below return. The timer is local, so it cannot fire
    // once Run has returned.
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "the run overstayed " << kWatchdogSeconds << " s; status box:\n"
                      << StatusBoxText() << "\nlog:\n"
                      << testing::PrintToString(LogMessages());
        Click("PANEL_ABORT");
    });
    watchdog.start(static_cast<int>(kWatchdogSeconds * 1000));
    double start = Timer();
    if (byKeyboard) {
        ASSERT_EQ(PanelWindow()->focusWidget(), PanelControl("PANEL_START_UPDATE"));
        PressEnter();
    } else {
        ASSERT_TRUE(Click("PANEL_START_UPDATE"));
    }
    runSeconds = Timer() - start;
    if (gauge->InProcess())
        gauge->ClearWatches();  // they were for the run, and may hold what the test has let go
    EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_DONE);
}

void UpdateRun::When(std::function<bool()> condition, std::function<void()> action)
{
    // Without a gauge, or with one not in process, the condition is polled every 10 ms instead. A
    // When that needs the gauge's clock must thus come after PlugInGauge or Prepare.
    if (gauge && gauge->InProcess()) {
        gauge->Watch(std::move(condition), std::move(action));
        return;
    }
    auto* timer = new QTimer(timers.get());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, condition, action] {
        if (condition()) {
            // Stopped before the action, which may itself run events and would otherwise be
            // started again. The deletion is deferred because this is the timer's own signal.
            timer->stop();
            timer->deleteLater();
            action();
        }
    });
    timer->start();
}

void UpdateRun::PressWhen(std::function<bool()> condition, const char* button)
{
    When(std::move(condition), [button] { EXPECT_TRUE(Click(button)) << button; });
}

bool UpdateRun::RowShows(int n, const char* status) const
{
    std::vector<std::string> statuses = Statuses();
    // A row that is not there yet gives false rather than an error, so this can serve as a
    // condition while the table fills.
    return n >= 1 && static_cast<std::size_t>(n) <= statuses.size() && statuses[static_cast<std::size_t>(n - 1)] == status;
}

std::vector<std::string> UpdateRun::Statuses() const
{
    std::vector<std::string> statuses;
    for (const auto& row : TableRows())
        statuses.push_back(row.at(2));
    return statuses;
}

std::vector<std::string> UpdateRun::AllStatusLines()
{
    std::vector<std::string> lines;
    std::istringstream text(StatusBoxText());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> UpdateRun::StatusLines() const
{
    const std::vector<std::string> lines = AllStatusLines();
    // The smaller count keeps the start within the list if the box now holds fewer lines than
    // after Prepare: 4 then and 6 now give the last 2, 4 then and 1 now give none.
    const std::size_t loaded = std::min(loadLines.size(), lines.size());
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(loaded), lines.end());
}

bool UpdateRun::Green() const
{
    return LedLit() && LedStyle().contains("#00ff00");
}

bool UpdateRun::Red() const
{
    return LedLit() && LedStyle().contains("#ff0000");
}

bool RecordsWritten(double seconds)
{
    // The wait comes first, and the waiting count is read only if the writer settled in time; a
    // timeout or a record still waiting gives false.
    return RECORDWRITER_WaitSettled(seconds) && RECORDING_Waiting() == 0;
}
