// Whole update runs that succeed, through the real panel against the simulated gauge, and what
// reached the gauge compared byte for byte with the package.
#include "app/applogic.h"
#include "app/comport.h"
#include "app/recording.h"
#include "app/startup.h"
#include "package/packagebuilder.h"
#include "package/probecfgfile.h"
#include "package/updatelist.h"
#include "panel/MainPanelUI.h"
#include "panel/callbacks.h"
#include "panel/panelwindow.h"
#include "platform/ui.h"
#include "process/mainpanel.h"
#include "sim/frames.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"
#include "tests/support/updaterun.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

void Put16(std::vector<uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The frames as the gauge expects them, built here from the records rather than by the senders.
std::vector<uint8_t> GainFrame(std::vector<ProbeGainSettings> records)
{
    std::stable_sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.iProbeType < b.iProbeType; });
    std::vector<uint8_t> payload = {static_cast<uint8_t>(records.size())};
    for (const auto& r : records) {
        payload.push_back(static_cast<uint8_t>(r.iProbeType));
        payload.insert(payload.end(), r.acProbeName, r.acProbeName + 8);
        for (int i = 0; i < 3; ++i) {
            Put16(payload, r.ausGainA[i]);
            Put16(payload, r.ausGainB[i]);
        }
    }
    return BuildFrame(0x8223, payload);
}

std::vector<uint8_t> VPathFrame(std::vector<ProbeVPathSettings> records)
{
    std::stable_sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.iProbeType < b.iProbeType; });
    std::vector<uint8_t> payload = {static_cast<uint8_t>(records.size())};
    for (const auto& r : records) {
        payload.push_back(static_cast<uint8_t>(r.iProbeType));
        payload.insert(payload.end(), r.acProbeName, r.acProbeName + 8);
        Put32(payload, r.uiTableParam);
        Put16(payload, r.usTableParam);
        for (const auto& entry : r.astTable) {
            Put32(payload, entry.uiFirst);
            Put32(payload, entry.uiSecond);
        }
    }
    return BuildFrame(0x822A, payload);
}

std::vector<uint8_t> PcfFrame(const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> payload(image.begin() + 4, image.begin() + 24);
    Put32(payload, 1420);
    payload.insert(payload.end(), image.begin() + 264, image.end());
    return BuildFrame(0x822B, payload);
}

std::vector<uint8_t> DeleteFrame()
{
    std::vector<uint8_t> payload = {0x11, 0x0A, 0, 0};
    payload.resize(24, 0);
    return BuildFrame(0x822D, payload);
}

unsigned Field16(const std::vector<uint8_t>& frame, std::size_t at)
{
    return frame[at] | (frame[at + 1] << 8);
}

}  // namespace

TEST_F(UpdateRun, EveryKindIsSentInPackageOrder)
{
    const std::vector<ProbeGainSettings> gain = {PACKAGE_GainRecord(7, "PROBE7"), PACKAGE_GainRecord(0x105, "PROBE-05"),
                                                 PACKAGE_GainRecord(2, "P2")};
    const std::vector<ProbeVPathSettings> vpath = {PACKAGE_VPathRecord(9, "V9"), PACKAGE_VPathRecord(3, "V3")};
    const std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("PROBE-X", 8);
    const std::string language = PACKAGE_LanguageFile(3, "ENG", "V1", 4500);
    cable = GaugeSim::Cable::PseudoTerminal;  // the whole run over a real terminal, as the log says
    Prepare({FirmwareRecord(2 * 1024 + 1),
             {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream(gain), {}},
             {UPDATE_ITEM_VPATH, "V1", PACKAGE_VPathStream(vpath), {}},
             {UPDATE_ITEM_PROBE_CONFIG, "P1", std::string(pcf.begin(), pcf.end()), {}},
             {UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}},
             {UPDATE_ITEM_LANGUAGE, "L1", language, {}}});
    Run();

    EXPECT_EQ(Statuses(), std::vector<std::string>(6, "Sent"));
    EXPECT_TRUE(Green());
    // The load said the package's name and signature state; the run added its own lines.
    EXPECT_EQ(loadLines, (std::vector<std::string> {"Package Update.zip unsigned: this station checks no signatures"}));
    EXPECT_EQ(StatusLines(), (std::vector<std::string> {"Gauge Booted", "All Updates Completed"}));
    // The pseudo-terminal refuses low latency, which is said once.
    EXPECT_EQ(LogMessages(),
              (std::vector<std::string> {"LoadUpdateFile::Package Unsigned", "STATE::APP_STATE_READY",
                                         "OpenComConfig::COM4 Low Latency Not Set (Inappropriate ioctl for device)",
                                         "STATE::APP_STATE_FIRMWARE", "STATE::APP_STATE_DONE - OK"}));
    EXPECT_EQ(gauge->Firmware(), image);
    EXPECT_EQ(gauge->BlockFramesReceived(), 3);

    std::vector<std::vector<uint8_t>> frames = gauge->SettingsFrames();
    ASSERT_EQ(frames.size(), 7u);  // gain, V-path, PCF, delete, three language blocks
    EXPECT_EQ(frames[0], GainFrame(gain));
    EXPECT_EQ(frames[0][8], 2);  // sorted by type: 2, 7, 0x105 (its type byte 5)
    EXPECT_EQ(frames[0][29], 7);
    EXPECT_EQ(frames[0][50], 5);
    EXPECT_EQ(frames[1], VPathFrame(vpath));
    EXPECT_EQ(frames[2], PcfFrame(pcf));
    EXPECT_EQ(frames[3], DeleteFrame());
    const unsigned sizes[] = {2000, 2000, 500};
    for (unsigned block = 1; block <= 3; ++block) {
        const std::vector<uint8_t>& frame = frames[3 + block];
        ASSERT_EQ(frame.size(), 2035u);
        EXPECT_EQ(Field16(frame, 3), 0x822Eu);
        EXPECT_TRUE(std::all_of(frame.begin() + 7, frame.begin() + 27, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(Field16(frame, 27), 3u);
        EXPECT_EQ(Field16(frame, 29), block);
        EXPECT_EQ(Field16(frame, 31), sizes[block - 1]);
    }
    const std::vector<uint8_t> received = gauge->LanguageFile();
    EXPECT_EQ(std::string(received.begin(), received.end()), language);
}

TEST_F(UpdateRun, OrderFollowsTheList)
{
    const std::vector<ProbeGainSettings> gain = {PACKAGE_GainRecord(4, "G4")};
    Prepare({{UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream(gain), {}}, FirmwareRecord(1024)});
    // The gain table goes to the firmware already running; then the operator switches the gauge
    // on again for its bootloader.
    // Not before the firmware procedure has the port open at its own settings.
    When([this] { return RowShows(2, "Sending"); }, [this] { gauge->At(0.3, [this] { gauge->SwitchOn(); }); });
    Run();
    EXPECT_EQ(Statuses(), (std::vector<std::string> {"Sent", "Sent"}));
    EXPECT_TRUE(Green());
    ASSERT_EQ(gauge->SettingsFrames().size(), 1u);
    EXPECT_EQ(gauge->SettingsFrames()[0], GainFrame(gain));
    EXPECT_EQ(gauge->Firmware(), image);
}

// The item the run works on now, as the run's state holds it: the firmware through its transfer
// and its boot wait, then the gain table; none once the run has ended.
TEST_F(UpdateRun, TheCurrentItemIsTheOneBeingWorkedOn)
{
    Prepare({FirmwareRecord(2048), {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(4, "G4")}), {}}});
    std::vector<std::pair<std::string, int>> seen;
    const auto look = [&seen](const char* when) { return [&seen, when] { seen.emplace_back(when, APPLOGIC_CurrentItem()); }; };
    When([this] { return gauge->BlockFramesReceived() >= 1; }, look("transfer"));
    When([this] { return gauge->Completed(); }, look("boot wait"));
    When([this] { return !gauge->SettingsFrames().empty(); }, look("gain"));
    EXPECT_EQ(APPLOGIC_CurrentItem(), 0);
    Run();
    EXPECT_TRUE(Green());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>> {{"transfer", 1}, {"boot wait", 1}, {"gain", 2}}));
    EXPECT_EQ(APPLOGIC_CurrentItem(), 0);
}

TEST_F(UpdateRun, EachGainItemSendsItsOwnTable)
{
    const std::vector<ProbeGainSettings> first = {PACKAGE_GainRecord(1, "FIRST")};
    const std::vector<ProbeGainSettings> second = {PACKAGE_GainRecord(2, "SECOND"), PACKAGE_GainRecord(3, "THIRD")};
    Prepare({{UPDATE_ITEM_GAIN, "A", PACKAGE_GainStream(first), {}}, {UPDATE_ITEM_GAIN, "B", PACKAGE_GainStream(second), {}}},
            ApplicationOnly());
    Run();
    EXPECT_TRUE(Green());
    std::vector<std::vector<uint8_t>> frames = gauge->SettingsFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], GainFrame(first));
    EXPECT_EQ(frames[1], GainFrame(second));
}

TEST_F(UpdateRun, ResetPreparesTheNextGauge)
{
    Prepare({{UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}}, ApplicationOnly());
    Run();
    ASSERT_TRUE(Green());
    EXPECT_FALSE(PanelControl("PANEL_LOAD_FILE")->isEnabled());
    EXPECT_FALSE(PanelControl("PANEL_START_UPDATE")->isEnabled());
    EXPECT_FALSE(APPLOGIC_LookForTheGauge());  // the gauge that passed is there: the light stays
    EXPECT_TRUE(Green());
    ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    EXPECT_EQ(Statuses(), std::vector<std::string> {"Not Started"});
    EXPECT_FALSE(LedLit());
    EXPECT_EQ(StatusBoxText(), "");
    EXPECT_TRUE(PanelControl("PANEL_START_UPDATE")->isEnabled());
}

// An abort that comes the moment the run begins (here: as the window is told the run's state, before
// the first item) is the run's, not lost to its start: a gauge that is never switched on cannot
// hold the run, which ends aborted by the operator with nothing sent.
TEST_F(UpdateRun, AnAbortAsTheRunBeginsIsTheRuns)
{
    Prepare({FirmwareRecord(2048)});
    static OperatorView abortsAtTheStart = MAINPANEL_QuietView();
    abortsAtTheStart.stateChanged = [](AppState state) {
        if (state == APP_STATE_FIRMWARE)
            APPLOGIC_SetAbort();
    };
    MAINPANEL_SetView(&abortsAtTheStart);
    Run(-1);
    MAINPANEL_ShowInWindow();  // the window's own view again, for the tests after this one
    EXPECT_EQ(APPLOGIC_LastVerdict().outcome, RunOutcome::Aborted);
    EXPECT_EQ(APPLOGIC_LastVerdict().code, Cause::Operator);
    EXPECT_EQ(APPLOGIC_LastVerdict().cause, "aborted by the operator");
    EXPECT_FALSE(gauge->UpdateCommandReceived());
    EXPECT_EQ(gauge->BlockFramesReceived(), 0);
}

// A light that stands only for its gauge: the gauge that passed unplugged, the port is said lost
// and the light goes out; the result stays in words in the status box.
TEST_F(UpdateRun, ThePassGoesWithItsGauge)
{
    cable = GaugeSim::Cable::PseudoTerminal;  // its device goes when it is unplugged
    Prepare({{UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}}, ApplicationOnly());
    Run();
    ASSERT_TRUE(Green());
    gauge.reset();  // unplugged
    EXPECT_TRUE(APPLOGIC_LookForTheGauge());
    EXPECT_FALSE(LedLit());
    EXPECT_EQ(PanelControl("PANEL_RESULT_LED")->accessibleName(), "Result");
    EXPECT_EQ(PortStatusText(), kPortLostText);
    EXPECT_EQ(gePortState, PORT_STATE_CLOSED);
    EXPECT_NE(StatusBoxText().find("All Updates Completed"), std::string::npos) << StatusBoxText();
    EXPECT_NE(StatusBoxText().find("The gauge went away: the result above was its own"), std::string::npos) << StatusBoxText();
    EXPECT_FALSE(APPLOGIC_LookForTheGauge());  // said once
}

// Closing the window during a run asks first: no lets the run finish and the program stay; yes
// aborts at once, the run is recorded aborted, and the program quits once it has ended.
TEST_F(UpdateRun, ClosingTheWindowDuringARunAsksFirst)
{
    Prepare({FirmwareRecord(2048)});
    uiseam::AnswerNextConfirm(false);
    When([this] { return RowShows(1, "Sending"); }, [] { PanelWindow()->close(); });
    Run();
    EXPECT_EQ(giExitApp, 0);
    ASSERT_FALSE(uiseam::TakeMessagePopups().empty());
    EXPECT_EQ(Statuses(), std::vector<std::string> {"Sent"});
    EXPECT_TRUE(Green());

    Click("PANEL_RESET_NEXT");
    uiseam::AnswerNextConfirm(true);
    When([this] { return RowShows(1, "Sending"); }, [] { PanelWindow()->close(); });
    Run();
    const std::vector<uiseam::Popup> asked = uiseam::TakeMessagePopups();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Abort the update and quit?");
    EXPECT_EQ(giExitApp, 1);  // the main loop ends now
    EXPECT_EQ(gbQuitAfterRun, true);
    EXPECT_TRUE(Red());
    EXPECT_EQ(RECORDING_LastRun().outcome, kOutcomeAborted);
    EXPECT_EQ(RECORDING_LastRun().reason, "aborted by the operator");
    giExitApp = 0;
    gbQuitAfterRun = false;
}

namespace {

QMessageBox* CloseQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->text() == "Abort the update and quit?")
            return box;
    return nullptr;
}

}  // namespace

// The close question holds no run: the blocks go on while it is open; yes then aborts the run.
// Unanswered, it goes with the run that ends meanwhile, and the program stays.
TEST_F(UpdateRun, TheCloseQuestionHoldsNoRun)
{
    uiseam::CloseMessagePopupsAtOnce(false);
    Prepare({FirmwareRecord(8 * 1024)});
    int blocksWhenAsked = -1;
    When([this] { return gauge->BlockFramesReceived() >= 1; },
         [&] {
             PanelWindow()->close();
             blocksWhenAsked = gauge->BlockFramesReceived();
         });
    When([&] { return CloseQuestion() && gauge->BlockFramesReceived() >= blocksWhenAsked + 3; },
         [] { CloseQuestion()->button(QMessageBox::Yes)->click(); });
    Run();
    EXPECT_GE(gauge->BlockFramesReceived(), blocksWhenAsked + 3) << "the run stood still behind the question";
    EXPECT_TRUE(Red());
    EXPECT_EQ(RECORDING_LastRun().outcome, kOutcomeAborted);
    EXPECT_EQ(giExitApp, 1);
    giExitApp = 0;
    gbQuitAfterRun = false;

    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    Prepare({FirmwareRecord(8 * 1024)});  // a gauge switched off and on again
    When([this] { return gauge->BlockFramesReceived() >= 1; }, [] { PanelWindow()->close(); });
    Run();
    EXPECT_TRUE(Green());
    EXPECT_EQ(CloseQuestion(), nullptr) << "the question outlived its run";
    EXPECT_EQ(giExitApp, 0);
    uiseam::CloseMessagePopupsAtOnce(true);
}

// A gauge pulled mid-run: the port is closed and says so, Start waits until it is opened again,
// and opened again the field says so; the retry keeps its Gauge ID (Reset after a failure is a
// retry of the same gauge), a pass empties it.
TEST_F(UpdateRun, ALostPortMustBeOpenedAgain)
{
    GaugeBehaviour vanishing;
    vanishing.blockFaults = {{1, BlockFault::Vanish}};
    Prepare({FirmwareRecord(2048)}, vanishing);
    SetCtrlVal(ghPanel, PANEL_GAUGE_ID, "SN-7");
    Run();
    EXPECT_TRUE(Red());
    EXPECT_EQ(PortStatusText(), "Port lost: the gauge or its cable went away");
    EXPECT_EQ(gePortState, PORT_STATE_CLOSED);
    ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    EXPECT_FALSE(PanelControl("PANEL_START_UPDATE")->isEnabled());
    std::string gaugeId;
    GetCtrlVal(ghPanel, PANEL_GAUGE_ID, &gaugeId);
    EXPECT_EQ(gaugeId, "SN-7");

    PlugInGauge();  // its link goes with the old one; plugged in again
    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    EXPECT_EQ(PortStatusText(), "Port Opened");
    EXPECT_TRUE(PanelControl("PANEL_START_UPDATE")->isEnabled());
    Run();
    EXPECT_TRUE(Green());
    EXPECT_EQ(PortStatusText(), "Port Opened");
    EXPECT_EQ(RECORDING_LastRun().gaugeId, "SN-7");
    ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    GetCtrlVal(ghPanel, PANEL_GAUGE_ID, &gaugeId);
    EXPECT_EQ(gaugeId, "");
}

// History is read-only while a run goes on: its outcome choice and Export wait for the end.
TEST_F(UpdateRun, HistoryWaitsForTheRun)
{
    Prepare({FirmwareRecord(2048)});
    ASSERT_TRUE(Click("PANEL_HISTORY"));
    bool dimmedDuringTheRun = false;
    When([this] { return RowShows(1, "Sending"); },
         [&dimmedDuringTheRun] {
             QWidget* history = TopLevelWindow("HISTORY");
             dimmedDuringTheRun = history && !history->findChild<QWidget*>("HISTORY_EXPORT")->isEnabled() &&
                                  !history->findChild<QWidget*>("HISTORY_OUTCOME")->isEnabled();
         });
    Run();
    EXPECT_TRUE(dimmedDuringTheRun);
    ASSERT_NE(TopLevelWindow("HISTORY"), nullptr);
    EXPECT_TRUE(TopLevelWindow("HISTORY")->findChild<QWidget*>("HISTORY_EXPORT")->isEnabled());
    TopLevelWindow("HISTORY")->hide();
}

// Closing and saying yes in each wait of a run: the run is aborted at once, recorded "aborted",
// and the program is to quit; the port is closed at the program's end (its shutdown's first step).
TEST_F(UpdateRun, ClosingInEachWaitAbortsThere)
{
    struct Wait {
        const char* phase;  // the phase line the close comes in
        bool switchOn;
        GaugeBehaviour behaviour;
        std::vector<PackageRecord> records;
    };
    GaugeBehaviour silent;
    silent.statusMessages = false;
    const std::vector<PackageRecord> gain = {{UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}}};
    const Wait waits[] = {
        {"Switch the gauge on now", false, {}, {FirmwareRecord(2048)}},
        {"Firmware block 1 of 2", true, {}, {FirmwareRecord(2048)}},
        {"Waiting for the gauge to start", true, silent, {FirmwareRecord(2048)}},
        {"Sending Gain", true, ApplicationOnly(silent), gain},
    };
    for (const Wait& wait : waits) {
        Prepare(wait.records, wait.behaviour);
        uiseam::AnswerNextConfirm(true);
        const std::string phase = wait.phase;
        When([phase] { return PhaseText().rfind(phase, 0) == 0; }, [] { PanelWindow()->close(); });
        Run(wait.switchOn ? 0.3 : -1);
        EXPECT_EQ(uiseam::TakeMessagePopups().size(), 1u) << wait.phase;
        EXPECT_EQ(giExitApp, 1) << wait.phase;
        EXPECT_TRUE(Red()) << wait.phase;
        EXPECT_EQ(RECORDING_LastRun().outcome, kOutcomeAborted) << wait.phase;
        EXPECT_EQ(PhaseText(), "Failed: aborted by the operator") << wait.phase;
        giExitApp = 0;
        gbQuitAfterRun = false;
        ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));  // closed, as the program's end closes it
        EXPECT_EQ(gePortState, PORT_STATE_CLOSED);
        ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    }
}
