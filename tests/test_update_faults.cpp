// A table of misbehaving gauges and operator aborts, each run through the real panel against the
// simulated gauge: the status texts, item statuses, indicator and log lines each must give. Every
// case ends within its deadlines, which pass on the gauge's own clock when it runs in process.
#include "app/applogic.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"
#include "tests/support/updaterun.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>

#include <sys/resource.h>

namespace {

enum class Package { Firmware, LongFirmware, FirmwareDelete, FirmwareDeleteGain, FirmwareGain, Gain, DeleteGain, Language };

constexpr const char* kTransferAborted = "Transfer Aborted";
enum class Abort { Never, WhenSending, WhenTextShown, WhenBlocksReceived, WhenFramesReceived, WhenCompleted };

// A row names only what differs from a gauge that behaves and an operator who waits.
struct FaultCase {
    const char* name = "";
    Package package = Package::Firmware;
    GaugeBehaviour behaviour = {};
    Abort abort = Abort::Never;
    const char* abortText = "";  // for WhenTextShown
    int abortCount = 0;          // for WhenBlocksReceived and WhenFramesReceived
    bool switchOn = true;
    std::vector<std::string> statuses = {};  // the items' statuses at the end
    bool green = false;
    std::vector<std::string> lines = {};        // the status box, whole
    std::vector<std::string> logContains = {};  // in this order, among the others
    int framesReceived = -1;                    // settings frames the gauge received, when given
    const char* endsSoonAfter = nullptr;        // the run ends within a second of this status text
    const char* phase = nullptr;                // the phase line at the end ("Done" when green)
    // Most cases run against a gauge in process, in no time; these keep a real pseudo-terminal for
    // the truth of file descriptors.
    GaugeSim::Cable cable = GaugeSim::Cable::InProcess;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c)
{
    return out << c.name;
}

GaugeBehaviour SlowBoot(int bootMs)
{
    GaugeBehaviour behaviour;
    behaviour.bootMs = bootMs;
    return behaviour;
}

GaugeBehaviour Blocks(std::map<int, BlockFault> faults)
{
    GaugeBehaviour behaviour;
    behaviour.blockFaults = std::move(faults);
    return behaviour;
}

GaugeBehaviour Frames(std::map<int, FrameFault> faults, bool statusMessages = true)
{
    GaugeBehaviour behaviour;
    behaviour.bootloader = false;
    behaviour.frameFaults = std::move(faults);
    behaviour.statusMessages = statusMessages;
    return behaviour;
}

GaugeBehaviour NoStatus(GaugeBehaviour behaviour = {})
{
    behaviour.statusMessages = false;
    return behaviour;
}

const std::vector<std::string> kDone = {"Gauge Booted", "All Updates Completed"};
constexpr const char* kMissedText = "The gauge started its firmware before the update could catch it: switch it off and on again";

GaugeBehaviour ApplicationOnlyGauge()
{
    GaugeBehaviour behaviour;
    behaviour.bootloader = false;
    return behaviour;
}

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

const FaultCase kCases[] = {
    {.name = "BlockRejectedOnce",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::Reject}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = Then({"Block 0 Error"}, kDone),
     .cable = GaugeSim::Cable::PseudoTerminal},
    {.name = "BlockRejectedFourTimes",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::Reject}, {1, BlockFault::Reject}, {2, BlockFault::Reject}, {3, BlockFault::Reject}}),
     .statuses = {"Failed"},
     .lines = {"Block 0 Error", "Block 0 Error", "Block 0 Error", "Block 0 Error", "Aborted at Block 0", "Transfer Aborted",
               "Update Failed!"},
     .logContains = {"STATE::APP_STATE_FIRMWARE", "FIRMWAREUPDATE_UpdateGauge::Transfer Failed", "STATE::APP_STATE_DONE - Fail"},
     .endsSoonAfter = kTransferAborted,
     .phase = "Failed: the gauge refused a block four times"},
    {.name = "AnswersThatFailTheirCheckFourTimesSaySo",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::BadCrc}, {1, BlockFault::BadCrc}, {2, BlockFault::BadCrc}, {3, BlockFault::BadCrc}}),
     .statuses = {"Failed"},
     .lines = {"CRC Failed at Block 0", "CRC Failed at Block 0", "CRC Failed at Block 0", "CRC Failed at Block 0",
               "Aborted at Block 0", "Transfer Aborted", "Update Failed!"},
     .phase = "Failed: the gauge's answers to block 0 failed their check four times"},
    {.name = "ABlocksMixedFaultsAreEachCounted",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::Reject}, {1, BlockFault::BadCrc}, {2, BlockFault::Reject}, {3, BlockFault::Silent}}),
     .statuses = {"Failed"},
     .lines = {"Block 0 Error", "CRC Failed at Block 0", "Block 0 Error", "RX Timeout at Block 0", "Aborted at Block 0",
               "Transfer Aborted", "Update Failed!"},
     .phase = "Failed: block 0 was not taken in four sends: 2 refused, 1 failed their check, 1 unanswered"},
    {.name = "AnswerWithBadCrc",
     .package = Package::Firmware,
     .behaviour = Blocks({{1, BlockFault::BadCrc}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = Then({"CRC Failed at Block 1"}, kDone)},
    {.name = "AnswerWithAnotherCommand",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::WrongCommand}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = Then({"CMD Error at Block 0"}, kDone)},
    {.name = "AnswerForAnotherBlock",
     .package = Package::Firmware,
     .behaviour = Blocks({{1, BlockFault::WrongBlock}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = Then({"RX Timeout at Block 1"}, kDone)},
    {.name = "NoAnswer",
     .package = Package::Firmware,
     .behaviour = Blocks({{2, BlockFault::Silent}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = Then({"RX Timeout at Block 2"}, kDone)},
    {.name = "NoiseInsteadOfAnAnswer",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::Noise}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = Then({"RX Timeout at Block 0"}, kDone)},
    {.name = "AnswerStopsAfterItsHead",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::Truncated}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = Then({"RX Timeout at Block 0"}, kDone)},
    {.name = "OverlongAnswer",
     .package = Package::Firmware,
     .behaviour = Blocks({{0, BlockFault::Overlong}}),
     .statuses = {"Failed"},
     .lines = {"Transfer Aborted", "Update Failed!"},
     .logContains = {"FIRMWAREUPDATE_TransferImageToGauge::Size Error"},
     .endsSoonAfter = kTransferAborted,
     .phase = "Failed: the gauge's answer to a block was malformed"},
    // Every block taken and no completion line: the wait for it ends at its bound.
    {.name = "NoCompletionAfterTheLastBlock",
     .package = Package::Firmware,
     .behaviour = Blocks({{2, BlockFault::NoCompletion}}),
     .statuses = {"Failed"},
     .lines = {"No Completion from the Gauge", "Update Failed!"},
     .logContains = {"FIRMWAREUPDATE_UpdateGauge::Completion Timeout"},
     .phase = "Failed: the gauge took every block but did not report the update complete"},
    // A stray byte shifts the completion line out of its read, and the new firmware talks: the
    // gauge seems updated, and the words say to check it.
    {.name = "ACompletionLineLostToAStrayByteSaysTheGaugeSeemsUpdated",
     .package = Package::Firmware,
     .behaviour = Blocks({{2, BlockFault::StrayBeforeCompletion}}),
     .statuses = {"Failed"},
     .lines = {"No Completion from the Gauge", "Update Failed!"},
     .logContains = {"FIRMWAREUPDATE_UpdateGauge::Completion Timeout"},
     .phase = "Failed: the gauge's completion line never came, but it talks as its new firmware does: it seems updated; "
              "check it"},
    {.name = "GaugeVanishesDuringTheTransfer",
     .package = Package::Firmware,
     .behaviour = Blocks({{1, BlockFault::Vanish}}),
     .statuses = {"Failed"},
     .lines = {"Transfer Aborted", "The gauge went away (cable or power)", "Update Failed!"},
     .logContains = {"FIRMWAREUPDATE_UpdateGauge::Transfer Failed"},
     .endsSoonAfter = kTransferAborted,
     .phase = "Failed: the gauge went away (cable or power)",
     .cable = GaugeSim::Cable::PseudoTerminal},
    // The firmware stays "Sending" until the new firmware speaks; a silent gauge fails it, and the
    // next item still gets its own chances (here it hears nothing either).
    {.name = "NoStatusMessageAfterTheFirmware",
     .package = Package::FirmwareDelete,
     .behaviour = NoStatus(),
     .statuses = {"Failed", "Failed"},
     .lines = {"No Responce, Retrying", "No Responce, Retrying", "Failed.", "Update Failed!"},
     .framesReceived = 0},
    // New firmware that speaks only 16.5 s after completion (after the boot wait's 15 s): the gain
    // item's own wait hears it, and the firmware counts as sent.
    {.name = "ASlowGaugeIsHeardByTheNextItem",
     .package = Package::FirmwareGain,
     .behaviour = SlowBoot(16500),
     .statuses = {"Sent", "Sent"},
     .green = true,
     .lines = {"No Responce, Retrying", "No Responce, Retrying", "Failed.", "Gauge Booted", "All Updates Completed"},
     .framesReceived = 1},
    {.name = "NoStatusMessageAfterTheLastItemsFirmware",
     .package = Package::Firmware,
     .behaviour = NoStatus(),
     .statuses = {"Failed"},
     .lines = {"No Responce, Retrying", "No Responce, Retrying", "Failed.", "Update Failed!"},
     .framesReceived = 0,
     .phase = "Failed: the new firmware did not start"},
    {.name = "SettingsFrameRejectedOnce",
     .package = Package::Gain,
     .behaviour = Frames({{0, FrameFault::Reject}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = {"All Updates Completed"},
     .logContains = {"GAINUPDATE_UpdateGauge::Gain Setting Failed"},
     .framesReceived = 2},
    {.name = "SettingsFrameRejectedTwice",
     .package = Package::Gain,
     .behaviour = Frames({{0, FrameFault::Reject}, {1, FrameFault::Reject}}),
     .statuses = {"Failed"},
     .lines = {"Update Failed!"},
     .logContains = {"GAINUPDATE_UpdateGauge::Gain Setting Failed", "GAINUPDATE_UpdateGauge::Aborted"},
     .framesReceived = 2,
     .phase = "Failed: the gauge refused the item twice"},
    {.name = "NoAcknowledgement",
     .package = Package::Gain,
     .behaviour = Frames({{0, FrameFault::Silent}, {1, FrameFault::Silent}}),
     .statuses = {"Failed"},
     .lines = {"Update Failed!"},
     .framesReceived = 2,
     .phase = "Failed: no answer from the gauge"},
    {.name = "AcknowledgementWithBadCrc",
     .package = Package::Gain,
     .behaviour = Frames({{0, FrameFault::BadCrc}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = {"All Updates Completed"},
     .logContains = {"SERIALCMDS_CheckForRxData::CRC Error"},
     .framesReceived = 2},
    // A header no frame can have (shorter than a header) is noise: the acknowledgement after it is read.
    {.name = "AHeaderShorterThanAHeaderIsNoise",
     .package = Package::Gain,
     .behaviour = Frames({{0, FrameFault::ShortHeader}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = {"All Updates Completed"},
     .logContains = {"SERIALCMDS_CheckForRxData::Length Error=3"},
     .framesReceived = 1},
    {.name = "DeleteRequestRejectedEveryTime",
     .package = Package::DeleteGain,
     .behaviour = Frames({{0, FrameFault::Reject}, {1, FrameFault::Reject}}),
     .statuses = {"Failed", "Sent"},
     .lines = {"Update Failed!"},
     .logContains = {"PROBECONFIGUPDATE_DeleteProbes::Failed", "PROBECONFIGUPDATE_DeleteProbes::Aborted",
                     "STATE::APP_STATE_DONE - Fail"},
     .framesReceived = 3},
    {.name = "AbortDuringTheDeleteRequest",
     .package = Package::DeleteGain,
     .behaviour = Frames({{0, FrameFault::Silent}}),
     .abort = Abort::WhenFramesReceived,
     .abortCount = 1,
     .statuses = {"Failed", "Failed"},
     .lines = {"Update Aborted!", "Update Failed!"},
     .framesReceived = 1},
    {.name = "FirstLanguageBlockRejected",
     .package = Package::Language,
     .behaviour = Frames({{0, FrameFault::Reject}}),
     .statuses = {"Sent"},
     .green = true,
     .lines = {"All Updates Completed"},
     .logContains = {"LANGUAGEUPDATE_UpdateGauge::LangFile Failed"},
     .framesReceived = 4},
    {.name = "LaterLanguageBlockUnanswered",
     .package = Package::Language,
     .behaviour = Frames({{1, FrameFault::Silent}}),
     .statuses = {"Failed"},
     .lines = {"Update Failed!"},
     .framesReceived = 2},
    {.name = "GaugeVanishesDuringASettingsExchange",
     .package = Package::Gain,
     .behaviour = Frames({{0, FrameFault::Vanish}}),
     .statuses = {"Failed"},
     .lines = {"The gauge went away (cable or power)", "Update Failed!"},
     .logContains = {"SERIALCMDS_CheckForRxData::GetInQLen=-8"},
     .framesReceived = 1,
     .phase = "Failed: the gauge went away (cable or power)",
     .cable = GaugeSim::Cable::PseudoTerminal},
    {.name = "AbortWhileWaitingForTheBootloader",
     .package = Package::Firmware,
     .abort = Abort::WhenSending,
     .switchOn = false,
     .statuses = {"Failed"},
     .lines = {"Update Aborted!", "Update Failed!"},
     .phase = "Failed: aborted by the operator"},
    {.name = "AbortDuringTheBlockTransfer",
     .package = Package::LongFirmware,
     .abort = Abort::WhenBlocksReceived,
     .abortCount = 3,
     .statuses = {"Failed"},
     .lines = {"Update Aborted!", "Transfer Aborted", "Update Failed!"},
     .phase = "Failed: aborted by the operator",
     .cable = GaugeSim::Cable::PseudoTerminal},
    {.name = "AbortDuringTheBootWait",
     .package = Package::FirmwareDeleteGain,
     .behaviour = NoStatus(),
     .abort = Abort::WhenCompleted,
     .statuses = {"Failed", "Failed", "Failed"},
     .lines = {"Update Aborted!", "Update Failed!"},
     .framesReceived = 0},
    {.name = "AbortWhileWaitingForAStatusMessage",
     .package = Package::Gain,
     .behaviour = Frames({}, false),
     .abort = Abort::WhenSending,
     .statuses = {"Failed"},
     .lines = {"Update Aborted!", "Update Failed!"},
     .framesReceived = 0},
    {.name = "AbortWhileWaitingForAnAcknowledgement",
     .package = Package::Gain,
     .behaviour = Frames({{0, FrameFault::Silent}}),
     .abort = Abort::WhenFramesReceived,
     .abortCount = 1,
     .statuses = {"Failed"},
     .lines = {"Update Aborted!", "Update Failed!"},
     .framesReceived = 1},
    // The gauge's firmware already talks when the run begins: its bootloader's window passed first.
    {.name = "BootloaderMissedIsSaidAndTheOperatorAborts",
     .package = Package::Firmware,
     .behaviour = ApplicationOnlyGauge(),
     .abort = Abort::WhenTextShown,
     .abortText = kMissedText,
     .statuses = {"Failed"},
     .lines = {kMissedText, "Update Aborted!", "Update Failed!"},
     .logContains = {"STATE::APP_STATE_FIRMWARE", "FIRMWAREUPDATE_UpdateGauge::Bootloader Missed", "STATE::APP_STATE_DONE - Fail"},
     .phase = "Failed: aborted by the operator"},
    {.name = "AbortDuringTheLanguageTransfer",
     .package = Package::Language,
     .behaviour = Frames({{1, FrameFault::Silent}}),
     .abort = Abort::WhenFramesReceived,
     .abortCount = 2,
     .statuses = {"Failed"},
     .lines = {"Update Aborted!", "Update Failed!"},
     .framesReceived = 2},
};

class Faults : public UpdateRun, public ::testing::WithParamInterface<FaultCase> {
protected:
    std::vector<PackageRecord> Records(Package package)
    {
        const PackageRecord gain {UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}};
        const PackageRecord erase {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}};
        switch (package) {
        case Package::Firmware:
            return {FirmwareRecord(2 * 1024 + 100)};
        case Package::LongFirmware:
            return {FirmwareRecord(40 * 1024)};
        case Package::FirmwareDelete:
            return {FirmwareRecord(1024), erase};
        case Package::FirmwareGain:
            return {FirmwareRecord(1024), gain};
        case Package::FirmwareDeleteGain:
            return {FirmwareRecord(1024), erase, gain};
        case Package::Gain:
            return {gain};
        case Package::DeleteGain:
            return {erase, gain};
        case Package::Language:
            return {{UPDATE_ITEM_LANGUAGE, "L", PACKAGE_LanguageFile(3, "ENG", "V1", 4500), {}}};
        }
        return {};
    }
};

}  // namespace

TEST_P(Faults, EndAsTheyMust)
{
    const FaultCase& c = GetParam();
    cable = c.cable;
    Prepare(Records(c.package), c.behaviour);
    switch (c.abort) {
    case Abort::Never:
        break;
    case Abort::WhenSending:
        PressWhen([this] { return RowShows(1, "Sending"); }, "PANEL_ABORT");
        break;
    case Abort::WhenTextShown:
        PressWhen([&c] { return StatusBoxText().find(c.abortText) != std::string::npos; }, "PANEL_ABORT");
        break;
    case Abort::WhenBlocksReceived:
        PressWhen([this, &c] { return gauge->BlockFramesReceived() >= c.abortCount; }, "PANEL_ABORT");
        break;
    case Abort::WhenFramesReceived:
        PressWhen([this, &c] { return static_cast<int>(gauge->SettingsFrames().size()) >= c.abortCount; }, "PANEL_ABORT");
        break;
    case Abort::WhenCompleted: {
        // Half a second after the bootloader's completion line the tool is in its boot wait.
        auto completedAt = std::make_shared<double>(0);
        PressWhen(
            [this, completedAt] {
                if (*completedAt == 0 && gauge->Completed())
                    *completedAt = Timer();
                return *completedAt != 0 && Timer() - *completedAt > 0.5;
            },
            "PANEL_ABORT");
        break;
    }
    }
    // On the gauge's clock, in its whole ticks: when the text was seen, and when the run ended.
    long long textShownAt = -1;
    if (c.endsSoonAfter)
        When([&c] { return StatusBoxText().find(c.endsSoonAfter) != std::string::npos; },
             [this, &textShownAt] { textShownAt = gauge->ClockMicroseconds(); });
    Run(c.switchOn ? 0.3 : -1);
    if (c.endsSoonAfter) {
        // Not seen by the 10 ms poll at all: the run ended at once.
        EXPECT_NE(StatusBoxText().find(c.endsSoonAfter), std::string::npos) << c.endsSoonAfter;
        // The gauge's clock counts only in process (on a pseudo-terminal no machine time is asserted).
        if (c.cable == GaugeSim::Cable::InProcess) {
            EXPECT_LT(textShownAt < 0 ? 0 : gauge->ClockMicroseconds() - textShownAt, 1'000'000)
                << "the run went on after " << c.endsSoonAfter;
        }
    }

    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(Green(), c.green);
    EXPECT_EQ(Red(), !c.green);
    EXPECT_EQ(LedWord(), c.green ? "PASS" : "FAIL");
    if (c.green)
        EXPECT_EQ(PhaseText(), "Done");
    else if (c.phase)
        EXPECT_EQ(PhaseText(), c.phase);
    else
        EXPECT_EQ(PhaseText().rfind("Failed: ", 0), 0u) << PhaseText();
    EXPECT_EQ(StatusLines(), c.lines);
    std::vector<std::string> log = LogMessages();
    auto at = log.begin();
    for (const std::string& line : c.logContains) {
        at = std::find(at, log.end(), line);
        EXPECT_NE(at, log.end()) << "log line missing or out of order: " << line << "\n" << testing::PrintToString(log);
    }
    if (c.framesReceived >= 0) {
        EXPECT_EQ(static_cast<int>(gauge->SettingsFrames().size()), c.framesReceived);
    }
    if (c.green && (c.package == Package::Firmware || c.package == Package::LongFirmware)) {
        EXPECT_EQ(gauge->Firmware(), image);
    }
    if (c.green && c.package == Package::Language) {
        const std::vector<uint8_t> file = gauge->LanguageFile();
        EXPECT_EQ(std::string(file.begin(), file.end()), PACKAGE_LanguageFile(3, "ENG", "V1", 4500));
    }
}

namespace {

std::vector<FaultCase> CasesOn(GaugeSim::Cable cable)
{
    std::vector<FaultCase> cases;
    std::copy_if(std::begin(kCases), std::end(kCases), std::back_inserter(cases),
                 [cable](const FaultCase& c) { return c.cable == cable; });
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info)
{
    return info.param.name;
}

}  // namespace

// The cases in process, on the gauge's clock; and those on a pseudo-terminal, in real time (run
// by CTest side by side, and not again at the other clock starts: their clock is the world's).
INSTANTIATE_TEST_SUITE_P(Gauge, Faults, ::testing::ValuesIn(CasesOn(GaugeSim::Cable::InProcess)), CaseName);
INSTANTIATE_TEST_SUITE_P(Terminal, Faults, ::testing::ValuesIn(CasesOn(GaugeSim::Cable::PseudoTerminal)), CaseName);

// The phase line through a whole run, as the operator reads it at each step; the run started and
// ended by the keyboard alone (Enter on the button that the focus went to).
TEST_F(UpdateRun, ThePhaseLineFollowsTheRun)
{
    Prepare({FirmwareRecord(3 * 1024), {UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}}});
    std::vector<std::string> seen;
    When(
        [&seen] {
            std::string phase = PhaseText();
            // The time left changes as blocks go; the block count alone is the phase.
            if (std::size_t dot = phase.find(" \u00b7"); dot != std::string::npos)
                phase.resize(dot);
            if (seen.empty() || seen.back() != phase)
                seen.push_back(phase);
            return false;
        },
        [] {});
    Run(0.3, true);
    EXPECT_EQ(seen, (std::vector<std::string> {"%p%", "Switch the gauge on now", "Firmware block 0 of 3", "Firmware block 1 of 3",
                                               "Firmware block 2 of 3", "Firmware block 3 of 3", "Waiting for the gauge to start",
                                               "Sending Gain", "Done"}));
    EXPECT_EQ(LedWord(), "PASS");
    EXPECT_EQ(PanelWindow()->focusWidget(), PanelControl("PANEL_RESET_NEXT"));
    PressEnter();
    EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_READY);
    EXPECT_EQ(LedWord(), "");
    EXPECT_EQ(PhaseText(), "%p%");
}

// A quick bootloader answers a block before the tool would have looked after writing it: its
// answer is read, never discarded, whatever the time it takes to write a block, and no block goes
// twice. Stale bytes are discarded before each block instead.
TEST_F(UpdateRun, AQuickBootloadersAnswerIsNeverThrownAway)
{
    for (int writeMs : {0, 1, 5}) {
        GaugeBehaviour quick;
        quick.blockWriteMs = writeMs;
        quick.ackDelayMs = 0;
        Prepare({FirmwareRecord(8 * 1024)}, quick);
        Run();
        EXPECT_EQ(Statuses(), std::vector<std::string> {"Sent"}) << writeMs << " ms";
        EXPECT_EQ(gauge->BlockFramesReceived(), 8) << writeMs << " ms";
        EXPECT_EQ(FIRMWAREUPDATE_LastTransfer().resends, 0) << writeMs << " ms";
        EXPECT_EQ(gauge->Firmware(), image) << writeMs << " ms";
        ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
        ASSERT_TRUE(Click("PANEL_RESET_NEXT"));
    }
}

// The wait for the completion line after the last block has its bound: 20 s on the gauge's clock
// from the last block's answer, then the run fails with its cause.
// A gauge whose firmware runs when the run begins is told within seconds of its talk, once, and the
// start line is still awaited: switched off and on again, the gauge is caught and updated.
TEST_F(UpdateRun, AMissedBootloaderIsSaidAndTheGaugeCaughtWhenSwitchedOnAgain)
{
    Prepare({FirmwareRecord(2 * 1024)}, ApplicationOnlyGauge());
    long long talkingAt = -1, saidAt = -1;
    bool phaseSaid = false;
    When([] { return PhaseText() == kMissedText; }, [&phaseSaid] { phaseSaid = true; });
    When([this] { return gauge->CurrentMode() == GaugeSim::Mode::Application; },
         [this, &talkingAt] { talkingAt = gauge->ClockMicroseconds(); });
    When([] { return StatusBoxText().find(kMissedText) != std::string::npos; },
         [this, &saidAt] {
             saidAt = gauge->ClockMicroseconds();
             GaugeBehaviour withBootloader;
             gauge->SetBehaviour(withBootloader);
             gauge->SwitchOff();
             gauge->At(0.5, [this] { gauge->SwitchOn(); });
         });
    Run(0.3);
    ASSERT_GE(talkingAt, 0);
    ASSERT_GE(saidAt, 0);
    // Two seconds of talk, and the next status message's bytes (one every 50 ms) to notice it by.
    EXPECT_GE(saidAt - talkingAt, 2'000'000) << "a moment's bytes are not yet a missed bootloader";
    EXPECT_LE(saidAt - talkingAt, 2'500'000) << "said within seconds of the firmware's talk";
    EXPECT_TRUE(phaseSaid);
    EXPECT_TRUE(Green());
    EXPECT_EQ(gauge->Firmware(), image);
    EXPECT_EQ(StatusLines(), Then({kMissedText}, kDone));
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "FIRMWAREUPDATE_UpdateGauge::Bootloader Missed"), 1);
}

TEST_F(UpdateRun, TheWaitForCompletionEndsAtItsBound)
{
    GaugeBehaviour silent;
    silent.blockFaults = {{1, BlockFault::NoCompletion}};
    Prepare({FirmwareRecord(2 * 1024)}, silent);
    long long lastBlockAt = 0;
    When([this] { return gauge->BlockFramesReceived() == 2; }, [&] { lastBlockAt = gauge->ClockMicroseconds(); });
    Run();
    const long long waited = gauge->ClockMicroseconds() - lastBlockAt;
    EXPECT_GE(waited, 20'000'000);
    EXPECT_LT(waited, 20'200'000);  // the answer's write time, and the run's end after it
    EXPECT_EQ(Statuses(), std::vector<std::string> {"Failed"});
    EXPECT_EQ(PhaseText(), "Failed: the gauge took every block but did not report the update complete");
}

// The gauge leaves a settings frame unanswered: the frame goes again after the 2-second wait for
// its acknowledgement (and the status message that the new attempt waits for first).
TEST_F(UpdateRun, AnUnansweredFrameIsSentAgainAfterItsAcknowledgementWait)
{
    Prepare({{UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}}},
            Frames({{0, FrameFault::Silent}, {1, FrameFault::Silent}}));
    Run();
    EXPECT_EQ(Statuses(), std::vector<std::string> {"Failed"});
    const std::vector<double> sent = gauge->SettingsFrameTimes();
    ASSERT_EQ(sent.size(), 2u);
    const double statusInterval = GaugeBehaviour {}.statusIntervalMs / 1000.0;
    // Two readings of the gauge's clock differ by its ticks give or take a microsecond.
    EXPECT_GE(sent[1] - sent[0], 2.0 - 1e-6);
    EXPECT_LT(sent[1] - sent[0], 2.0 + statusInterval + 0.25);
}

// A gauge whose application floods the line (frame headers without end, or bytes that are no
// frame) instead of sending its status message: the tool's memory stays bounded, the log grows
// by a bounded amount, and the item fails when its three status waits have passed.
class Floods : public UpdateRun, public ::testing::WithParamInterface<Flood> {};

TEST_P(Floods, NeitherFillMemoryNorTheDisk)
{
    // In process: the three status waits pass on the gauge's clock, the flood filling the line all
    // the while, as fast as a 4 Mbaud line carries it (more than the application's line can: some
    // 6 MB in the 15 s).
    GaugeBehaviour behaviour = ApplicationOnly();
    behaviour.baudRate = 4'000'000;
    behaviour.flood = GetParam();
    Prepare({{UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}}}, behaviour);
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    Run();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);

    const auto logBytes = std::filesystem::file_size(TestDataFolder() + "/logfile.txt");
    RecordProperty("flood_bytes", std::to_string(gauge->FloodBytesSent()));
    RecordProperty("peak_growth_kb", std::to_string(after.ru_maxrss - before.ru_maxrss));
    RecordProperty("log_bytes", std::to_string(logBytes));
    EXPECT_EQ(Statuses(), std::vector<std::string> {"Failed"});
    EXPECT_TRUE(Red());
    EXPECT_GT(gauge->FloodBytesSent(), 4 << 20);  // the line really was flooded
    // 898 MB within 4 s before: what was read is not kept, the peak grows by less than half the
    // flood. AddressSanitizer keeps freed memory in quarantine (up to 256 MB), which a line's churn
    // of buffers fills: there, loosely.
#ifdef __SANITIZE_ADDRESS__
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 400 * 1024);
#else
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024, gauge->FloodBytesSent() / 2);
#endif
    EXPECT_LT(logBytes, 64u * 1024);  // 12 MB before
}

INSTANTIATE_TEST_SUITE_P(Gauge, Floods, ::testing::Values(Flood::Headers, Flood::Garbage),
                         [](const ::testing::TestParamInfo<Flood>& info) {
                             return std::string(info.param == Flood::Headers ? "Headers" : "Garbage");
                         });

// Two firmware items, the first never heard after its transfer, the second heard at once: each is
// judged on its own. The first failed (its firmware did not start before the next transfer
// began), whatever follows; the second is sent; the item after them hears the second's firmware,
// not the first's.
TEST_F(UpdateRun, TwoFirmwareItemsAreJudgedEachOnItsOwn)
{
    Prepare({FirmwareRecord(2 * 1024),
             FirmwareRecord(2 * 1024),
             {UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(3, "G3")}), {}}},
            SlowBoot(60000));  // the first firmware never speaks in time
    // Once the second transfer waits for the bootloader, the gauge is switched on again, now a
    // gauge whose firmware speaks at once.
    When([this] { return RowShows(2, "Sending") && PhaseText() == "Switch the gauge on now"; },
         [this] {
             gauge->SetBehaviour(GaugeBehaviour {});
             gauge->SwitchOn();
         });
    Run();
    EXPECT_EQ(Statuses(), (std::vector<std::string> {"Failed", "Sent", "Sent"}));
    EXPECT_TRUE(Red());
    EXPECT_EQ(APPLOGIC_LastVerdict().cause, "the new firmware did not start");
}
