// The failure sweep: a full package (a firmware of three blocks, then gain, V-path, a probe file,
// delete all probes and a language file of three blocks) run through the real window against the
// simulated gauge in process, interrupted at every frame in turn by every fault the simulator
// knows that ends a run (silent past the resends, gone, a garbage answer past the resends, a
// refusal past the resends, a power cycle) and by SIGTERM. Every cell must end within its bound,
// red with its cause in words and its code, in one record with that outcome, with nothing reaching the gauge
// after the fault (but the items after a failed delete request, which never stops a run); and the
// next run against a good gauge must pass byte for byte.
#include "app/applogic.h"
#include "app/recording.h"
#include "panel/callbacks.h"
#include "panel/windowstartup.h"
#include "platform/events.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"
#include "tests/support/updaterun.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr int kBlocks = 3;          // the firmware's
constexpr int kSettingsFrames = 7;  // gain, V-path, probe file, delete, three language blocks
constexpr int kDeleteFrame = 3;     // a failed delete request is said, and the run goes on
constexpr int kBlockSends = 4;      // a block and its three resends
// A cell's run from Start to its end on the gauge's clock: the longest, a settings frame silent
// past its attempts, waits three status waits and two acknowledgement waits after the firmware.
constexpr long long kCellBoundMicroseconds = 60'000'000;

struct Signal {};
using Fault = std::variant<BlockFault, FrameFault, Signal>;

struct Cell {
    Fault fault;
    int at;  // the block (from 0) or the settings frame (from 0) it strikes
    std::string Name() const
    {
        if (std::holds_alternative<Signal>(fault))
            return "SIGTERM at frame " + std::to_string(at);
        if (const auto* block = std::get_if<BlockFault>(&fault))
            return std::string(*block == BlockFault::Silent   ? "silent"
                               : *block == BlockFault::Vanish ? "gone"
                               : *block == BlockFault::Noise  ? "garbage"
                               : *block == BlockFault::Reject ? "refused"
                                                              : "power cycle") +
                   " at block " + std::to_string(at);
        const FrameFault frame = std::get<FrameFault>(fault);
        return std::string(frame == FrameFault::Silent   ? "silent"
                           : frame == FrameFault::Vanish ? "gone"
                           : frame == FrameFault::BadCrc ? "garbage"
                           : frame == FrameFault::Reject ? "refused"
                                                         : "power cycle") +
               " at settings frame " + std::to_string(at);
    }
};

std::vector<Cell> Cells()
{
    std::vector<Cell> cells;
    for (int block = 0; block < kBlocks; ++block)
        for (BlockFault fault :
             {BlockFault::Silent, BlockFault::Vanish, BlockFault::Noise, BlockFault::Reject, BlockFault::PowerCycle})
            cells.push_back({fault, block});
    for (int frame = 0; frame < kSettingsFrames; ++frame)
        for (FrameFault fault :
             {FrameFault::Silent, FrameFault::Vanish, FrameFault::BadCrc, FrameFault::Reject, FrameFault::PowerCycle})
            cells.push_back({fault, frame});
    for (int frame = 0; frame < kBlocks + kSettingsFrames; ++frame)
        cells.push_back({Signal {}, frame});
    return cells;
}

// The stable code a cell's run must end with: what the gauge did, as a script would match it.
std::string CodeOf(const Cell& cell)
{
    if (std::holds_alternative<Signal>(cell.fault))
        return "signal";
    if (const auto* block = std::get_if<BlockFault>(&cell.fault))
        return *block == BlockFault::Vanish                                  ? "gauge-gone"
               : *block == BlockFault::Silent || *block == BlockFault::Noise ? "block-deadline"
               // powered again: its old firmware's status messages come instead of answers
               : *block == BlockFault::PowerCycle ? "answer-malformed"
                                                  : "block-refused";
    const FrameFault frame = std::get<FrameFault>(cell.fault);
    return frame == FrameFault::Vanish ? "gauge-gone" : frame == FrameFault::Reject ? "item-refused" : "no-answer";
}

// The gauge's misbehaviour for a cell: the fault strikes the frame and every resend of it.
GaugeBehaviour BehaviourOf(const Cell& cell)
{
    GaugeBehaviour behaviour;
    behaviour.faultsStick = true;
    if (const auto* block = std::get_if<BlockFault>(&cell.fault))
        behaviour.blockFaults[cell.at] = *block;
    else if (const auto* frame = std::get_if<FrameFault>(&cell.fault))
        behaviour.frameFaults[cell.at] = *frame;
    return behaviour;
}

class Sweep : public UpdateRun {
protected:
    std::vector<PackageRecord> FullPackage()
    {
        const std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("PROBE-X", 8);
        return {FirmwareRecord(2 * 1024 + 100),
                {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(7, "P7"), PACKAGE_GainRecord(2, "P2")}), {}},
                {UPDATE_ITEM_VPATH, "V1", PACKAGE_VPathStream({PACKAGE_VPathRecord(9, "V9")}), {}},
                {UPDATE_ITEM_PROBE_CONFIG, "P1", std::string(pcf.begin(), pcf.end()), {}},
                {UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}},
                {UPDATE_ITEM_LANGUAGE, "L1", PACKAGE_LanguageFile(3, "ENG", "V1", 4500), {}}};
    }

    // The record of the last run, as the station's records hold it (and how many hold its id).
    int RecordsOfLastRun(RunRecord* found)
    {
        EXPECT_TRUE(RecordsWritten());
        std::string why;
        const int store = RECORDSERVER_OpenStation(TestDataFolder(), &why);
        EXPECT_GT(store, 0) << why;
        std::vector<RunRecord> runs;
        RecordFilter filter;
        filter.limit = 5;
        EXPECT_EQ(RECORDSTORE_Query(store, filter, &runs, &why), 0) << why;
        RECORDSTORE_Close(store);
        int count = 0;
        for (const RunRecord& run : runs)
            if (run.runId == RECORDING_LastRun().runId) {
                *found = run;
                ++count;
            }
        return count;
    }

    // A good gauge, switched on: the whole package, byte for byte as the reference run sent it.
    void PassesWhole(const std::vector<std::vector<uint8_t>>& frames, const std::string& after)
    {
        Prepare(FullPackage());
        Run();
        EXPECT_TRUE(Green()) << "after " << after << "\n" << StatusBoxText();
        EXPECT_EQ(gauge->Firmware(), image) << "after " << after;
        EXPECT_EQ(gauge->SettingsFrames(), frames) << "after " << after;
        if (gePortState == PORT_STATE_OPEN)
            Click("PANEL_OPEN_CLOSE");
        Click("PANEL_RESET_NEXT");
    }
};

}  // namespace

TEST_F(Sweep, EveryFaultAtEveryFrameEndsARunHonestly)
{
    // The sweep reads the window's widgets and the records, never its pixels: hidden, the window
    // does not paint its 120 runs, which took two thirds of the sweep's time. The fault table
    // (test_update_faults) runs its faults with the window shown.
    PanelWindow()->hide();
    SetTerminationHandler(WINDOW_OnTermination);
    const auto started = std::chrono::steady_clock::now();
    Prepare(FullPackage());
    Run();
    ASSERT_TRUE(Green()) << StatusBoxText();
    const std::vector<std::vector<uint8_t>> reference = gauge->SettingsFrames();
    ASSERT_EQ(static_cast<int>(reference.size()), kSettingsFrames);
    Click("PANEL_OPEN_CLOSE");
    Click("PANEL_RESET_NEXT");

    const std::vector<Cell> cells = Cells();
    for (const Cell& cell : cells) {
        const std::string name = cell.Name();
        Prepare(FullPackage(), BehaviourOf(cell));
        const bool signal = std::holds_alternative<Signal>(cell.fault);
        if (signal)
            When(
                [this, &cell] {
                    return cell.at < kBlocks ? gauge->BlockFramesReceived() == cell.at + 1
                                             : static_cast<int>(gauge->SettingsFrames().size()) == cell.at - kBlocks + 1;
                },
                [] { std::raise(SIGTERM); });
        const long long from = gauge->ClockMicroseconds();
        Run();
        EXPECT_LE(gauge->ClockMicroseconds() - from, kCellBoundMicroseconds) << name;
        const std::vector<std::vector<uint8_t>> frames = gauge->SettingsFrames();
        EXPECT_TRUE(Red()) << name;
        EXPECT_EQ(PhaseText().rfind("Failed: ", 0), 0u) << name << ": " << PhaseText();
        EXPECT_GT(PhaseText().size(), std::string("Failed: ").size()) << name;
        RunRecord run;
        EXPECT_EQ(RecordsOfLastRun(&run), 1) << name;
        EXPECT_EQ(run.outcome, signal ? kOutcomeAborted : kOutcomeFailed) << name;
        EXPECT_FALSE(run.reason.empty()) << name;
        if (signal) {
            EXPECT_EQ(run.reason, "ended by SIGTERM") << name;
        }
        // One verdict, shown alike: the window's phase line and the record say the controller's.
        const RunVerdict& verdict = APPLOGIC_LastVerdict();
        EXPECT_EQ(run.outcome, GAUGEUPDATECONTROLLER_OutcomeWord(verdict.outcome)) << name;
        EXPECT_EQ(run.reason, verdict.cause) << name;
        EXPECT_EQ(PhaseText(), "Failed: " + verdict.cause) << name;
        EXPECT_EQ(run.packageSha256, verdict.sentSha256) << name;
        EXPECT_EQ(run.code, CAUSE_Code(verdict.code)) << name;
        EXPECT_EQ(run.code, CodeOf(cell)) << name << ": " << run.reason;
        // The item reached: at least the one struck (the firmware is item 1, the settings frames
        // items 2 to 5, the language's three blocks item 6).
        const bool atBlock = signal ? cell.at < kBlocks : std::holds_alternative<BlockFault>(cell.fault);
        const int frame = signal ? cell.at - kBlocks : cell.at;
        EXPECT_GE(verdict.itemReached, atBlock ? 1 : std::min(frame + 2, 6)) << name;
        // Nothing past the fault: no settings frame after a block's fault, no later block; after
        // a settings frame's, that frame again and nothing else (after a delete request, the
        // items that follow it).
        const bool blockStruck = signal ? cell.at < kBlocks : std::holds_alternative<BlockFault>(cell.fault);
        const int struck = signal ? cell.at - kBlocks : cell.at;
        if (blockStruck) {
            EXPECT_TRUE(frames.empty()) << name;
            EXPECT_LE(gauge->BlockFramesReceived(), cell.at + kBlockSends) << name;
        } else {
            ASSERT_GT(static_cast<int>(frames.size()), struck) << name;
            std::size_t i = 0;
            for (; i < static_cast<std::size_t>(struck); ++i)
                EXPECT_EQ(frames[i], reference[i]) << name << ", frame " << i;
            while (i < frames.size() && frames[i] == reference[static_cast<std::size_t>(struck)])
                ++i;
            const std::vector<std::vector<uint8_t>> after(frames.begin() + static_cast<long>(i), frames.end());
            // After a delete request the items that follow go on, whole, to a gauge still there.
            const std::vector<std::vector<uint8_t>> rest(reference.begin() + kDeleteFrame + 1, reference.end());
            const bool goesOn = struck == kDeleteFrame && !signal && std::get<FrameFault>(cell.fault) != FrameFault::Vanish;
            EXPECT_EQ(after, goesOn ? rest : std::vector<std::vector<uint8_t>> {}) << name << ": frames after the fault";
        }
        giExitApp = 0;
        gbQuitAfterRun = false;
        if (gePortState == PORT_STATE_OPEN)
            Click("PANEL_OPEN_CLOSE");
        Click("PANEL_RESET_NEXT");
        PassesWhole(reference, name);
    }
    SetTerminationHandler(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[   SWEEP  ] %zu cells, each with its re-run, in %.1f s\n", cells.size(), seconds);
}
