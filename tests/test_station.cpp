// The station window through its real widgets (offscreen), each slot's runner a real
// tarvik-updater-cli against a simulated gauge on a pseudo-terminal: gauges at their own pace,
// one unplugged, a runner killed, a port appearing in production mode; the shift's figures from a
// records file of known runs.
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "package/updatelist.h"
#include "platform/system.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordjournal.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "sim/gaugesim.h"
#include "station/slotgrid.h"
#include "station/slotrunner.h"
#include "station/slotlog.h"
#include "station/slotwidget.h"
#include "station/shiftview.h"
#include "station/stationconf.h"
#include "station/stationwindow.h"
#include "tests/support/keypair.h"
#include "tests/support/separaterun.h"
#include "tests/support/stationruns.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBarSet>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>

namespace {

constexpr double kRunSeconds = 60;  // far more than a run of the small package takes

// One block of firmware: the whole path of a firmware item at the least of the line's time.
std::vector<uint8_t> Image()
{
    return PACKAGE_FirmwareImage(1000, 300);
}

std::string Package()
{
    const std::string path = TestDataHome() + "/Station.zip";
    EXPECT_EQ(PACKAGE_WriteZip(path, {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(Image(), 0x5000), {}},
                                      {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(2, "G2")}), {}}}),
              0);
    return path;
}

// Runs the window's events until condition holds; false when it did not within seconds.
bool WaitFor(const std::function<bool()>& condition, double seconds = kRunSeconds)
{
    const double deadline = Timer() + seconds;
    while (!condition()) {
        if (Timer() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        Delay(0.01);
    }
    return true;
}

class Station : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveLog();
        std::filesystem::remove_all(TestDataFolder() + "/ports");
        // Each test counts its own runs, whatever ran before it in this process.
        for (const char* companion : {"", "-wal", "-shm"})
            std::filesystem::remove(TestDataFolder() + "/" + kRecordsFileName + companion);
        std::filesystem::remove(TestDataFolder() + "/" + kRecordsJournalFileName);
    }

    std::unique_ptr<StationWindow> Open(const std::string& dataFolder = TestDataFolder())
    {
        auto window = std::make_unique<StationWindow>(TARVIK_CLI_PATH, QString::fromStdString(dataFolder));
        window->show();
        return window;
    }

    static QGroupBox* SlotBox(StationWindow& window, int port)
    {
        return window.findChild<QGroupBox*>(QString("slot-COM%1").arg(port));
    }

    // What a part of the slot says: a line's whole text (what is drawn of it may be cut).
    static QString Shown(StationWindow& window, int port, const char* part)
    {
        QGroupBox* box = SlotBox(window, port);
        if (!box)
            return "(no slot)";
        QLabel* label = box->findChild<QLabel*>(part);
        const auto* line = dynamic_cast<const FittedLine*>(label);
        return line ? line->Whole() : label->text();
    }

    static bool Waiting(StationWindow& window, int port)
    {
        const SlotState* slot = window.Slot(port);
        return slot && slot->running && slot->phase == "Switch the gauge on now";
    }

    // The slot of port, its runner waiting for the gauge, sees the gauge switched on and passes.
    static void Passes(StationWindow& window, GaugeSim& gauge, int port)
    {
        ASSERT_TRUE(WaitFor([&] { return Waiting(window, port); }));
        SwitchOnSayingItsStartLine(gauge);
        ASSERT_TRUE(WaitFor([&] { return !window.Slot(port)->running; }));
        ASSERT_EQ(Shown(window, port, "light"), "PASS");
    }
};

}  // namespace

// Three slots, the third gauge never switched on: the other two pass, byte for byte, with their
// gauge ids in their records, while the third still waits; its abort touches it alone.
TEST_F(Station, EachSlotGoesAtItsOwnPace)
{
    std::vector<std::unique_ptr<GaugeSim>> gauges;
    for (int port : {3, 4, 5})
        gauges.push_back(std::make_unique<GaugeSim>(port, TestDataHome()));
    auto window = Open();
    for (int port : {3, 4, 5}) {
        ASSERT_NE(SlotBox(*window, port), nullptr) << port;
        EXPECT_EQ(SlotBox(*window, port)->accessibleName(), QString("COM%1").arg(port));
    }
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    EXPECT_TRUE(window->findChild<QLabel*>("package")->text().startsWith("Station.zip · 2 items · unsigned"))
        << window->findChild<QLabel*>("package")->text().toStdString();

    // Tab goes from the bar through the slots in port order, then to the shift's chart; the bar's
    // buttons have their mnemonics.
    std::vector<QWidget*> order;
    for (QWidget* w = window->findChild<QCheckBox*>("requireGaugeId")->nextInFocusChain(); order.size() < 16;
         w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w);
    EXPECT_EQ(order[0], SlotBox(*window, 3)->findChild<QLineEdit*>("gaugeId"));
    EXPECT_EQ(order[4], SlotBox(*window, 3)->findChild<QPushButton*>("log"));
    EXPECT_EQ(order[5], SlotBox(*window, 4)->findChild<QLineEdit*>("gaugeId"));
    EXPECT_EQ(order[10], SlotBox(*window, 5)->findChild<QLineEdit*>("gaugeId"));
    EXPECT_EQ(order[15], window->findChild<QWidget*>("chart"));
    for (const char* name : {"loadPackage", "startAll", "abortAll", "exportReport"})
        EXPECT_TRUE(window->findChild<QPushButton*>(name)->text().contains('&')) << name;
    // Who runs them and for which lot, as a scanner gives them.
    QTest::keyClicks(window->findChild<QLineEdit*>("operator"), "op-1");
    QTest::keyClicks(window->findChild<QLineEdit*>("lot"), "L-9");

    // A scanner types each id and its Enter moves on to the next slot's field.
    SlotBox(*window, 3)->findChild<QLineEdit*>("gaugeId")->setFocus();
    for (const char* id : {"SN-3", "SN-4", "SN-5"}) {
        QWidget* field = window->focusWidget();
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, id);
        QTest::keyClick(field, Qt::Key_Return);
    }
    EXPECT_EQ(SlotBox(*window, 4)->findChild<QLineEdit*>("gaugeId")->text(), "SN-4");

    window->StartAll();
    ASSERT_TRUE(WaitFor([&] { return Waiting(*window, 3) && Waiting(*window, 4) && Waiting(*window, 5); }));
    SwitchOnSayingItsStartLine(*gauges[0]);
    SwitchOnSayingItsStartLine(*gauges[1]);
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(3)->running && !window->Slot(4)->running; }));
    for (int port : {3, 4}) {
        EXPECT_EQ(Shown(*window, port, "light"), "PASS") << Shown(*window, port, "phase").toStdString();
        EXPECT_EQ(SlotBox(*window, port)->findChild<QLabel*>("light")->accessibleName(), QString("COM%1 result: PASS").arg(port));
        EXPECT_EQ(Shown(*window, port, "items"), "\u2714\u2714");
        EXPECT_EQ(gauges[static_cast<std::size_t>(port - 3)]->Firmware(), Image());
    }
    EXPECT_TRUE(Waiting(*window, 5)) << Shown(*window, 5, "phase").toStdString();
    EXPECT_EQ(Shown(*window, 5, "light"), "RUNNING");

    // Closing while a gauge is being updated asks first; "No" leaves it running.
    QTimer::singleShot(100, window.get(), [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_NE(box->text().indexOf("1 gauge is still being updated"), -1) << box->text().toStdString();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Waiting(*window, 5));

    SlotBox(*window, 5)->findChild<QPushButton*>("abort")->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(5)->running; }));
    EXPECT_EQ(Shown(*window, 5, "light"), "ABORTED");
    EXPECT_EQ(gauges[2]->BlockFramesReceived(), 0);
    EXPECT_EQ(Shown(*window, 3, "light"), "PASS");

    const std::vector<RunRecord> runs = StationRuns();
    ASSERT_EQ(runs.size(), 3u);
    for (const RunRecord& run : runs) {
        EXPECT_EQ(run.gaugeId, "SN-" + std::to_string(run.portNumber)) << run.outcome;
        EXPECT_EQ(run.operatorId, "op-1");
        EXPECT_EQ(run.lot, "L-9");
    }
    // A slot's Log shows its run's lines as its runner said them.
    SlotBox(*window, 3)->findChild<QPushButton*>("log")->click();
    auto* log = window->findChild<QDialog*>("slotLog-COM3");
    ASSERT_NE(log, nullptr);
    const QString story = log->findChild<QPlainTextEdit*>()->toPlainText();
    for (const char* line : {"Switch the gauge on now", "item 2 Gain: Sent", "ended: passed"})
        EXPECT_NE(story.indexOf(line), -1) << line << "\n" << story.toStdString();
    log->reject();
    // The shift counts the runs as they end.
    EXPECT_TRUE(WaitFor([&] { return window->Shift().sinceStart.passed == 2 && window->Shift().sinceStart.aborted == 1; }, 10))
        << window->findChild<QLabel*>("shift")->text().toStdString();
}

// A gauge switched on before its slot's runner listened, its bootloader's window shorter than the
// runner's start, runs its old firmware: that is said on the slot within seconds; switched off
// and on again, the gauge passes.
TEST_F(Station, AMissedBootloaderIsSaidOnTheSlot)
{
    GaugeBehaviour shortWindow;
    shortWindow.commandWaitMs = 100;
    GaugeSim gauge(27, TestDataHome(), shortWindow);
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    gauge.SwitchOn();
    ASSERT_TRUE(WaitFor([&] { return gauge.CurrentMode() == GaugeSim::Mode::Application; }, 10));
    window->StartAll();
    const QString missed = "The gauge started its firmware before the update could catch it: switch it off and on again";
    ASSERT_TRUE(WaitFor([&] { return Shown(*window, 27, "phase") == missed; }, 20)) << Shown(*window, 27, "phase").toStdString();
    EXPECT_TRUE(window->Slot(27)->running) << "the runner keeps listening";
    gauge.SwitchOff();
    gauge.SetBehaviour({});
    SwitchOnSayingItsStartLine(gauge);
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(27)->running; }));
    EXPECT_EQ(Shown(*window, 27, "light"), "PASS");
    EXPECT_EQ(gauge.Firmware(), Image());
}

// Start All on slots whose gauges passed already asks once for all of them; the question on
// closing goes by itself once the runs it speaks of have ended, and the station closes.
TEST_F(Station, StartAllAsksOnceAndTheCloseQuestionGoesWithItsRuns)
{
    std::vector<std::unique_ptr<GaugeSim>> gauges;
    for (int port : {24, 25, 26})
        gauges.push_back(std::make_unique<GaugeSim>(port, TestDataHome()));
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    for (int port : {24, 25, 26})
        SlotBox(*window, port)->findChild<QLineEdit*>("gaugeId")->setText(QString("SN-%1").arg(port));
    window->StartAll();
    for (std::size_t i = 0; i < gauges.size(); ++i)
        ASSERT_NO_FATAL_FAILURE(Passes(*window, *gauges[i], 24 + static_cast<int>(i)));

    int asked = 0;
    QString question;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++asked;
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start(20);
    window->StartAll();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(question, "SN-24, SN-25, SN-26 have passed already this shift.\n\nUpdate them again?");
    for (int port : {24, 25, 26})
        EXPECT_TRUE(window->Slot(port)->running) << port;
    answer.stop();

    // The question on closing stands while the runs do, and goes with them.
    bool shown = false;
    QTimer::singleShot(200, window.get(), [&] {
        shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        window->AbortAll();
    });
    // A question that outstays its runs is answered No at last, and the station is not closed.
    QTimer::singleShot(5000, window.get(), [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::No)->click();
    });
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(shown);
    EXPECT_EQ(window->RunnersRunning(), 0);
    EXPECT_FALSE(window->isVisible());
}

// Records that cannot be read are said where the shift stands, and the window opens all the same.
TEST_F(Station, UnreadableRecordsAreSaidInTheShift)
{
    const std::string folder = TestDataHome() + "/unreadable/Tarvik";
    std::filesystem::create_directories(folder);
    WriteWholeFile(folder + "/" + kRecordsFileName, std::string(4096, 'x'));
    auto window = Open(folder);
    ASSERT_TRUE(WaitFor([&] { return window->ShiftIsIn(); }, 20));
    EXPECT_TRUE(window->findChild<QLabel*>("shift")->text().startsWith("The records could not be read: "))
        << window->findChild<QLabel*>("shift")->text().toStdString();
}

// The station opens maximized on the screen's available area, and next time at the size the
// operator left it.
TEST_F(Station, OpensOnTheScreenAndAtTheSizeLeft)
{
    const std::string folder = TestDataHome() + "/geometry/Tarvik";
    std::filesystem::create_directories(folder);
    {
        StationWindow window(TARVIK_CLI_PATH, QString::fromStdString(folder));
        window.ShowOnScreen();
        EXPECT_TRUE(window.isMaximized());
        window.showNormal();
        window.resize(900, 640);
        ASSERT_TRUE(WaitFor([&] { return window.size() == QSize(900, 640); }, 5));
        EXPECT_TRUE(window.close());
    }
    StationWindow window(TARVIK_CLI_PATH, QString::fromStdString(folder));
    window.ShowOnScreen();
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.size(), QSize(900, 640));
}

// A slot's lines show their whole text where it fits, and else its start and its end with the cut
// marked: never a shorter text that reads as another (an id cut short).
TEST(SlotLine, FitsOrIsCutInTheMiddleWithAMark)
{
    const QFont font;
    const QFontMetrics metrics(font);
    const QString pulled = "unplugged; previous gauge SN-1005: FAIL at 14:02 (the gauge went away (cable or power))";
    EXPECT_EQ(SLOTWIDGET_Fitted("Done", metrics, 200, 2), "Done");
    EXPECT_EQ(SLOTWIDGET_Fitted(pulled, metrics, 2000, 1), pulled);
    for (int width : {120, 200, 300}) {
        const QString two = SLOTWIDGET_Fitted(pulled, metrics, width, 2);
        const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, two);
        EXPECT_LE(needed.height(), 2 * metrics.lineSpacing()) << width;
        EXPECT_LE(needed.width(), width) << width;
        if (two != pulled) {
            const int cut = static_cast<int>(two.indexOf(QString::fromUtf8("\u2026")));
            ASSERT_GT(cut, 0) << two.toStdString();
            EXPECT_TRUE(pulled.startsWith(two.left(cut))) << two.toStdString();
            EXPECT_TRUE(pulled.endsWith(two.mid(cut + 1))) << two.toStdString();
        }
    }
    // At a slot's width the pulled gauge's line is whole in its two lines.
    EXPECT_EQ(SLOTWIDGET_Fitted(pulled, metrics, 400, 2), pulled);
    // A head kept whole: the previous gauge's id and result stand, its cause is cut.
    const int head = static_cast<int>(pulled.indexOf(": FAIL")) + 6;
    const QString narrow = SLOTWIDGET_Fitted(pulled, metrics, 150, 2, head);
    EXPECT_TRUE(narrow.startsWith("unplugged; previous gauge SN-1005: FAIL")) << narrow.toStdString();
    EXPECT_TRUE(narrow.contains(QString::fromUtf8("\u2026"))) << narrow.toStdString();
}

// A gauge pulled out mid-run fails its slot with the reason, shows "unplugged" and keeps that
// result in words only; its neighbour passes. A runner killed fails its slot alone.
TEST_F(Station, AFailureStaysInItsSlot)
{
    GaugeBehaviour pulled;
    pulled.blockFaults = {{0, BlockFault::Vanish}};
    auto unplugged = std::make_unique<GaugeSim>(6, TestDataHome(), pulled);
    GaugeSim good(7, TestDataHome());
    GaugeSim silent(8, TestDataHome());
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    window->StartAll();
    ASSERT_TRUE(WaitFor([&] { return Waiting(*window, 6) && Waiting(*window, 7) && Waiting(*window, 8); }));
    SwitchOnSayingItsStartLine(*unplugged);
    SwitchOnSayingItsStartLine(good);
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(6)->running; }));
    unplugged.reset();  // the cable and its port go
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(6)->present; }, 10));
    // Its gauge gone, the slot shows no result of it but in words.
    EXPECT_EQ(Shown(*window, 6, "light"), "");
    EXPECT_TRUE(Shown(*window, 6, "phase").startsWith("unplugged; previous gauge: FAIL at "))
        << Shown(*window, 6, "phase").toStdString();
    EXPECT_TRUE(Shown(*window, 6, "phase").endsWith("(the gauge went away (cable or power))"))
        << Shown(*window, 6, "phase").toStdString();
    // However narrow the slot, the result's word stays in what is drawn.
    EXPECT_NE(SlotBox(*window, 6)->findChild<QLabel*>("phase")->text().indexOf("FAIL"), -1)
        << SlotBox(*window, 6)->findChild<QLabel*>("phase")->text().toStdString();

    const long long pid = window->RunnerProcessId(8);
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(8)->running && !window->Slot(7)->running; }));
    EXPECT_EQ(Shown(*window, 8, "light"), "FAIL");
    EXPECT_EQ(window->Slot(8)->reason, "the runner ended unexpectedly");
    EXPECT_EQ(Shown(*window, 7, "light"), "PASS");
    EXPECT_EQ(good.Firmware(), Image());

    SlotBox(*window, 6)->findChild<QPushButton*>("clear")->click();
    QApplication::processEvents();
    EXPECT_EQ(window->Slot(6), nullptr);
    EXPECT_NE(window->Slot(7), nullptr);
}

// In production mode a port that appears gets its slot and its slot starts by itself.
TEST_F(Station, AnAppearingPortStartsInProductionMode)
{
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    window->SetProduction(true);
    EXPECT_EQ(window->Slot(9), nullptr);
    GaugeSim gauge(9, TestDataHome());
    ASSERT_TRUE(WaitFor([&] { return window->Slot(9) != nullptr; }, 10));
    ASSERT_NO_FATAL_FAILURE(Passes(*window, gauge, 9));
    EXPECT_EQ(gauge.Firmware(), Image());
}

// Production mode misses no gauge: one plugged while the slot's runner is still ending starts as
// soon as that runner has ended, and is recorded; the gauge id typed for the gauge before it goes
// with that gauge, as does its PASS.
TEST_F(Station, AGaugePluggedWhileItsSlotEndsIsNotMissed)
{
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    window->SetProduction(true);
    auto gauge = std::make_unique<GaugeSim>(19, TestDataHome());
    ASSERT_NO_FATAL_FAILURE(Passes(*window, *gauge, 19));
    SlotBox(*window, 19)->findChild<QLineEdit*>("gaugeId")->setText("SN-19");
    // The next gauge's run is aborted at once; while its runner is still ending, that gauge is
    // pulled and the one after it plugged.
    gauge.reset();
    window->RefreshPorts();
    EXPECT_EQ(Shown(*window, 19, "light"), "");
    EXPECT_TRUE(SlotBox(*window, 19)->findChild<QLineEdit*>("gaugeId")->text().isEmpty());
    gauge = std::make_unique<GaugeSim>(19, TestDataHome());
    window->RefreshPorts();
    ASSERT_TRUE(window->Slot(19)->running);
    window->findChild<QGroupBox*>("slot-COM19")->findChild<QPushButton*>("abort")->click();
    gauge.reset();
    window->RefreshPorts();
    gauge = std::make_unique<GaugeSim>(19, TestDataHome());
    window->RefreshPorts();
    ASSERT_TRUE(window->Slot(19)->running) << "the runner ended before the gauge came: nothing was tested";
    ASSERT_TRUE(WaitFor([&] { return Waiting(*window, 19) && window->Slot(19)->result == SlotResult::None; }))
        << Shown(*window, 19, "phase").toStdString();
    SwitchOnSayingItsStartLine(*gauge);
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(19)->running; }));
    EXPECT_EQ(Shown(*window, 19, "light"), "PASS");
    const std::vector<RunRecord> runs = StationRuns();
    // The first gauge's pass and the last's (the one between was aborted as its runner began).
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                            [](const RunRecord& r) { return r.portNumber == 19 && r.outcome == kOutcomePassed; }),
              2);
}

// A link left behind by a gauge that has gone (its pseudo-terminal closed, the link not yet
// removed) names no port: production mode starts nothing on it, and a slot it had says unplugged.
TEST_F(Station, ALinkToADeviceThatIsNoMoreIsNoPort)
{
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    window->SetProduction(true);
    std::filesystem::create_directories(TestDataFolder() + "/ports");
    std::filesystem::create_symlink("/dev/pts/no-such-terminal", TestDataFolder() + "/ports/COM29");
    window->RefreshPorts();
    EXPECT_EQ(window->Slot(29), nullptr);
    EXPECT_EQ(window->RunnersRunning(), 0);
    std::filesystem::remove(TestDataFolder() + "/ports/COM29");
    {
        GaugeSim gauge(29, TestDataHome());
        ASSERT_NO_FATAL_FAILURE(Passes(*window, gauge, 29));
    }
    std::filesystem::create_symlink("/dev/pts/no-such-terminal", TestDataFolder() + "/ports/COM29");
    window->RefreshPorts();
    EXPECT_FALSE(window->Slot(29)->present);
    EXPECT_FALSE(window->Slot(29)->running) << "a gone gauge's link started a run";
}

// A gauge swapped for the next between two looks at the ports (the same COM number, perhaps the
// same device path again) is a new gauge: production mode starts it.
TEST_F(Station, AGaugeSwappedBetweenTwoLooksIsANewGauge)
{
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    window->SetProduction(true);
    auto gauge = std::make_unique<GaugeSim>(16, TestDataHome());
    ASSERT_NO_FATAL_FAILURE(Passes(*window, *gauge, 16));
    gauge.reset();
    gauge = std::make_unique<GaugeSim>(16, TestDataHome());
    window->RefreshPorts();  // the first look since the swap
    EXPECT_TRUE(window->Slot(16)->running);
    ASSERT_NO_FATAL_FAILURE(Passes(*window, *gauge, 16));
    EXPECT_EQ(gauge->Firmware(), Image());
}

// A package the runner refuses is refused here with its cause, and nothing can start: one that is
// no package, and an unsigned one on a station whose policy trusts a key.
TEST_F(Station, ARefusedPackageStartsNothing)
{
    GaugeSim gauge(10, TestDataHome());
    auto window = Open();
    const std::string bad = TestDataHome() + "/Broken.zip";
    WriteWholeFile(bad, "not a zip");
    EXPECT_FALSE(window->LoadPackage(QString::fromStdString(bad)));
    EXPECT_TRUE(window->findChild<QLabel*>("package")->text().startsWith("Refused: Broken.zip: "))
        << window->findChild<QLabel*>("package")->text().toStdString();

    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    SecretKey secret;
    PublicKey key;
    SIGNATURE_GenerateKeys(&secret, &key);
    const std::string keys = TestDataHome() + "/etc-tarvik/trusted-keys";  // the tests' system policy
    std::filesystem::create_directories(keys);
    WriteWholeFile(keys + "/maker.pub", SIGNATURE_PublicKeyText(key));
    EXPECT_FALSE(window->LoadPackage(QString::fromStdString(Package())));
    std::filesystem::remove_all(keys);
    const QString refusal = window->findChild<QLabel*>("package")->text();
    EXPECT_TRUE(refusal.startsWith("Refused: Station.zip: ") && refusal.contains("no signature")) << refusal.toStdString();
    window->StartAll();
    QApplication::processEvents();
    EXPECT_FALSE(window->Slot(10)->running);
    EXPECT_FALSE(SlotBox(*window, 10)->findChild<QPushButton*>("start")->isEnabled());
}

// What the station checked is what its slots send: a signed package loaded, then replaced at its
// path by another validly signed one, still reaches the gauge byte for byte, its hash in the
// record; the package line says the file changed. A key revoked after the load refuses the next
// slot's start with its cause, and nothing reaches that gauge.
TEST_F(Station, TheLoadedBytesRunWhateverLiesAtThePath)
{
    const KeyPair maker;
    const SecretKey& secret = maker.secret;
    const PublicKey& key = maker.key;
    const std::string system = TrustInTheSystemPolicy(key);
    auto release = [&](std::size_t bytes, long long counter) {
        const std::string path = TestDataHome() + "/release/Station.zip";
        std::filesystem::create_directories(TestDataHome() + "/release");
        EXPECT_EQ(PACKAGE_WriteZip(
                      path, {{UPDATE_ITEM_FIRMWARE, "v", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(bytes, 300), 0x5000), {}}},
                      &secret, counter),
                  0);
        return ReadWholeFile(path);
    };
    const std::string v302 = release(1000, 302), v250 = release(500, 250);  // a block each, other bytes
    const std::string path = TestDataHome() + "/Station.zip";
    WriteWholeFile(path, v302);
    GaugeSim first(11, TestDataHome()), second(12, TestDataHome());
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(path)));
    WriteWholeFile(path + ".new", v250);
    std::filesystem::rename(path + ".new", path);
    ASSERT_TRUE(WaitFor([&] { return window->findChild<QLabel*>("package")->text().contains(kChangedOnDiskText); }, 5));
    EXPECT_TRUE(window->findChild<QLabel*>("package")->accessibleName().contains(kChangedOnDiskText));

    window->findChild<QGroupBox*>("slot-COM11")->findChild<QPushButton*>("start")->click();
    ASSERT_NO_FATAL_FAILURE(Passes(*window, first, 11));
    EXPECT_EQ(first.Firmware(), PACKAGE_FirmwareImage(1000, 300));

    WriteWholeFile(system + "/revoked", SIGNATURE_KeyIdText(key.id) + "\n");
    window->findChild<QGroupBox*>("slot-COM12")->findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Slot(12)->running; }));
    std::filesystem::remove_all(system);
    EXPECT_NE(Shown(*window, 12, "light"), "PASS");
    EXPECT_TRUE(window->Slot(12)->reason.find("the key " + SIGNATURE_KeyIdText(key.id) + " that signed it is revoked") !=
                std::string::npos)
        << window->Slot(12)->reason;
    SwitchOnSayingItsStartLine(second);
    EXPECT_FALSE(second.UpdateCommandReceived());

    const std::vector<RunRecord> runs = StationRuns();
    const auto run = std::find_if(runs.begin(), runs.end(), [](const RunRecord& r) { return r.portNumber == 11; });
    ASSERT_NE(run, runs.end());
    EXPECT_EQ(run->packageSha256, SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(v302.data()), v302.size()));
    EXPECT_EQ(run->signatureCounter, 302);
    EXPECT_TRUE(std::none_of(runs.begin(), runs.end(), [](const RunRecord& r) { return r.portNumber == 12; }));
}

// The shift's figures and chart from a records file of known runs (local time is UTC here).
TEST_F(Station, TheShiftIsCountedFromTheRecords)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Records of their own, apart from the other tests' runs.
    const std::string folder = TestDataHome() + "/shift/Tarvik";
    std::filesystem::create_directories(folder);
    const std::string station = RECORDSERVER_StationName(folder);
    const std::time_t today = std::time(nullptr) - std::time(nullptr) % 86400;
    struct Known {
        const char* id;
        int hoursAfterMidnight;  // -5: yesterday
        const char* outcome;
        const char* gauge;
        const char* reason;
    };
    const Known known[] = {
        {"y1", -5, kOutcomeFailed, "SN1", "old"},  // yesterday: not today's
        {"a", 0, kOutcomeFailed, "SN1", "no answer from the gauge to a block"},
        {"b", 0, kOutcomePassed, "SN1", ""},  // SN1 passed, but not first time
        {"c", 0, kOutcomePassed, "SN2", ""},
        {"d", 0, kOutcomeAborted, "SN3", "aborted by the operator"},
        {"e", 0, kOutcomeFailed, "", "the gauge refused a block four times"},
        {"f", 0, kOutcomeFailed, "", "no answer from the gauge to a block"},
        {"g", 0, kOutcomeRunning, "SN9", ""},  // still running: not counted
    };
    std::string why;
    const int store = RECORDSERVER_OpenStation(folder, &why);
    ASSERT_GT(store, 0) << why;
    // Today's runs lie between midnight and now, in the hour after midnight: before the station
    // starts, whatever the time of day the test runs at (just after midnight too).
    const long long spanMs = std::min<long long>((std::time(nullptr) - today) * 1000, 3600 * 1000);
    long long index = 0;
    for (const Known& k : known) {
        RunRecord run;
        run.runId = k.id;
        const long long atMs = k.hoursAfterMidnight < 0 ? k.hoursAfterMidnight * 3600 * 1000
                                                        : spanMs * ++index / static_cast<long long>(std::size(known) + 1);
        run.startedUtc = RECORDS_Utc(today + static_cast<std::time_t>(atMs / 1000), static_cast<int>(atMs % 1000));
        run.endedUtc = run.startedUtc;
        run.station = station;
        run.program = "runner";
        run.programVersion = "2.17";
        run.user = "operator";
        run.outcome = k.outcome;
        run.gaugeId = k.gauge;
        run.reason = k.reason;
        // This test's own process: a run still going, which the store leaves running.
        run.processId = SYSTEM_ThisProcess().pid;
        run.processStart = SYSTEM_ThisProcess().startTicks;
        ASSERT_EQ(RECORDSTORE_Write(store, run, &why), 0) << why;
    }
    RECORDSTORE_Close(store);
    auto window = Open(folder);
    ASSERT_TRUE(WaitFor([&] { return window->ShiftIsIn(); }, 10));
    const ShiftFigures& shift = window->Shift();
    EXPECT_EQ(shift.sinceMidnight.passed, 2);
    EXPECT_EQ(shift.sinceMidnight.failed, 3);
    EXPECT_EQ(shift.sinceMidnight.aborted, 1);
    EXPECT_EQ(shift.sinceStart.passed, 0) << "all of them began before the station";
    EXPECT_EQ(shift.gauges, 5);  // SN1, SN2, SN3 and two runs without an id
    EXPECT_EQ(shift.passedFirstTime, 1);
    EXPECT_EQ(SHIFT_YieldPercent(shift), 20);
    ASSERT_FALSE(shift.reasons.empty());
    EXPECT_EQ(shift.reasons[0], (std::pair<std::string, int> {"no answer from the gauge to a block", 2}));
    auto* series = qobject_cast<QStackedBarSeries*>(window->findChild<QChartView*>("chart")->chart()->series().at(0));
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->count(), 3);
    EXPECT_EQ(series->barSets().at(0)->at(0), 2);  // passed in the hour after midnight
    EXPECT_EQ(series->barSets().at(1)->at(0), 3);
    EXPECT_EQ(series->barSets().at(2)->at(0), 1);
    EXPECT_EQ(series->barSets().at(0)->at(19), 0);
    EXPECT_NE(window->findChild<QLabel*>("shift")->text().indexOf("First-pass yield: 20 % (1 of 5 gauges)"), -1)
        << window->findChild<QLabel*>("shift")->text().toStdString();

    // The shift's report from the same records: CSV and a PDF.
    const std::string base = TestDataHome() + "/shift/report";
    QString failure;
    ASSERT_TRUE(window->ExportShiftReport(QString::fromStdString(base), RECORDS_Utc(today), "", &failure))
        << failure.toStdString();
    const std::string csv = ReadWholeFile(base + ".csv");
    EXPECT_NE(csv.find("\nsummary," + RECORDS_Utc(today) + "/,6,5,1,20,2,3,1\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\ncause,no answer from the gauge to a block,2,"), std::string::npos) << csv;
    const std::string pdf = ReadWholeFile(base + ".pdf");
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("/Type /Page"), std::string::npos);
    EXPECT_FALSE(window->ExportShiftReport(QString::fromStdString(TestDataHome() + "/no/such/folder/report"), "", "", &failure));
    EXPECT_TRUE(failure.contains("report.csv")) << failure.toStdString();
}

// Every slot in view: sixteen at 1280x800 and thirty-two at 1920x1080 stand whole inside the
// window without scrolling, each result word at least 24 px.
TEST_F(Station, EverySlotIsInView)
{
    struct Case {
        int gauges, width, height;
    };
    for (const Case& c : {Case {16, 1280, 800}, Case {32, 1920, 1080}}) {
        std::vector<std::unique_ptr<GaugeSim>> gauges;
        for (int port = 40; port < 40 + c.gauges; ++port)
            gauges.push_back(std::make_unique<GaugeSim>(port, TestDataHome()));
        auto window = Open();
        window->resize(c.width, c.height);
        ASSERT_TRUE(WaitFor([&] { return window->size() == QSize(c.width, c.height); }, 5));
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        auto* scroll = window->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << c.gauges;
        const QRect inView = scroll->viewport()->rect();
        for (int port = 40; port < 40 + c.gauges; ++port) {
            QGroupBox* box = SlotBox(*window, port);
            ASSERT_NE(box, nullptr) << port;
            const QRect where(box->mapTo(scroll->viewport(), QPoint(0, 0)), box->size());
            EXPECT_TRUE(inView.contains(where)) << c.gauges << " gauges: COM" << port << " at " << where.x() << "," << where.y()
                                                << " " << where.width() << "x" << where.height();
            EXPECT_GE(box->findChild<QLabel*>("light")->font().pixelSize(), 24);
        }
        gauges.clear();
        window.reset();
        std::filesystem::remove_all(TestDataFolder() + "/ports");
    }
}

// A slot's runner without any widget: its events as they come, its complaint, one end.
TEST_F(Station, ASlotsRunnerIsFollowedToItsEnd)
{
    struct Case {
        const char* what;
        QString program;
        QStringList arguments;
        int exitCode;
        const char* complaint;  // the start of its last line on stderr
        int items;              // item events seen
    };
    const QString package = QString::fromStdString(Package());
    const Case cases[] = {
        {"a package listed", TARVIK_CLI_PATH, {"--list", "--json", package}, 0, "", 2},
        {"an option it does not know",
         TARVIK_CLI_PATH,
         {"--json", "--no-such-option", package},
         2,
         "Unknown option 'no-such-option'",
         0},
        {"no runner there",
         QString::fromStdString(TestDataHome() + "/no-such-runner"),
         {},
         127,
         "the runner could not start: ",
         0},
    };
    for (const Case& c : cases) {
        int items = 0, ends = 0, exitCode = -1;
        bool crashed = true;
        std::string complaint;
        std::vector<std::string> lines;
        SlotRunner runner([&](const RunnerEvent& event) { items += event.event == "item" ? 1 : 0; },
                          [&](const std::string& line) { lines.push_back(line); },
                          [&](bool didCrash, int code, const std::string& said) {
                              ++ends;
                              crashed = didCrash;
                              exitCode = code;
                              complaint = said;
                          });
        runner.Start(c.program, c.arguments);
        ASSERT_TRUE(WaitFor([&] { return ends > 0; }, 30)) << c.what;
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        EXPECT_EQ(ends, 1) << c.what;
        EXPECT_FALSE(crashed) << c.what;
        EXPECT_EQ(exitCode, c.exitCode) << c.what;
        EXPECT_EQ(complaint.rfind(c.complaint, 0), 0u) << c.what << ": " << complaint;
        EXPECT_EQ(items, c.items) << c.what;
        EXPECT_FALSE(runner.Running());
        EXPECT_EQ(runner.ProcessId(), 0);
    }
}

// Assistive technology reads the slots in port order, whatever order their ports came in.
TEST_F(Station, AssistiveTechnologyReadsTheSlotsInPortOrder)
{
    GaugeSim later(32, TestDataHome());
    auto window = Open();
    GaugeSim earlier(31, TestDataHome());
    window->RefreshPorts();
    QWidget* holder = SlotBox(*window, 31)->parentWidget();
    ASSERT_EQ(holder, SlotBox(*window, 32)->parentWidget());
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(holder);
    ASSERT_NE(grid, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < grid->childCount(); ++i)
        names.push_back(grid->child(i)->text(QAccessible::Name).toStdString());
    EXPECT_EQ(names, (std::vector<std::string> {"COM31", "COM32"}));
}

// The grid's columns: as few as show every slot, else as many as the width holds.
TEST(SlotGrid, AsFewColumnsAsShowEverySlot)
{
    const std::vector<std::tuple<int, int, int, int>> cases = {
        // slots, width, height, columns (slots 200x180, 6 apart)
        {1, 900, 700, 1},  {4, 900, 700, 2},   {16, 950, 740, 4}, {32, 1600, 960, 7},
        {16, 300, 700, 1}, {100, 950, 740, 4}, {0, 950, 740, 1},  {3, 100, 100, 1},
    };
    for (const auto& [count, width, height, columns] : cases)
        EXPECT_EQ(SLOTGRID_Columns(count, width, height, 200, 180, 6), columns) << count << " in " << width << "x" << height;
}

// What the station's admin may fix, and what is refused, with its file and line.
TEST(StationConf, TakesWhatTheAdminFixes)
{
    // Parsing reads no file: the name only stands in what is said.
    const std::string confName = TestDataHome() + "/etc-tarvik/station.conf";
    const std::string sha(64, 'a');
    const StationConf good =
        STATIONCONF_Parse("# the line's station\npackage = /srv/Qn7.zip\npackage-sha256 = " + std::string(64, 'A') +
                              "\nproduction = yes\nrequire = operator, lot, gauge-id\n",
                          confName);
    EXPECT_EQ(good.refused, "");
    EXPECT_EQ(good.package, "/srv/Qn7.zip");
    EXPECT_EQ(good.packageSha256, sha);
    EXPECT_EQ(good.production, std::optional<bool>(true));
    EXPECT_TRUE(good.requireOperator && good.requireLot && good.requireGaugeId);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"production = yes\nproduction = no\n", "line 2: production is set twice"},
        {"station = line-1\n", "line 1: unknown setting 'station'"},
        {"package = Qn7.zip\n", "line 1: package takes an absolute path"},
        {"package-sha256 = 1234\n", "line 1: package-sha256 takes 64 hex digits"},
        {"production = maybe\n", "line 1: production takes yes or no"},
        {"require = operator, shift\n", "line 1: require takes operator, lot and gauge-id, not 'shift'"},
        {"\n\nproduction\n", "line 3: not a setting (name = value)"},
    };
    for (const auto& [text, says] : refused)
        EXPECT_EQ(STATIONCONF_Parse(text, confName).refused, confName + " " + says) << text;
}

// station.conf fixes the package, production mode and who must be named; the window shows it
// read-only and starts nothing until they are given. One that others may write is refused, and
// then nothing starts.
TEST_F(Station, WhatTheStationsAdminFixesHolds)
{
    const std::string package = Package();
    const std::string system = TestDataHome() + "/etc-tarvik";
    std::filesystem::create_directories(system);
    const std::string conf = system + "/station.conf";
    WriteWholeFile(conf, "package = " + package + "\nproduction = yes\nrequire = operator, lot\n");
    std::filesystem::permissions(conf, std::filesystem::perms(0644));
    GaugeSim gauge(13, TestDataHome());
    {
        auto window = Open();
        EXPECT_TRUE(window->findChild<QLabel*>("package")->text().startsWith("Station.zip · 2 items"))
            << window->findChild<QLabel*>("package")->text().toStdString();
        EXPECT_FALSE(window->findChild<QPushButton*>("loadPackage")->isEnabled());
        EXPECT_TRUE(window->findChild<QCheckBox*>("productionMode")->isChecked());
        EXPECT_FALSE(window->findChild<QCheckBox*>("productionMode")->isEnabled());
        const QString line = window->findChild<QLabel*>("stationConf")->text();
        EXPECT_EQ(line, QString::fromStdString("Set by " + conf + ": the package; production mode on; required: operator, lot"));
        EXPECT_FALSE(window->LoadPackage(QString::fromStdString(TestDataHome() + "/Other.zip")));
        EXPECT_TRUE(window->LoadPackage(QString::fromStdString(package)));
        // Production mode and a gauge there, but nobody named: nothing starts.
        window->RefreshPorts();
        EXPECT_FALSE(window->Slot(13)->running);
        EXPECT_FALSE(window->findChild<QPushButton*>("startAll")->isEnabled());
        EXPECT_EQ(window->findChild<QLabel*>("needs")->text(), "Give the operator and the lot to start");
        window->findChild<QLineEdit*>("operator")->setText("op-3");
        EXPECT_FALSE(window->findChild<QPushButton*>("startAll")->isEnabled());
        window->findChild<QLineEdit*>("lot")->setText("WO-5");
        EXPECT_TRUE(window->findChild<QPushButton*>("startAll")->isEnabled());
        EXPECT_EQ(window->findChild<QLabel*>("needs")->text(), "");
        window->StartAll();
        ASSERT_TRUE(WaitFor([&] { return Waiting(*window, 13); }));
        SlotBox(*window, 13)->findChild<QPushButton*>("abort")->click();
        ASSERT_TRUE(WaitFor([&] { return !window->Slot(13)->running; }));
    }
    const std::vector<RunRecord> runs = StationRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].operatorId, "op-3");
    EXPECT_EQ(runs[0].lot, "WO-5");

    struct Refused {
        const char* what;
        std::string text;
        std::filesystem::perms mode;
        std::string says;
    };
    for (const Refused& r :
         {Refused {"writable by others", "production = no\n", std::filesystem::perms(0666), conf + " is writable by others"},
          Refused {"a setting it does not know", "shift = night\n", std::filesystem::perms(0644),
                   conf + " line 1: unknown setting 'shift'"}}) {
        WriteWholeFile(conf, r.text);
        std::filesystem::permissions(conf, r.mode);
        auto window = Open();
        EXPECT_EQ(window->findChild<QLabel*>("stationConf")->text(),
                  QString::fromStdString("Station settings refused: " + r.says))
            << r.what;
        EXPECT_FALSE(window->LoadPackage(QString::fromStdString(package))) << r.what;
        EXPECT_FALSE(window->findChild<QPushButton*>("startAll")->isEnabled()) << r.what;
        EXPECT_FALSE(SlotBox(*window, 13)->findChild<QPushButton*>("start")->isEnabled()) << r.what;
    }
    // A package whose bytes are not the ones fixed is refused.
    WriteWholeFile(conf, "package-sha256 = " + std::string(64, '0') + "\n");
    std::filesystem::permissions(conf, std::filesystem::perms(0644));
    {
        auto window = Open();
        EXPECT_FALSE(window->LoadPackage(QString::fromStdString(package)));
        EXPECT_TRUE(window->findChild<QLabel*>("package")->text().contains("its SHA-256 is not the one " +
                                                                           QString::fromStdString(conf) + " fixes"))
            << window->findChild<QLabel*>("package")->text().toStdString();
    }
    std::filesystem::remove(conf);
}

// With Require gauge ID on, production mode starts a gauge only once its id is scanned; an id that
// passed this shift is run again only when the operator says so.
TEST_F(Station, ARequiredGaugeIdIsScannedFirst)
{
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    window->SetProduction(true);
    window->findChild<QCheckBox*>("requireGaugeId")->setChecked(true);
    GaugeSim gauge(14, TestDataHome());
    ASSERT_TRUE(WaitFor([&] { return window->Slot(14) != nullptr; }, 10));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(window->Slot(14)->running);
    EXPECT_FALSE(SlotBox(*window, 14)->findChild<QPushButton*>("start")->isEnabled());
    QLineEdit* id = SlotBox(*window, 14)->findChild<QLineEdit*>("gaugeId");
    QTest::keyClicks(id, "SN-14");
    QTest::keyClick(id, Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(Passes(*window, gauge, 14));

    // The same id on another gauge: asked, and "No" starts nothing.
    GaugeSim other(15, TestDataHome());
    ASSERT_TRUE(WaitFor([&] { return window->Slot(15) != nullptr; }, 10));
    QString asked;
    QTimer::singleShot(200, window.get(), [&asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = box->text();
        box->button(QMessageBox::No)->click();
    });
    QLineEdit* otherId = SlotBox(*window, 15)->findChild<QLineEdit*>("gaugeId");
    QTest::keyClicks(otherId, "SN-14");
    QTest::keyClick(otherId, Qt::Key_Return);
    EXPECT_EQ(asked, "SN-14 has passed already this shift.\n\nUpdate it again?");
    EXPECT_FALSE(window->Slot(15)->running);
}

// On a line the adapter stays in the station and only the gauge behind it is swapped: the next
// gauge's id scanned into the slot retires the last gauge's PASS at once (kept in words), and in
// production mode its Enter starts the new gauge, whose update and record are its own.
TEST_F(Station, AGaugeIdScannedAfterAResultIsTheNextGaugeBehindTheSameAdapter)
{
    auto window = Open();
    ASSERT_TRUE(window->LoadPackage(QString::fromStdString(Package())));
    window->SetProduction(true);
    window->findChild<QCheckBox*>("requireGaugeId")->setChecked(true);
    GaugeSim gauge(23, TestDataHome());
    ASSERT_TRUE(WaitFor([&] { return window->Slot(23) != nullptr; }, 10));
    QLineEdit* id = SlotBox(*window, 23)->findChild<QLineEdit*>("gaugeId");
    QTest::keyClicks(id, "SN-3001");
    QTest::keyClick(id, Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(Passes(*window, gauge, 23));

    gauge.SwapGauge();
    window->RefreshPorts();  // the adapter is the same: nothing tells the new gauge but its scan
    EXPECT_EQ(Shown(*window, 23, "light"), "PASS");
    id->setFocus();
    QTest::keyClick(id, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(id, "SN-3002");
    EXPECT_EQ(Shown(*window, 23, "light"), "") << "the PASS stood beside the next gauge's id";
    EXPECT_TRUE(Shown(*window, 23, "phase").startsWith("ready; previous gauge SN-3001: PASS at "))
        << Shown(*window, 23, "phase").toStdString();
    EXPECT_EQ(window->Slot(23)->statuses, (std::vector<std::string> {"Not Started", "Not Started"}));
    QTest::keyClick(id, Qt::Key_Return);
    ASSERT_TRUE(window->Slot(23)->running) << "the scan's Enter started nothing";
    ASSERT_NO_FATAL_FAILURE(Passes(*window, gauge, 23));
    EXPECT_EQ(gauge.Firmware(), Image());
    const std::vector<RunRecord> runs = StationRuns();
    std::vector<std::string> passed;
    for (const RunRecord& run : runs)
        if (run.portNumber == 23 && run.outcome == kOutcomePassed)
            passed.push_back(run.gaugeId);
    std::sort(passed.begin(), passed.end());
    EXPECT_EQ(passed, (std::vector<std::string> {"SN-3001", "SN-3002"}));
}

// How a slot's run ends, from its runner's last words and its process's end.
TEST(SlotEnd, FollowsTheRunnersSummaryOrItsAbsence)
{
    struct Case {
        const char* outcome;  // of the summary; nullptr: none came
        bool passed;
        bool crashed;
        int exitCode;
        const char* complaint;  // the runner's last line on stderr, as the window keeps it
        SlotResult result;
        const char* reason;
    };
    const Case cases[] = {
        {"passed", true, false, 0, "", SlotResult::Passed, ""},
        {"failed", false, false, 1, "", SlotResult::Failed, "the gauge refused a block four times"},
        {"aborted", false, false, 1, "", SlotResult::Aborted, "the gauge refused a block four times"},
        {"passed", true, true, 0, "", SlotResult::Failed, "the runner ended unexpectedly"},  // killed after its summary
        {nullptr, false, true, 0, "", SlotResult::Failed, "the runner ended unexpectedly"},
        {nullptr, false, false, 2, "COM5 did not open: no such port", SlotResult::Failed, "COM5 did not open: no such port"},
        {nullptr, false, false, 2, "", SlotResult::Failed, "the runner refused to run (exit 2)"},
        {nullptr, false, false, 1, "", SlotResult::Failed, "the runner ended unexpectedly"},
    };
    for (const Case& c : cases) {
        SlotState slot;
        slot.port = 5;
        SLOT_Begin(slot, {"Firmware", "Gain"});
        EXPECT_EQ(SLOT_ItemsShort(slot), "\u00b7\u00b7");
        RunnerEvent item;
        item.event = "item";
        item.item = 1;
        item.component = "Firmware";
        item.status = "Sending";
        SLOT_Apply(slot, item);
        EXPECT_EQ(SLOT_ItemsShort(slot), "\u2026\u00b7");
        if (c.outcome) {
            RunnerEvent summary;
            summary.event = "summary";
            summary.passed = c.passed;
            summary.outcome = c.outcome;
            summary.reason = c.passed ? "" : "the gauge refused a block four times";
            summary.seconds = 12;
            SLOT_Apply(slot, summary);
        }
        SLOT_RunnerEnded(slot, c.crashed, c.exitCode, c.complaint, 3);
        EXPECT_FALSE(slot.running);
        EXPECT_EQ(slot.result, c.result) << (c.outcome ? c.outcome : "no summary") << " " << c.exitCode;
        EXPECT_EQ(slot.reason, c.reason) << (c.outcome ? c.outcome : "no summary") << " " << c.exitCode;
    }
    ShiftFigures none;
    EXPECT_EQ(SHIFT_YieldPercent(none), -1);
}

namespace {

// A slot whose run on the gauge "SN-1" ended with outcome at 14:02, its port seen with adapter a.
SlotState Ended(const char* outcome, bool portGoneFirst = false)
{
    SlotState slot;
    slot.port = 5;
    SLOT_PortSeen(slot, "/dev/serial/by-id/a", "A1");
    SLOT_Begin(slot, {"Firmware"}, "SN-1");
    if (portGoneFirst)
        SLOT_PortGone(slot);
    RunnerEvent summary;
    summary.event = "summary";
    summary.passed = std::string(outcome) == "passed";
    summary.outcome = outcome;
    summary.reason = summary.passed ? "" : "no answer from the gauge";
    SLOT_Apply(slot, summary);
    SLOT_RunnerEnded(slot, false, summary.passed ? 0 : 1, "", 30, "14:02");
    return slot;
}

}  // namespace

// A light that never lies: a slot's result stands only while the gauge that earned it is there.
// Its port gone, back, or showing another adapter, the slot is ready and says the result in words;
// the same adapter still there keeps it.
TEST(SlotLight, StandsOnlyForTheGaugeThatEarnedIt)
{
    struct Case {
        const char* what;
        std::function<bool(SlotState&)> then;  // what happens after the run; true: the gauge id goes
        bool idGoes;
        SlotResult result;
        std::string line;
    };
    const Case cases[] = {
        {"the same adapter still there", [](SlotState& s) { return SLOT_PortSeen(s, "/dev/serial/by-id/a", "A1"); }, false,
         SlotResult::Passed, "Done"},
        {"the port gone", [](SlotState& s) { return SLOT_PortGone(s); }, true, SlotResult::None,
         "unplugged; previous gauge SN-1: PASS at 14:02"},
        {"the port gone and back",
         [](SlotState& s) {
             SLOT_PortGone(s);
             return SLOT_PortSeen(s, "/dev/serial/by-id/a", "A1");
         },
         true, SlotResult::None, "ready; previous gauge SN-1: PASS at 14:02"},
        {"another adapter's serial", [](SlotState& s) { return SLOT_PortSeen(s, "/dev/serial/by-id/a", "B2"); }, true,
         SlotResult::None, "ready; previous gauge SN-1: PASS at 14:02"},
        {"another device", [](SlotState& s) { return SLOT_PortSeen(s, "/dev/serial/by-id/b", "A1"); }, true, SlotResult::None,
         "ready; previous gauge SN-1: PASS at 14:02"},
        // The result retired, the id just scanned stays.
        {"another gauge's id scanned", [](SlotState& s) { return !SLOT_GaugeIdGiven(s); }, false, SlotResult::None,
         "ready; previous gauge SN-1: PASS at 14:02"},
        {"the same path plugged in again between two looks",
         [](SlotState& s) { return SLOT_PortSeen(s, "/dev/serial/by-id/a", "A1", "another plug"); }, true, SlotResult::None,
         "ready; previous gauge SN-1: PASS at 14:02"},
    };
    for (const Case& c : cases) {
        SlotState slot = Ended("passed");
        ASSERT_EQ(slot.result, SlotResult::Passed) << c.what;
        EXPECT_EQ(c.then(slot), c.idGoes) << c.what;
        EXPECT_EQ(slot.result, c.result) << c.what;
        EXPECT_EQ(SLOT_Line(slot), c.line) << c.what;
    }
    // A scan retires nothing where there is nothing to retire: no result yet, or a run under way.
    SlotState fresh;
    EXPECT_FALSE(SLOT_GaugeIdGiven(fresh));
    SlotState running = Ended("passed");
    SLOT_Begin(running, {"Firmware"}, "SN-2");
    EXPECT_FALSE(SLOT_GaugeIdGiven(running));
    EXPECT_TRUE(running.running);
    // A failure is kept in words with its reason; a gauge pulled mid-run never shows its result.
    SlotState failed = Ended("failed");
    SLOT_PortGone(failed);
    EXPECT_EQ(SLOT_Line(failed), "unplugged; previous gauge SN-1: FAIL at 14:02 (no answer from the gauge)");
    SlotState pulled = Ended("passed", true);
    EXPECT_EQ(pulled.result, SlotResult::None);
    EXPECT_EQ(SLOT_Line(pulled), "unplugged; previous gauge SN-1: PASS at 14:02");
}

// The shift kept run by run as runs end is the shift read whole: the counts, the yield overall and
// by port, the reasons and the hours; runs from before midnight or still running count nowhere.
TEST(ShiftState, KeptRunByRunIsTheShiftReadWhole)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string midnight = "2027-01-05T00:00:00.000Z", start = "2027-01-05T06:00:00.000Z";
    struct Known {
        const char* started;
        int port;
        const char* outcome;
        const char* gauge;
        const char* reason;
    };
    const Known known[] = {
        {"2027-01-04T23:00:00.000Z", 3, kOutcomeFailed, "SN0", "old"},
        {"2027-01-05T05:00:00.000Z", 3, kOutcomeFailed, "SN1", "no answer"},
        {"2027-01-05T06:10:00.000Z", 3, kOutcomePassed, "SN1", ""},
        {"2027-01-05T06:20:00.000Z", 4, kOutcomePassed, "SN2", ""},
        {"2027-01-05T07:00:00.000Z", 4, kOutcomeAborted, "SN3", "aborted by the operator"},
        {"2027-01-05T07:30:00.000Z", 3, kOutcomeFailed, "", "no answer"},
        {"2027-01-05T07:40:00.000Z", 4, kOutcomeRunning, "SN9", ""},
    };
    std::vector<RunRecord> runs;
    ShiftState kept = SHIFT_Begin(start, midnight);
    int id = 0;
    for (const Known& k : known) {
        RunRecord run;
        run.runId = std::to_string(++id);
        run.startedUtc = k.started;
        run.portNumber = k.port;
        run.outcome = k.outcome;
        run.gaugeId = k.gauge;
        run.reason = k.reason;
        runs.push_back(run);
        SHIFT_Add(kept, run);
    }
    std::reverse(runs.begin(), runs.end());  // a whole read in any order
    const ShiftFigures whole = SHIFT_Figures(runs, start, midnight), byRun = SHIFT_FiguresOf(kept);
    for (const ShiftFigures* figures : {&whole, &byRun}) {
        EXPECT_EQ(figures->sinceStart.passed, 2);
        EXPECT_EQ(figures->sinceStart.failed, 1);
        EXPECT_EQ(figures->sinceStart.aborted, 1);
        EXPECT_EQ(figures->sinceMidnight.failed, 2);
        EXPECT_EQ(figures->gauges, 4);  // SN1, SN2, SN3 and the run without an id
        EXPECT_EQ(figures->passedFirstTime, 1);
        EXPECT_EQ(figures->reasons, (std::vector<std::pair<std::string, int>> {{"no answer", 2}}));
        EXPECT_EQ(figures->byHour[5].failed, 1);
        EXPECT_EQ(figures->byHour[6].passed, 2);
        EXPECT_EQ(figures->byHour[7].aborted, 1);
        ASSERT_EQ(figures->byPort.size(), 2u);
        // COM3: SN1 failed first, the run without an id failed; COM4: SN2 passed, SN3 aborted.
        EXPECT_EQ(figures->byPort[0].name, "COM3");
        EXPECT_EQ(figures->byPort[0].gauges, 2);
        EXPECT_EQ(figures->byPort[0].passedFirstTime, 0);
        EXPECT_EQ(figures->byPort[0].runs, 3);
        EXPECT_EQ(figures->byPort[1].name, "COM4");
        EXPECT_EQ(figures->byPort[1].gauges, 2);
        EXPECT_EQ(figures->byPort[1].passedFirstTime, 1);
    }
    EXPECT_NE(SHIFTVIEW_Text(byRun).indexOf("First-pass yield by port:\n  COM3: 0 % (0 of 2)\n  COM4: 50 % (1 of 2)"), -1)
        << SHIFTVIEW_Text(byRun).toStdString();
}

// A transfer's block lines fold into one for each tenth of it in the slot's story, the last of
// each tenth kept; other lines stay as they came.
TEST(SlotStory, FoldsTheBlocksIntoTenths)
{
    SlotState slot;
    SLOT_Begin(slot, {"Firmware"});
    RunnerEvent phase;
    phase.event = "phase";
    phase.text = "Switch the gauge on now";
    phase.time = "2027-01-05T02:14:23.456Z";
    SLOT_Apply(slot, phase);
    for (int block = 1; block <= 512; ++block) {
        phase.text = "Firmware block " + std::to_string(block) + " of 512 \u00b7 0:10 left";
        SLOT_Apply(slot, phase);
    }
    phase.text = "Done";
    SLOT_Apply(slot, phase);
    std::vector<std::string> blocks;
    for (const std::string& line : slot.story)
        if (line.find("Firmware block") != std::string::npos)
            blocks.push_back(line.substr(line.find("Firmware block")));
    ASSERT_EQ(blocks.size(), 11u);  // tenths 0 to 9, and the last block
    EXPECT_EQ(blocks[0].rfind("Firmware block 51 of 512", 0), 0u) << blocks[0];
    EXPECT_EQ(blocks.back().rfind("Firmware block 512 of 512", 0), 0u) << blocks.back();
    EXPECT_EQ(slot.story.front(), "02:14:23.456 Switch the gauge on now");
    EXPECT_EQ(slot.story.back(), "02:14:23.456 Done");
}

// The Log opens at its end, where a failure is, and follows the run unless scrolled up.
TEST_F(Station, ASlotsLogOpensAtItsEnd)
{
    SlotLog log(3, nullptr);
    log.show();
    std::vector<std::string> story;
    for (int i = 0; i < 400; ++i)
        story.push_back("line " + std::to_string(i));
    log.Show(story);
    auto* text = log.findChild<QPlainTextEdit*>();
    QScrollBar* bar = text->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    story.push_back("Failed: no answer");
    log.Show(story);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);  // scrolled up to read: left there
    story.push_back("ended: failed");
    log.Show(story);
    EXPECT_EQ(bar->value(), 0);
}

// Export Shift Report: a chosen span starts when the station did and ends now, the file chooser
// opens in the home folder and then where the last report went, and what was written is said
// with its folder.
TEST_F(Station, TheReportsDialogAndItsFilesAreSaid)
{
    const std::string home = TestDataHome() + "/export-home";
    std::filesystem::create_directories(home + "/reports");
    ScopedVariable homeVariable("HOME", home.c_str());
    ScopedVariable configVariable("XDG_CONFIG_HOME", (home + "/.config").c_str());
    auto window = Open();
    std::vector<QString> folders, said;
    QDateTime from, until;
    QPointer<QWidget> answered;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered)
            return;  // none, or the one answered not yet gone
        answered = modal;
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            folders.push_back(files->directory().absolutePath());
            // Typed as an operator would, into the chooser's own name field.
            files->findChild<QLineEdit*>("fileNameEdit")
                ->setText(QString::fromStdString(home + "/reports/shift" + std::to_string(folders.size()) + ".pdf"));
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            said.push_back(box->text());
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        } else if (auto* ask = qobject_cast<QDialog*>(modal)) {
            from = ask->findChild<QDateTimeEdit*>("from")->dateTime();
            until = ask->findChild<QDateTimeEdit*>("until")->dateTime();
            ask->findChildren<QRadioButton*>().at(2)->setChecked(true);  // a chosen span
            QMetaObject::invokeMethod(ask, "accept", Qt::QueuedConnection);
        }
    });
    answer.start(20);
    for (int i = 0; i < 2; ++i)
        window->findChild<QPushButton*>("exportReport")->click();
    answer.stop();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], QDir(QString::fromStdString(home)).absolutePath());
    EXPECT_EQ(folders[1], QDir(QString::fromStdString(home + "/reports")).absolutePath());
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], QString::fromStdString("The report was written: shift1.pdf and shift1.csv in " + home + "/reports"));
    EXPECT_LE(from, until);
    EXPECT_LE(std::abs(until.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_TRUE(std::filesystem::exists(home + "/reports/shift2.pdf"));
    const std::string csv = ReadWholeFile(home + "/reports/shift1.csv");
    EXPECT_NE(csv.find("\nspan,from "), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nprogram,tarvik-station "), std::string::npos) << csv;
}

// The chart's axis counts whole runs: every grid line on a whole number, at most six of them.
TEST(ShiftChart, TheAxisCountsWholeRuns)
{
    const std::vector<std::tuple<int, int, int>> cases = {{0, 1, 2}, {1, 1, 2},   {5, 5, 6},    {6, 6, 4},
                                                          {7, 8, 5}, {23, 25, 6}, {480, 500, 6}};
    for (const auto& [highest, top, ticks] : cases) {
        const AxisSteps steps = SHIFT_AxisSteps(highest);
        EXPECT_EQ(steps.top, top) << highest;
        EXPECT_EQ(steps.ticks, ticks) << highest;
        EXPECT_EQ(steps.top % (steps.ticks - 1), 0) << highest;
        EXPECT_GE(steps.top, highest);
    }
}
