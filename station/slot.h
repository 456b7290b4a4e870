// One slot of the station: a port, the gauge on it and the runner that updates it, as the
// runner's JSON Lines events tell it. Pure: events in, what the slot shows out.
#pragma once

#include <string>
#include <vector>

// One line of the runner's --json output, the fields the station reads.
struct RunnerEvent {
    std::string event;  // package, port, phase, item, progress, text, summary
    std::string text;   // phase, text; port: as the window shows it
    int item = 0;       // item, progress
    std::string component, status;
    int value = 0, maximum = 0;  // progress
    bool passed = false;         // summary
    std::string outcome;         // summary: the record's (passed, failed, aborted)
    std::string reason;          // summary
    double seconds = 0;          // summary
};

enum class SlotResult { None, Passed, Failed, Aborted };

struct SlotState {
    int port = 0;
    bool present = true;  // false once the port has gone ("unplugged"), until it comes back
    bool running = false;
    bool summarized = false;  // the run said its end
    std::string phase;
    int progress = 0, progressMax = 0;
    std::vector<std::string> components, statuses;  // by item
    SlotResult result = SlotResult::None;
    std::string reason;  // of a run that did not pass
    double seconds = 0;  // the run's time, once it ended
};

// The package's items, none of them started yet.
void SLOT_SetItems(SlotState& slot, const std::vector<std::string>& components);
// The slot forgets its last run (its port and whether it is there stay), the items those given.
void SLOT_Reset(SlotState& slot, const std::vector<std::string>& components);
// A run of those items begins.
void SLOT_Begin(SlotState& slot, const std::vector<std::string>& components);
void SLOT_Apply(SlotState& slot, const RunnerEvent& event);
// The runner's process ended: normally (its exit code) or not (crashed). A runner that ended
// without its summary failed the slot, with complaint (its last line on stderr) when it said one
// and did not crash, else "the runner ended unexpectedly".
void SLOT_RunnerEnded(SlotState& slot, bool crashed, int exitCode, const std::string& complaint, double seconds);
// The item statuses in short, a mark each: "✔" sent, "✘" failed, "…" sending, "·" not started.
std::string SLOT_ItemsShort(const SlotState& slot);
// The light's word: "PASS", "FAIL", "ABORTED", or "" (no result).
const char* SLOT_ResultWord(SlotResult result);
// What the slot's line says: the phase of a run, the result's reason, "unplugged", "ready".
std::string SLOT_Line(const SlotState& slot);
