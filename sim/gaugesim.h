// The simulated gauge: the gauge's side of the bootloader dialogue and of the application
// firmware's framed protocol, either on the master side of a pseudo-terminal that the program
// opens as port n (on a thread of its own, in real time), or in process: behind the program's
// line-and-clock table (platform/line.h) as port n, on a clock of its own that moves only as the
// program sleeps or waits for events, so that its deadlines pass in no time. On the
// pseudo-terminal it wakes when bytes come or when something of its own is due, and acts then; at
// a line rate (GaugeBehaviour::baudRate) every byte takes as long as on a real line. Switched off it ignores the line; switched on its
// bootloader sends its start line and, given the update command, takes the firmware blocks,
// answers each after writing it, reports completion and boots the application, which sends status
// messages at a steady interval and acknowledges each settings frame and language block. It
// records what it received and can be told to misbehave, per block frame or per settings frame.
#pragma once

#include "sim/pseudoterminal.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class BlockFault {
    None,
    Reject,        // status other than accepted
    BadCrc,        // the answer's CRC is wrong
    WrongBlock,    // answers for the next block number
    WrongCommand,  // answer with another command code
    Silent,        // no answer
    Noise,         // bytes that are no answer
    Overlong,      // an answer header announcing 21 bytes
    Truncated,     // an answer that stops after its head
    Understated,   // an answer whose head announces fewer bytes than a head holds
    Vanish,        // the cable is pulled
    NoCompletion,  // the last block accepted, but no completion line: the bootloader stays silent
    StrayBeforeCompletion,  // the last block accepted, a stray byte just before the completion line
    PowerCycle,    // the gauge loses power on the block and comes back on a moment later
};

enum class FrameFault {
    None,
    Reject,      // acknowledgement with another response than 'A'
    BadCrc,      // acknowledgement with a wrong CRC
    Silent,      // no acknowledgement
    Vanish,      // the cable is pulled
    PowerCycle,  // the gauge loses power on the frame and comes back on a moment later
    ShortHeader,  // a frame header announcing fewer bytes than a header holds, then (5 ms later)
                  // the acknowledgement
};

enum class Flood {
    None,
    Headers,  // frame headers announcing the largest frame, one after another, without end
    Garbage,  // bytes that are no frame, without end
};

// The bootloader's time to write a block before it answers. The tool discards stale input before
// a block, never after it, so an answer however quick is read.
constexpr int kQuickWriteMs = 25;

struct GaugeBehaviour {
    std::map<int, BlockFault> blockFaults;  // by block frames received, from 0, resends counted
    std::map<int, FrameFault> frameFaults;  // by settings frames received, from 0
    bool bootloader = true;                 // switched on, the bootloader announces itself
    int bootloaderVersion = 1;
    bool statusMessages = true;  // the application sends STATUS_MSG
    int statusIntervalMs = 50;
    int blockWriteMs = kQuickWriteMs;  // a block is answered only after it was written
    int ackDelayMs = 3;
    int bootMs = 100;           // from completion to the application's first status message
    int commandWaitMs = 1000;   // the bootloader boots the application without a command
    int startRepeatMs = 0;      // when set, the bootloader repeats its start line until
                                // the update command comes
    int powerCycleIdleMs = 0;   // when set: idle in its application that long, the gauge
                                // switches itself off, and a second later on (a demo gauge)
    Flood flood = Flood::None;  // its application floods the line instead of talking
    long baudRate = 0;          // when set, every byte takes its 10 bit times on the
                                // line, each way, as on a real serial line
    int latencyMs = 0;          // when set, what the gauge sends waits in a USB-serial
                                // adapter until a 62-byte packet is full or this long
                                // after its first byte, as with an FTDI latency timer
    bool faultsStick = false;   // a block or settings frame faulted is faulted again each time
                                // it is sent again (the same block number, the same bytes)
};

class GaugeSim {
public:
    enum class Mode { Off, Bootloader, Application, Gone };
    enum class Cable { PseudoTerminal, InProcess };

    // In process, the gauge's line and clock are installed while it lives (one such gauge at a time).
    GaugeSim(int portNumber, const std::string& dataHome, GaugeBehaviour behaviour = {}, Cable cable = Cable::PseudoTerminal);
    ~GaugeSim();
    GaugeSim(const GaugeSim&) = delete;
    GaugeSim& operator=(const GaugeSim&) = delete;

    int PortNumber() const { return miPortNumber; }
    const std::string& DevicePath() const;
    bool InProcess() const { return !mPty; }

    // In process: action runs once the gauge's clock has moved on by seconds; each watch's action
    // runs once, at the first tick of the clock at which its condition holds.
    void At(double seconds, std::function<void()> action);
    void Watch(std::function<bool()> condition, std::function<void()> action);
    void ClearWatches();

    // In process: the clock that the tool reads, in whole microseconds (its seconds are these over
    // a million, converted only as the tool reads them). Compare times as these, or with a
    // tolerance of a microsecond: two seconds readings' difference is not exact.
    long long ClockMicroseconds() const;

    void SwitchOn();
    void SwitchOff();
    // The adapter stays on its port (the same device, link and line) while the gauge behind it is
    // switched off and swapped for another, which has received nothing yet; SwitchOn switches
    // the new one on.
    void SwapGauge();
    // From now on the bootloader repeats its start line every ms until the update command comes
    // (0: says it once), whatever else the gauge was told.
    void RepeatStartLine(int ms);
    Mode CurrentMode() const;
    void SetBehaviour(const GaugeBehaviour& behaviour);

    // What the gauge received.
    std::vector<uint8_t> Firmware() const;                     // the image reassembled from the blocks
    std::vector<std::vector<uint8_t>> SettingsFrames() const;  // whole frames, in order
    std::vector<double> SettingsFrameTimes() const;            // when each came, seconds (the gauge's clock)
    std::vector<uint8_t> LanguageFile() const;                 // reassembled from acknowledged blocks
    int BlockFramesReceived() const;
    bool UpdateCommandReceived() const;
    // From the last switch-on to the update command, seconds (the gauge's clock); -1 while none came.
    double CommandWaitSeconds() const;
    // From the last switch-on to the start line the update command answered (the tool listened by
    // then), seconds; -1 while no command came.
    double AnsweredStartSeconds() const;
    bool Completed() const;  // the completion line was sent
    long long FloodBytesSent() const;

private:
    friend struct InProcessLine;
    double Clock() const;
    std::vector<uint8_t> ReadFromTool();
    long WriteToTool(const uint8_t* bytes, std::size_t count);
    bool LineUp() const;
    void Tick(double seconds);  // in process: the clock moves on, the gauge steps, watches run
    void Run();
    void Step(double now);
    double NextDue() const;  // when the gauge does something next by itself; infinity: nothing
    std::vector<uint8_t> ArrivedFromTool(double now);
    void PassToTool(double now);
    long Deliver(const uint8_t* bytes, std::size_t count, double now);  // towards the tool
    void EmptyAdapter(double now);
    void Wake();
    void HandleBootloaderInput(double now);
    void HandleApplicationInput(double now);
    void Send(double at, std::vector<uint8_t> bytes);
    void Vanish();
    // Power lost now, and back a moment later: the gauge starts again as when switched on.
    void PowerCycle(double now);
    void SwitchOnLocked(double now);

    int miPortNumber;
    std::unique_ptr<PseudoTerminal> mPty;
    // In process: the bytes on their way each side, the clock, and what the test asked for.
    std::vector<uint8_t> mToGauge;
    std::vector<uint8_t> mToTool;
    bool mbToolOpen = false;
    long long mllClockMicroseconds = 0;  // the tool's clock, in whole ticks
    long long mllClockStart = 0;
    std::vector<std::pair<long long, std::function<void()>>> mActions;  // due in microseconds
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> mWatches;
    bool mbRunningWatches = false;
    mutable std::mutex mMutex;
    GaugeBehaviour mBehaviour;
    Mode mMode = Mode::Off;
    std::vector<uint8_t> mInput;
    std::deque<std::pair<double, std::vector<uint8_t>>> mScheduled;
    std::vector<uint8_t> mPending;
    // At a line rate: what is on the wire each way, with the time its last byte is through.
    std::deque<std::pair<double, std::vector<uint8_t>>> mInbound;
    std::deque<std::pair<double, std::vector<uint8_t>>> mOutbound;
    double mInboundFreeAt = 0;
    // With a latency timer: what waits in the adapter, and when its first byte came.
    std::vector<uint8_t> mAdapter;
    double mAdapterSince = 0;
    double mCommandDeadline = 0;
    double mNextStart = std::numeric_limits<double>::infinity();  // the start line's next time
    double mNextStatus = 0;
    double mLastActivity = 0;
    double mOffUntil = 0;
    bool mPowerCycling = false;                               // off after a power cycle fault, on again at mOffUntil
    std::map<unsigned, BlockFault> mStuckBlocks;              // faultsStick: by block number
    std::map<std::vector<uint8_t>, FrameFault> mStuckFrames;  // faultsStick: by the frame's bytes
    bool mCommandReceived = false;
    double mSwitchedOnAt = 0;
    double mCommandWait = 0;
    double mStartSaid = 0;  // the last start line, from the switch-on
    double mAnsweredStart = 0;
    bool mCompleted = false;
    int mBlockFrames = 0;
    int mSettingsFrames = 0;
    long long mFloodBytes = 0;
    std::vector<uint8_t> mFirmware;
    std::vector<std::vector<uint8_t>> mFrames;
    std::vector<double> mFrameTimes;
    std::vector<uint8_t> mLanguage;
    std::atomic<bool> mStop {false};
    int mWakeFd = -1;  // on the pseudo-terminal: wakes the gauge's thread when told something
    std::thread mThread;
};
