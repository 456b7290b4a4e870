/*
 * Keeps the state of one station slot as plain data: callers report what happened and these
 * functions change the SlotState. A run goes through SLOT_Begin, then SLOT_Apply for each runner
 * event, then SLOT_RunnerEnded, which settles the result. Ports coming and going, or a new gauge
 * id, pass through Retire, which turns a finished result into words and makes the slot ready.
 * Retire does nothing while a run is under way, so SLOT_RunnerEnded calls it later if the port has
 * gone.
 */
#include "station/slot.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kRunnerEndedUnexpectedly = "the runner ended unexpectedly";
// BlockOf reads the two numbers right after this text, so it must match the runner's phase line,
// including the last space.
constexpr const char* kBlockPhase = "Firmware block ";

}  // namespace

void SLOT_SetItems(SlotState& slot, const std::vector<std::string>& components)
{
    slot.components = components;
    // Statuses and components are parallel lists and must keep the same length.
    slot.statuses.assign(components.size(), "Not Started");
}

void SLOT_Reset(SlotState& slot, const std::vector<std::string>& components)
{
    // Starts from a default state and copies over only what belongs to the port, plus the wish to
    // start again. Result, story and previous words are dropped; a new field that must outlive a
    // reset has to be copied here too.
    SlotState fresh;
    fresh.port = slot.port;
    fresh.present = slot.present;
    fresh.device = slot.device;
    fresh.serial = slot.serial;
    fresh.plug = slot.plug;
    fresh.startWhenEnded = slot.startWhenEnded;
    SLOT_SetItems(fresh, components);
    slot = std::move(fresh);
}

void SLOT_Begin(SlotState& slot, const std::vector<std::string>& components, const std::string& gaugeId)
{
    // First, because the reset replaces the whole slot and would undo the settings below.
    SLOT_Reset(slot, components);
    slot.running = true;
    slot.startWhenEnded = false;
    slot.runGaugeId = gaugeId;
}

namespace {

// The gauge that earned the result has gone: the slot is ready, the result kept in words.
void Retire(SlotState& slot)
{
    // With no result there is nothing to put into words, and an earlier gauge's words stay in
    // previous.
    if (slot.running || slot.result == SlotResult::None)
        return;
    // Built before the fields it reads are cleared below. A failed gauge G17 gives "previous gauge
    // G17: FAIL at 08:14 (no answer)"; empty parts are left out with their punctuation.
    slot.previous = "previous gauge" + (slot.runGaugeId.empty() ? std::string() : " " + slot.runGaugeId) + ": " +
                    SLOT_ResultWord(slot.result) + (slot.endedAt.empty() ? "" : " at " + slot.endedAt) +
                    (slot.reason.empty() ? "" : " (" + slot.reason + ")");
    slot.result = SlotResult::None;
    slot.reason.clear();
    slot.statuses.assign(slot.components.size(), "Not Started");
    slot.progress = slot.progressMax = 0;
    slot.phase.clear();
    slot.summarized = false;
}

}  // namespace

bool SLOT_PortGone(SlotState& slot)
{
    if (!slot.present)
        return false;
    slot.present = false;
    Retire(slot);  // a run under way is retired when its runner has ended
    return true;
}

bool SLOT_PortSeen(SlotState& slot, const std::string& device, const std::string& serial, const std::string& plug)
{
    // A present slot with no identity yet merely learns it: the first device, serial or plug given
    // does not count as another gauge.
    const bool known = !slot.device.empty() || !slot.serial.empty() || !slot.plug.empty();
    // A port that was gone counts as another even when it returns with the same identity, as a
    // different gauge may now be on the cable.
    const bool another = !slot.present || (known && (device != slot.device || serial != slot.serial || plug != slot.plug));
    slot.present = true;
    slot.device = device;
    slot.serial = serial;
    slot.plug = plug;
    if (another)
        Retire(slot);
    return another;
}

bool SLOT_GaugeIdGiven(SlotState& slot)
{
    // False means nothing was retired: the id came during a run or to a slot without a result.
    if (slot.running || slot.result == SlotResult::None)
        return false;
    Retire(slot);
    return true;
}

namespace {

// "Firmware block 40 of 512 · 0:35 left": 40 and 512; false for another line.
bool BlockOf(const std::string& line, int* block, int* blocks)
{
    // The text may stand anywhere in the line, since story lines begin with a clock. A total of
    // zero is refused because Tell divides by it.
    const std::size_t at = line.find(kBlockPhase);
    return at != std::string::npos && std::sscanf(line.c_str() + at + std::strlen(kBlockPhase), "%d of %d", block, blocks) == 2 &&
           *blocks > 0;
}

void Tell(SlotState& slot, const std::string& line)
{
    // A transfer says its block many times a second: its story keeps a line for each tenth of it.
    int block = 0, blocks = 0, lastBlock = 0, lastBlocks = 0;
    // Integer division gives the tenth: of 512 blocks, 0 to 51 fall in tenth 0 and 52 opens tenth
    // 1. Only the story's last line is compared, so any other line in between starts a new one.
    if (!slot.story.empty() && BlockOf(line, &block, &blocks) && BlockOf(slot.story.back(), &lastBlock, &lastBlocks) &&
        blocks == lastBlocks && block * 10 / blocks == lastBlock * 10 / blocks) {
        slot.story.back() = line;
        return;
    }
    // A full story loses its oldest tenth at once, so the front is not erased again for every new
    // line.
    if (slot.story.size() >= kSlotStoryLines)
        slot.story.erase(slot.story.begin(), slot.story.begin() + static_cast<std::ptrdiff_t>(kSlotStoryLines / 10));
    slot.story.push_back(line);
}

// The story's line for an event, "" for none: "08:14:03.120 Sending Gain".
std::string StoryLine(const RunnerEvent& event)
{
    // A full time stamp has its clock at position 11, twelve characters to the milliseconds. A
    // shorter one is shown whole, and an empty one adds nothing.
    const std::string clock = event.time.size() >= 23 ? event.time.substr(11, 12) + " "
                              : event.time.empty()    ? ""
                                                      : event.time + " ";
    if (event.event == "phase" || event.event == "text" || event.event == "port")
        return clock + event.text;
    if (event.event == "item")
        return clock + "item " + std::to_string(event.item) + " " + event.component + ": " + event.status;
    if (event.event == "summary")
        return clock + "ended: " + event.outcome + (event.reason.empty() ? "" : " (" + event.reason + ")");
    return {};
}

}  // namespace

void SLOT_Note(SlotState& slot, const std::string& line)
{
    Tell(slot, line);
}

void SLOT_Apply(SlotState& slot, const RunnerEvent& event)
{
    // Events without a story line, such as progress, still change the slot below.
    if (const std::string line = StoryLine(event); !line.empty())
        Tell(slot, line);
    if (event.event == "phase") {
        slot.phase = event.text;
    } else if (event.event == "item" && event.item >= 1 && event.item <= 1000) {
        // Items count from 1, the lists from 0. An item past the end lengthens both lists: item 3
        // in a list of two adds a third entry. The limit of 1000 keeps a wild number from growing
        // them without bound.
        const auto index = static_cast<std::size_t>(event.item - 1);
        if (slot.statuses.size() <= index) {
            slot.statuses.resize(index + 1, "Not Started");
            slot.components.resize(index + 1);
        }
        slot.statuses[index] = event.status;
        slot.components[index] = event.component;
        if (event.status == "Sending")
            slot.progress = slot.progressMax = 0;
    } else if (event.event == "progress") {
        slot.progress = event.value;
        slot.progressMax = event.maximum;
    } else if (event.event == "summary") {
        // Tells SLOT_RunnerEnded that the result came from the runner itself. The slot stays
        // running until the process has ended.
        slot.summarized = true;
        slot.runId = event.runId;
        slot.seconds = event.seconds;
        slot.reason = event.passed ? "" : event.reason;
        // An outcome that is neither passed nor "aborted" counts as a failure.
        slot.result = event.passed ? SlotResult::Passed : event.outcome == "aborted" ? SlotResult::Aborted : SlotResult::Failed;
    }
}

void SLOT_RunnerEnded(SlotState& slot, bool crashed, int exitCode, const std::string& complaint, double seconds,
                      const std::string& endedAt)
{
    // Cleared before anything else, because Retire refuses a running slot.
    slot.running = false;
    slot.endedAt = endedAt;
    // A summary counts only if the process then ended normally; a crash after it turns even a pass
    // into a failure.
    if (slot.summarized && !crashed) {
        if (!slot.present)
            Retire(slot);
        return;
    }
    // A runner that said no end (killed, crashed, or refused the package or the port with exit 2)
    // leaves the gauge's fate open: the slot fails.
    slot.result = SlotResult::Failed;
    // Without a usable summary, the caller's own measure of the run's length is taken.
    slot.seconds = seconds;
    if (crashed)
        slot.reason = kRunnerEndedUnexpectedly;
    else if (!complaint.empty())
        slot.reason = complaint;
    else
        slot.reason = exitCode == 2 ? "the runner refused to run (exit 2)" : kRunnerEndedUnexpectedly;
    // The port went during the run, so the failure just set goes straight into the previous
    // gauge's words.
    if (!slot.present)
        Retire(slot);
}

std::string SLOT_ItemsShort(const SlotState& slot)
{
    std::string marks;
    // One mark per item, in item order; a status not named here, such as "Not Started", shows as a
    // dot.
    for (const std::string& status : slot.statuses)
        marks += status == "Sent" ? "\u2714" : status == "Failed" ? "\u2718" : status == "Sending" ? "\u2026" : "\u00b7";
    return marks;
}

const char* SLOT_ResultWord(SlotResult result)
{
    switch (result) {
    case SlotResult::Passed:
        return "PASS";
    case SlotResult::Failed:
        return "FAIL";
    case SlotResult::Aborted:
        return "ABORTED";
    default:
        return "";
    }
}

std::string SLOT_Line(const SlotState& slot)
{
    const std::string previous = slot.previous.empty() ? "" : "; " + slot.previous;
    // A run whose port has gone is not called unplugged yet: its phase is shown until the runner
    // ends.
    if (!slot.present && !slot.running)
        return "unplugged" + previous;
    if (slot.running)
        return slot.phase.empty() ? "starting" : slot.phase;
    if (slot.result == SlotResult::None)
        return "ready" + previous;
    if (slot.reason.empty())
        return "Done";
    return (slot.result == SlotResult::Aborted ? "Aborted: " : "Failed: ") + slot.reason;
}
