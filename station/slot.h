// One slot of the station: a port, the gauge on it and the runner that updates it, as the
// runner's JSON Lines events tell it. Pure: events in, what the slot shows out. A result stands
// only for the gauge that earned it: once that gauge's port goes, the port shows another adapter,
// or another gauge's id is scanned into it, the slot is ready again and the result is kept in
// words beside it.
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
    std::string time;            // when the runner said it (UTC, as its line gives it)
    std::string runId;           // summary: the run's record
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
    std::string reason;              // of a run that did not pass
    double seconds = 0;              // the run's time, once it ended
    std::string device, serial;      // the adapter as last seen on the port
    std::string plug;                // and its plugging in
    std::string runGaugeId;          // the gauge id the run was given
    std::string runId;               // the run's record, once its summary said it
    std::string endedAt;             // when the run ended, as the operator's clock reads ("14:02")
    std::string previous;            // the result of a gauge that has gone, in words
    bool startWhenEnded = false;     // a gauge came while the runner was still ending
    std::vector<std::string> story;  // the run's lines as its runner said them, the newest kept
};

// The most lines a slot's story keeps: a run says a few dozen, its progress is not among them.
constexpr std::size_t kSlotStoryLines = 2000;

// The package's items, none of them started yet.
void SLOT_SetItems(SlotState& slot, const std::vector<std::string>& components);
// The slot forgets its last run (its port and whether it is there stay), the items those given.
void SLOT_Reset(SlotState& slot, const std::vector<std::string>& components);
// A run of those items begins, for the gauge given that id (empty: none).
void SLOT_Begin(SlotState& slot, const std::vector<std::string>& components, const std::string& gaugeId = {});
// An event of the run: what it shows, and (but for progress) a line of its story; the firmware's
// block lines fold into one for each tenth of the transfer (the last of that tenth kept).
void SLOT_Apply(SlotState& slot, const RunnerEvent& event);
// A line the runner said on stderr, into the run's story.
void SLOT_Note(SlotState& slot, const std::string& line);
// The runner's process ended: normally (its exit code) or not (crashed). A runner that ended
// without its summary failed the slot, with complaint (its last line on stderr) when it said one
// and did not crash, else "the runner ended unexpectedly".
void SLOT_RunnerEnded(SlotState& slot, bool crashed, int exitCode, const std::string& complaint, double seconds,
                      const std::string& endedAt = {});
// The port went (unplugged). true when the slot's gauge went with it: its gauge id no longer
// stands for anything.
bool SLOT_PortGone(SlotState& slot);
// The port is there with this adapter (device path, serial) and plug (what tells one plugging in
// from the next: a node or link made again, even at the same path). true when it is another gauge
// than the slot had (it came back, or another adapter stands on the port): its gauge id is cleared.
bool SLOT_PortSeen(SlotState& slot, const std::string& device, const std::string& serial, const std::string& plug = {});
// A gauge id was scanned or typed into the slot: on a line the adapter stays and only the gauge
// behind it is swapped, so the scan is the sign of another gauge. true when a result was retired
// by it (as a port change does); a slot running or without a result is left as it is.
bool SLOT_GaugeIdGiven(SlotState& slot);
// The item statuses in short, a mark each: "✔" sent, "✘" failed, "…" sending, "·" not started.
std::string SLOT_ItemsShort(const SlotState& slot);
// The light's word: "PASS", "FAIL", "ABORTED", or "" (no result).
const char* SLOT_ResultWord(SlotResult result);
// What the slot's line says: the phase of a run, the result's reason, "unplugged", "ready", and
// a gone gauge's result ("previous gauge SN-123: PASS at 14:02").
std::string SLOT_Line(const SlotState& slot);
