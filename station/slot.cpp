#include "station/slot.h"

namespace {

constexpr const char* kRunnerEndedUnexpectedly = "the runner ended unexpectedly";

}  // namespace

void SLOT_SetItems(SlotState& slot, const std::vector<std::string>& components)
{
    slot.components = components;
    slot.statuses.assign(components.size(), "Not Started");
}

void SLOT_Reset(SlotState& slot, const std::vector<std::string>& components)
{
    SlotState fresh;
    fresh.port = slot.port;
    fresh.present = slot.present;
    SLOT_SetItems(fresh, components);
    slot = std::move(fresh);
}

void SLOT_Begin(SlotState& slot, const std::vector<std::string>& components)
{
    SLOT_Reset(slot, components);
    slot.running = true;
}

void SLOT_Apply(SlotState& slot, const RunnerEvent& event)
{
    if (event.event == "phase") {
        slot.phase = event.text;
    } else if (event.event == "item" && event.item >= 1 && event.item <= 1000) {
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
        slot.summarized = true;
        slot.seconds = event.seconds;
        slot.reason = event.passed ? "" : event.reason;
        slot.result = event.passed ? SlotResult::Passed : event.outcome == "aborted" ? SlotResult::Aborted : SlotResult::Failed;
    }
}

void SLOT_RunnerEnded(SlotState& slot, bool crashed, int exitCode, const std::string& complaint, double seconds)
{
    slot.running = false;
    if (slot.summarized && !crashed)
        return;
    // A runner that said no end (killed, crashed, or refused the package or the port with exit 2)
    // leaves the gauge's fate open: the slot fails.
    slot.result = SlotResult::Failed;
    slot.seconds = seconds;
    if (crashed)
        slot.reason = kRunnerEndedUnexpectedly;
    else if (!complaint.empty())
        slot.reason = complaint;
    else
        slot.reason = exitCode == 2 ? "the runner refused to run (exit 2)" : kRunnerEndedUnexpectedly;
}

std::string SLOT_ItemsShort(const SlotState& slot)
{
    std::string marks;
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
    if (!slot.present && !slot.running)
        return slot.result == SlotResult::None
                   ? "unplugged"
                   : std::string("unplugged; ") + SLOT_ResultWord(slot.result) + (slot.reason.empty() ? "" : ": " + slot.reason);
    if (slot.running)
        return slot.phase.empty() ? "starting" : slot.phase;
    if (slot.result == SlotResult::None)
        return "ready";
    if (slot.reason.empty())
        return "Done";
    return (slot.result == SlotResult::Aborted ? "Aborted: " : "Failed: ") + slot.reason;
}
