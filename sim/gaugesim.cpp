/*
 * Plays a gauge at the far end of a serial line, first its bootloader and then its application,
 * with faults injected on request. It runs either on a pseudo-terminal with a thread of its own,
 * or in process, where the tool's own line calls and sleeps move a simulated clock through Tick().
 * Both ways lead to Step(), which takes in the tool's bytes, lets the handler of the current mode
 * answer, and passes on what is due. An answer travels from Send() through mScheduled and
 * mPending, then optionally a baud-rate delay and an adapter buffer, to WriteToTool(). Step() and
 * what it calls expect mMutex to be held.
 */
#include "sim/gaugesim.h"

#include "sim/frames.h"

#include "platform/line.h"
#include "platform/rs232.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// The gauge's own reading of the protocol: written from the gauge's side, not taken from the
// tool's headers, so that a mistake in the tool's numbers shows as a failed exchange instead of
// agreeing with itself (sim/README.md).
constexpr uint16_t kFirmwareBlock = 0x9000;
constexpr uint16_t kFirmwareBlockAck = 0x9001;
constexpr uint16_t kStatusMsg = 0x020A;
constexpr uint16_t kLanguageBlock = 0x822E;
constexpr uint8_t kAccepted = 0xAC;
// A firmware block's payload has this many data bytes even when fewer are used: a 10-byte head
// gives the used length, and a payload of another size is ignored.
constexpr std::size_t kBlockData = 1024;
constexpr std::size_t kPendingLimit = 256;  // status messages wait while nobody reads
constexpr double kPowerCycleOffSeconds = 1.0;
constexpr std::size_t kFloodChunkBytes = 4096;
const std::string kCommand = "VX-RQ-UPDATE";

double Now()
{
    using namespace std::chrono;
    // The steady clock keeps deadlines right when the system's time of day is changed.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

unsigned Get16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    // Low byte first: 34 12 reads as 0x1234. The caller makes sure that at + 1 is inside the
    // vector.
    return bytes[at] | (bytes[at + 1] << 8);
}

std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Line(int version, const char* word)
{
    char line[32];
    // Version 7 with "START" gives "VX-RQ-BTLDR-V007-START" and CRLF, 24 characters; snprintf()
    // cuts off anything that would not fit the buffer.
    std::snprintf(line, sizeof line, "VX-RQ-BTLDR-V%03d-%s\r\n", version, word);
    return line;
}

std::vector<uint8_t> BlockAnswer(uint16_t command, unsigned block, uint8_t status)
{
    // The block number goes low byte first and keeps its low 16 bits. With three payload bytes the
    // whole frame is 12 bytes long, a size that the length faults below build on.
    return BuildFrame(command, {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8), status});
}

bool IsSettingsCommand(uint16_t command)
{
    return command == 0x8223 || command == 0x822A || command == 0x822B || command == 0x822D || command == kLanguageBlock;
}

}  // namespace

// The in-process line: the program's serial operations and clock, served by the one gauge that
// lives in process.
struct InProcessLine {
    // The line operations are plain functions with no object passed in, so they find the gauge
    // here. One gauge at a time can be served: constructing a second one in process would take the
    // first one's place.
    static GaugeSim* gauge;

    static int Open(int port, const char*, long, int, int, int, int, int)
    {
        // The device name and line settings are ignored; the port number alone decides whether the
        // gauge is found.
        if (port != gauge->miPortNumber)
            return RS_DEVICE_NOT_FOUND;
        gauge->mbToolOpen = true;
        return 0;
    }
    static int Close(int port)
    {
        if (port != gauge->miPortNumber || !gauge->mbToolOpen)
            return RS_PORT_NOT_OPEN;
        gauge->mbToolOpen = false;
        return 0;
    }
    // 0 when the port can be used, else the code that every operation then returns.
    static int Usable(int port)
    {
        if (port != gauge->miPortNumber || !gauge->mbToolOpen)
            return RS_PORT_NOT_OPEN;
        // The lock ends with this function, which matters because callers go on to lock the mutex
        // themselves or call Tick(), and a std::mutex can't be locked twice by one thread.
        std::lock_guard<std::mutex> lock(gauge->mMutex);
        return gauge->mMode == GaugeSim::Mode::Gone ? RS_IO_ERROR : 0;
    }
    static int InQLen(int port)
    {
        if (int code = Usable(port))
            return code;
        // A step without time passing brings in whatever is already due, so the count is up to
        // date. It must come before the lock, since Tick() takes the mutex itself.
        gauge->Tick(0);
        std::lock_guard<std::mutex> lock(gauge->mMutex);
        return static_cast<int>(std::min<std::size_t>(gauge->mToTool.size(), kInputQueueLimitBytes));
    }
    static int Read(int port, char* buffer, int count)
    {
        if (int code = Usable(port))
            return code;
        std::lock_guard<std::mutex> lock(gauge->mMutex);
        // Takes no more than is waiting, so the result may be less than count, and a negative
        // count reads nothing.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), gauge->mToTool.size());
        std::memcpy(buffer, gauge->mToTool.data(), n);
        gauge->mToTool.erase(gauge->mToTool.begin(), gauge->mToTool.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<int>(n);
    }
    static int Write(int port, const char* buffer, int count)
    {
        if (int code = Usable(port))
            return code;
        {
            // The inner block releases the mutex before Tick() below needs it.
            std::lock_guard<std::mutex> lock(gauge->mMutex);
            gauge->mToGauge.insert(gauge->mToGauge.end(), buffer, buffer + std::max(count, 0));
        }
        // Lets the gauge hear the bytes at once, without waiting for the tool to sleep.
        gauge->Tick(0);
        return count;
    }
    // Write() hands all its bytes over at once, so nothing is ever left waiting and a usable port
    // reports 0.
    static int OutQLen(int port) { return Usable(port); }
    static int Flush(int port)
    {
        if (int code = Usable(port))
            return code;
        std::lock_guard<std::mutex> lock(gauge->mMutex);
        // Drops only what has reached the tool's end of the line. Bytes still scheduled, pending,
        // on the wire or in the adapter arrive later all the same.
        gauge->mToTool.clear();
        return 0;
    }
    // Includes the clock's starting value, which Clock() subtracts.
    static double Now() { return static_cast<double>(gauge->mllClockMicroseconds) * 1e-6; }
    // No real time passes: the sleep moves the simulated clock, and the gauge acts meanwhile.
    static void Sleep(double seconds) { gauge->Tick(seconds); }
};

GaugeSim* InProcessLine::gauge = nullptr;

namespace {

const LineOps kInProcessLine = {
    InProcessLine::Open,    InProcessLine::Close, InProcessLine::InQLen, InProcessLine::Read,  InProcessLine::Write,
    InProcessLine::OutQLen, InProcessLine::Flush, InProcessLine::Now,    InProcessLine::Sleep, false};

// No time reaches infinity, so an act set to this never comes due.
constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr long long kTickMicroseconds = 1000;  // in process, the clock moves a millisecond at a time
// Where the in-process clock starts when TARVIK_SIM_CLOCK_START_US says nothing: a machine up for
// a quarter of an hour. Differences alone count; tests run at other starts too.
constexpr long long kDefaultClockStartMicroseconds = 900'000'000;

// A duration in whole microseconds; anything above nothing is at least one.
long long Microseconds(double seconds)
{
    // Written as a negation so that NaN ends here too, along with zero and negative durations.
    if (!(seconds > 0))
        return 0;
    // The cap keeps the product within range for llround(). The lower bound makes the tiniest
    // sleep move the clock, so a loop that waits in tiny steps still gets to its end.
    return std::max(1LL, std::llround(std::min(seconds, 1e9) * 1e6));
}

long long ClockStartMicroseconds()
{
    const char* text = std::getenv("TARVIK_SIM_CLOCK_START_US");
    if (text == nullptr || *text == '\0')
        return kDefaultClockStartMicroseconds;
    // A value counts only when the whole text is a number in range: "12x" stops short of the end
    // and gives the default, as does a negative start.
    char* end = nullptr;
    errno = 0;
    const long long start = std::strtoll(text, &end, 10);
    // Up to a century of uptime, so that a tick's seconds stay exact in a double.
    if (errno != 0 || *end != '\0' || start < 0 || start > 3'155'760'000'000'000LL)
        return kDefaultClockStartMicroseconds;
    return start;
}
constexpr double kLongestSleepSeconds = 0.05;  // on the pseudo-terminal, it looks at least this often
constexpr unsigned long kTimerSlackNanoseconds = 1000;
// The thread's wait ends this long before the next act, and it then loops without sleeping until
// the act is due.
constexpr double kAwakeSeconds = 0.0002;
constexpr double kRetryWriteSeconds = 0.001;
constexpr std::size_t kAdapterPacketBytes = 62;  // an FTDI packet's data bytes
constexpr std::size_t kAdapterBytes = 4096;

// One byte on the line: a start bit, eight data bits, a stop bit.
double ByteSeconds(long baudRate)
{
    // At 9600 baud a byte takes about 1.04 ms. The rate must be above zero, which both callers
    // check first.
    return 10.0 / static_cast<double>(baudRate);
}
constexpr std::size_t kLineBufferBytes = 65536;  // what the cable holds, as a pseudo-terminal's

}  // namespace

GaugeSim::GaugeSim(int portNumber, const std::string& dataHome, GaugeBehaviour behaviour, Cable cable)
    : miPortNumber(portNumber), mBehaviour(std::move(behaviour))
{
    if (cable == Cable::PseudoTerminal) {
        mPty = std::make_unique<PseudoTerminal>(portNumber, dataHome);
        mWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started last, because Run() uses the pseudo-terminal and the wake descriptor from its
        // first round on.
        mThread = std::thread([this] { Run(); });
    } else {
        // The gauge and its clock are set before the operations are installed, so that no line
        // call can find them unset.
        InProcessLine::gauge = this;
        mllClockStart = ClockStartMicroseconds();
        mllClockMicroseconds = mllClockStart;
        SetLineOps(&kInProcessLine);
    }
}

GaugeSim::~GaugeSim()
{
    if (mPty) {
        // The flag comes before the wake, so the woken thread sees it and leaves its loop. Joining
        // comes before the descriptor is closed, because the thread polls it until then.
        mStop = true;
        Wake();
        mThread.join();
        ::close(mWakeFd);
    } else {
        // The operations go first, then the pointer they use.
        SetLineOps(nullptr);
        InProcessLine::gauge = nullptr;
    }
}

const std::string& GaugeSim::DevicePath() const
{
    // Static, so the reference returned for an in-process gauge stays valid.
    static const std::string kNone;
    return mPty ? mPty->SlavePath() : kNone;
}

double GaugeSim::Clock() const
{
    // In process this counts from zero at construction, whatever start the environment gave. On
    // the pseudo-terminal it is the same steady clock that Run() hands to Step(), so times from
    // both can be compared.
    return mPty ? ::Now() : static_cast<double>(mllClockMicroseconds - mllClockStart) * 1e-6;
}

long long GaugeSim::ClockMicroseconds() const
{
    return mllClockMicroseconds;
}

std::vector<uint8_t> GaugeSim::ReadFromTool()
{
    if (mPty)
        return mPty->Read(0);
    std::vector<uint8_t> got;
    // The swap takes the bytes and leaves the queue empty in one go.
    got.swap(mToGauge);
    return got;
}

long GaugeSim::WriteToTool(const uint8_t* bytes, std::size_t count)
{
    // May take fewer bytes than offered or return a negative value; callers remove only what was
    // taken and offer the rest again later.
    if (mPty)
        return ::write(mPty->MasterFd(), bytes, count);
    // Takes what still fits: with 65500 bytes waiting and 100 offered, 36 go in. The inner min()
    // keeps the unsigned subtraction from wrapping.
    const std::size_t n = std::min(count, kLineBufferBytes - std::min(kLineBufferBytes, mToTool.size()));
    mToTool.insert(mToTool.end(), bytes, bytes + n);
    return static_cast<long>(n);
}

bool GaugeSim::LineUp() const
{
    return mPty ? mPty->IsOpen() : mMode != Mode::Gone;
}

void GaugeSim::Tick(double seconds)
{
    // The clock moves a millisecond at a time, the gauge stepping at each.
    long long left = Microseconds(seconds);
    // A do loop, so that Tick(0) still makes one step. 2.5 ms is split into steps of 1000, 1000
    // and 500 microseconds, and an answer due in between goes out at its own millisecond.
    do {
        const long long step = std::min(left, kTickMicroseconds);
        left -= step;
        // Due actions are gathered under the lock and run after its release, since they may call
        // methods such as SwitchOff() that lock the mutex. Those due in the same step run in the
        // order they were added.
        std::vector<std::function<void()>> due;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mllClockMicroseconds += step;
            Step(Clock());
            // Inside an action or a watch the clock moves on, but what is due waits for it to end.
            for (auto it = mActions.begin(); it != mActions.end() && !mbRunningWatches;) {
                if (it->first <= mllClockMicroseconds) {
                    due.push_back(std::move(it->second));
                    it = mActions.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // A tick made from inside an action ends its round here: time and the gauge move on, but
        // no action or watch is started within another.
        if (mbRunningWatches)
            continue;
        // What the test does at a time or on a condition may call back into the line.
        mbRunningWatches = true;
        for (auto& action : due)
            action();
        // By index, and each action moved out first: an action may add watches.
        for (std::size_t i = 0; i < mWatches.size(); ++i) {
            if (mWatches[i].first && mWatches[i].first()) {
                // Clearing the condition before the action runs makes a watch fire once. The entry
                // stays in place, so indexes don't shift, and the action is a local because adding
                // a watch may move the vector's storage.
                mWatches[i].first = nullptr;
                std::function<void()> action = std::move(mWatches[i].second);
                action();
            }
        }
        mbRunningWatches = false;
    } while (left > 0);
}

void GaugeSim::At(double seconds, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Counted from the present clock. Tick() is what runs these actions; the thread in Run()
    // doesn't look at them.
    mActions.emplace_back(mllClockMicroseconds + Microseconds(seconds), std::move(action));
}

void GaugeSim::Watch(std::function<bool()> condition, std::function<void()> action)
{
    // The condition is tested after a step, with the mutex free, so it may call the gauge's own
    // getters.
    mWatches.emplace_back(std::move(condition), std::move(action));
}

void GaugeSim::ClearWatches()
{
    // May be called from a watch's action: Tick() goes by index and holds the running action in a
    // local.
    mWatches.clear();
}

void GaugeSim::RepeatStartLine(int ms)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A start line already timed keeps its time; the new interval counts from when that line is
    // sent.
    mBehaviour.startRepeatMs = ms;
}

void GaugeSim::SwitchOn()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Clock() gives the same time base as Step() gets, so the deadlines set here fit its
        // comparisons.
        SwitchOnLocked(Clock());
    }
    Wake();
}

void GaugeSim::Wake()
{
    const uint64_t one = 1;
    // A negative descriptor means there is no thread to wake. Wakes add up in the eventfd, so
    // several before the thread looks end in a single round.
    if (mWakeFd >= 0 && ::write(mWakeFd, &one, sizeof one) < 0) {
        // already woken: the counter is full
    }
}

void GaugeSim::SwitchOnLocked(double now)
{
    // A gauge that vanished stays gone; it can't be switched on again. The caller holds the mutex.
    if (mMode == Mode::Gone)
        return;
    mLastActivity = now;
    // A new start forgets half-received input and the state of the last update, but keeps the
    // firmware, the recorded frames and the frame counters.
    mInput.clear();
    mCompleted = false;
    mCommandReceived = false;
    mSwitchedOnAt = now;
    if (mBehaviour.bootloader) {
        mMode = Mode::Bootloader;
        // The wait for the update command starts now, and the first start line is due at once.
        mCommandDeadline = now + mBehaviour.commandWaitMs / 1000.0;
        mNextStart = now;
    } else {
        mMode = Mode::Application;
        mNextStatus = now + mBehaviour.bootMs / 1000.0;
    }
}

void GaugeSim::SwitchOff()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mMode != Mode::Gone)
            mMode = Mode::Off;
        // Answers not yet due are lost with the power.
        mScheduled.clear();
    }
    Wake();
}

void GaugeSim::SwapGauge()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mMode != Mode::Gone)
            mMode = Mode::Off;
        mScheduled.clear();
        mInput.clear();
        mCommandReceived = mCompleted = false;
        // The counters restart, so faults given by sequence number apply afresh to the new gauge.
        // The behaviour itself is kept, and the gauge stays off until it is switched on.
        mBlockFrames = mSettingsFrames = 0;
        mFirmware.clear();
        mFrames.clear();
        mFrameTimes.clear();
        mLanguage.clear();
        mStuckBlocks.clear();
        mStuckFrames.clear();
    }
    Wake();
}

GaugeSim::Mode GaugeSim::CurrentMode() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mMode;
}

void GaugeSim::SetBehaviour(const GaugeBehaviour& behaviour)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Read afresh at the next step. Counters and faults that already stuck to a block or frame
        // are left alone, and the wake below makes the thread work out its next act again.
        mBehaviour = behaviour;
    }
    Wake();
}

std::vector<uint8_t> GaugeSim::Firmware() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A copy made under the lock, so the caller can look at it while the gauge goes on receiving.
    return mFirmware;
}

std::vector<std::vector<uint8_t>> GaugeSim::SettingsFrames() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrames;
}

std::vector<double> GaugeSim::SettingsFrameTimes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Runs parallel to SettingsFrames(): the same index is the same frame. Frames that were
    // answered with a fault are in both.
    return mFrameTimes;
}

std::vector<uint8_t> GaugeSim::LanguageFile() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLanguage;
}

int GaugeSim::BlockFramesReceived() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Counts repeats and blocks answered with a fault too, so it can exceed the number of blocks
    // in the image.
    return mBlockFrames;
}

bool GaugeSim::UpdateCommandReceived() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCommandReceived;
}

double GaugeSim::CommandWaitSeconds() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Seconds from switching on to the command's arrival, or -1 while there has been none.
    return mCommandReceived ? mCommandWait : -1;
}

double GaugeSim::AnsweredStartSeconds() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // When the last start line before the command was sent, in seconds after switching on; -1
    // without a command.
    return mCommandReceived ? mAnsweredStart : -1;
}

long long GaugeSim::FloodBytesSent() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Counted when the bytes are queued, so it includes some the tool has not received yet.
    return mFloodBytes;
}

bool GaugeSim::Completed() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Set as soon as the completion line is scheduled, a little before it is sent, and cleared at
    // the next switch-on.
    return mCompleted;
}

void GaugeSim::Send(double at, std::vector<uint8_t> bytes)
{
    // The time is absolute, on the clock that Step() is given. Nothing is written here, so a
    // handler can line up several answers with different delays.
    mScheduled.emplace_back(at, std::move(bytes));
}

void GaugeSim::Vanish()
{
    // Called from within the handlers, so they return straight after it and Step() checks the mode
    // again before going on.
    mMode = Mode::Gone;
    mScheduled.clear();
    mPending.clear();
    mOutbound.clear();
    mInbound.clear();
    mAdapter.clear();
    if (mPty)
        mPty->CloseMaster();
}

void GaugeSim::Run()
{
    // Woken on time: the thread's timers may fire this much after their time, no more.
    ::prctl(PR_SET_TIMERSLACK, kTimerSlackNanoseconds);
    while (!mStop) {
        double wait;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            const double now = Now();
            Step(now);
            // Its next act: the last part of the wait for it is spent awake, looking, so that the
            // gauge acts on time. Without one, it looks again after a while.
            const double due = NextDue();
            // The clock is read again because Step() took time itself. An act 10 ms away gives a
            // wait of about 9.8 ms; once it is nearer than 0.2 ms the wait is 0 and the loop looks
            // without sleeping.
            wait = due < now + kLongestSleepSeconds ? std::max(0.0, due - Now() - kAwakeSeconds) : kLongestSleepSeconds;
            // More to send than the open line took (a flood always has): a pseudo-terminal tells
            // late when it takes more again, so the gauge tries again soon.
            const bool more =
                !mPending.empty() || !mAdapter.empty() || (mMode == Mode::Application && mBehaviour.flood != Flood::None);
            // When the tool has not opened the line, retrying soon would gain nothing, so the
            // longer wait stands.
            if (more && LineUp())
                wait = std::min(wait, kRetryWriteSeconds);
        }
        // Once the gauge has vanished there may be no master to poll; the count of pollers then
        // leaves it out.
        const int fd = mPty->MasterFd();
        timespec timeout {static_cast<time_t>(wait), static_cast<long>((wait - std::floor(wait)) * 1e9)};
        // The tool's bytes or a word from the test wake it early.
        pollfd pollers[2] = {{mWakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        ::ppoll(pollers, fd >= 0 ? 2 : 1, &timeout, nullptr);
        uint64_t told = 0;
        // Reading resets the eventfd. Left unread, it would make ppoll() return at once in each
        // later round.
        if ((pollers[0].revents & POLLIN) && ::read(mWakeFd, &told, sizeof told) < 0) {
            // nothing was waiting after all
        }
    }
}

double GaugeSim::NextDue() const
{
    // Has to cover the timed acts in Step() under the same conditions. One left out would still
    // happen, but up to kLongestSleepSeconds late.
    double due = std::numeric_limits<double>::infinity();
    auto at = [&](double time) { due = std::min(due, time); };
    for (const auto& scheduled : mScheduled)
        at(scheduled.first);
    // Pieces follow one another on the wire, so the front one is the earliest.
    if (!mInbound.empty())
        at(mInbound.front().first);
    if (!mOutbound.empty())
        at(mOutbound.front().first);
    if (!mAdapter.empty())
        at(mAdapterSince + mBehaviour.latencyMs / 1000.0);
    if (mMode == Mode::Bootloader && !mCommandReceived) {
        at(mNextStart);
        at(mCommandDeadline);
    }
    // A flood has no time of its own; Run() covers it with its short retry wait.
    if (mMode == Mode::Application && mBehaviour.statusMessages && mBehaviour.flood == Flood::None)
        at(mNextStatus);
    if ((mBehaviour.powerCycleIdleMs > 0 || mPowerCycling) && mMode == Mode::Off)
        at(mOffUntil);
    if (mBehaviour.powerCycleIdleMs > 0 && mMode == Mode::Application)
        at(mLastActivity + mBehaviour.powerCycleIdleMs / 1000.0);
    return due;
}

std::vector<uint8_t> GaugeSim::ArrivedFromTool(double now)
{
    std::vector<uint8_t> got = ReadFromTool();
    // Without a baud rate the bytes arrive as soon as they are read.
    if (mBehaviour.baudRate <= 0)
        return got;
    // Each write of the tool's is through once its last byte is.
    if (!got.empty()) {
        // A piece starts when the one before it is through, or now if the wire is idle. At 9600
        // baud, 96 bytes take 0.1 s, and a second piece of 96 read meanwhile arrives 0.1 s after
        // the first.
        mInboundFreeAt = std::max(now, mInboundFreeAt) + static_cast<double>(got.size()) * ByteSeconds(mBehaviour.baudRate);
        mInbound.emplace_back(mInboundFreeAt, std::move(got));
    }
    std::vector<uint8_t> arrived;
    while (!mInbound.empty() && mInbound.front().first <= now) {
        arrived.insert(arrived.end(), mInbound.front().second.begin(), mInbound.front().second.end());
        mInbound.pop_front();
    }
    return arrived;
}

void GaugeSim::PassToTool(double now)
{
    if (mBehaviour.baudRate > 0) {
        // One piece on the wire at a time: what is pending goes out once the line is free, and
        // reaches the tool when its last byte is through.
        if (mOutbound.empty() && !mPending.empty()) {
            // While this piece is on the wire, further output gathers in mPending and follows as
            // the next piece.
            mOutbound.emplace_back(now + static_cast<double>(mPending.size()) * ByteSeconds(mBehaviour.baudRate),
                                   std::move(mPending));
            // A moved-from vector's contents are unspecified, so it is emptied explicitly before
            // being used again.
            mPending.clear();
        }
        if (!mOutbound.empty() && mOutbound.front().first <= now && LineUp()) {
            std::vector<uint8_t>& through = mOutbound.front().second;
            long written = Deliver(through.data(), through.size(), now);
            // What the line did not take stays at the front with its time already past, so the
            // next step tries again.
            if (written > 0)
                through.erase(through.begin(), through.begin() + written);
            if (through.empty())
                mOutbound.pop_front();
        }
    } else if (!mPending.empty() && LineUp()) {
        long written = Deliver(mPending.data(), mPending.size(), now);
        if (written > 0)
            mPending.erase(mPending.begin(), mPending.begin() + written);
    }
    EmptyAdapter(now);
}

long GaugeSim::Deliver(const uint8_t* bytes, std::size_t count, double now)
{
    // Without a latency there is no adapter stage.
    if (mBehaviour.latencyMs <= 0)
        return WriteToTool(bytes, count);
    // The adapter takes what it has room for.
    const std::size_t taken = std::min(count, kAdapterBytes - std::min(kAdapterBytes, mAdapter.size()));
    // The latency timer runs from the first byte put into an empty adapter; later bytes don't
    // restart it.
    if (mAdapter.empty() && taken > 0)
        mAdapterSince = now;
    mAdapter.insert(mAdapter.end(), bytes, bytes + taken);
    return static_cast<long>(taken);
}

void GaugeSim::EmptyAdapter(double now)
{
    // Full packets go at once; the rest when the latency timer runs out.
    while (!mAdapter.empty() && LineUp()) {
        const bool due = now >= mAdapterSince + mBehaviour.latencyMs / 1000.0;
        // Of 150 bytes, two packets of 62 leave at once and the other 26 wait for the timer or for
        // more bytes to fill a packet.
        if (mAdapter.size() < kAdapterPacketBytes && !due)
            return;
        const std::size_t packet = std::min(mAdapter.size(), kAdapterPacketBytes);
        long written = WriteToTool(mAdapter.data(), packet);
        if (written <= 0)
            return;
        mAdapter.erase(mAdapter.begin(), mAdapter.begin() + written);
        if (!due)
            mAdapterSince = now;  // the next packet's timer starts with its first byte, here
    }
}

void GaugeSim::Step(double now)
{
    if (mMode == Mode::Gone)
        return;
    // The input is read even when the gauge is off, so that bytes sent meanwhile are dropped and
    // not heard after switching on.
    std::vector<uint8_t> got = ArrivedFromTool(now);
    if (mMode == Mode::Off)
        got.clear();  // a gauge that is off hears nothing
    mInput.insert(mInput.end(), got.begin(), got.end());
    const double idleSeconds = mBehaviour.powerCycleIdleMs / 1000.0;
    // Applies to the application only; a bootloader leaves on its own deadline. Block and settings
    // frames count as activity, status messages don't.
    if (idleSeconds > 0 && mMode == Mode::Application && now - mLastActivity > idleSeconds) {
        // Off and silent for a while, as a gauge is before it is switched on.
        mMode = Mode::Off;
        mScheduled.clear();
        mPending.clear();
        mOutbound.clear();
        mOffUntil = now + kPowerCycleOffSeconds;
    } else if ((idleSeconds > 0 || mPowerCycling) && mMode == Mode::Off && now >= mOffUntil) {
        // An injected power cycle comes back on even when no idle time is set; the flag is used up
        // here.
        mPowerCycling = false;
        SwitchOnLocked(now);
    }

    if (mMode == Mode::Bootloader)
        HandleBootloaderInput(now);
    else if (mMode == Mode::Application)
        HandleApplicationInput(now);
    if (mMode == Mode::Gone)
        return;

    if (mMode == Mode::Application && mBehaviour.flood != Flood::None) {
        // As fast as the line takes it: whatever the tool leaves unread waits in the line.
        static const std::vector<uint8_t> kHeader = {0x02, 0x55, 0x55, 0x0A, 0x02, 0x00, 0x08};
        // Refills once fewer than 4096 bytes are pending, so there is always more to send while
        // the queue stays below two chunks.
        while (mPending.size() < kFloodChunkBytes) {
            for (std::size_t i = 0; i < kFloodChunkBytes; ++i)
                mPending.push_back(mBehaviour.flood == Flood::Headers ? kHeader[i % kHeader.size()]
                                                                      : static_cast<uint8_t>(0xA5 ^ (i * 7)));
            mFloodBytes += kFloodChunkBytes;
        }
    } else if (mMode == Mode::Application && mBehaviour.statusMessages && now >= mNextStatus) {
        // Counted from now and not from the missed time, so a late step is not followed by a burst
        // of messages.
        mNextStatus = now + mBehaviour.statusIntervalMs / 1000.0;
        if (mPending.size() < kPendingLimit)
            Send(now, BuildFrame(kStatusMsg, {1, 0, 0, 0}));
    }
    // Comes after the handlers, so an answer they scheduled for now leaves in this same step. Due
    // pieces go out in the order they were scheduled.
    for (auto it = mScheduled.begin(); it != mScheduled.end();) {
        if (it->first <= now) {
            mPending.insert(mPending.end(), it->second.begin(), it->second.end());
            it = mScheduled.erase(it);
        } else {
            ++it;
        }
    }
    PassToTool(now);
}

void GaugeSim::HandleBootloaderInput(double now)
{
    if (!mCommandReceived && now >= mNextStart) {
        Send(now, Text(Line(mBehaviour.bootloaderVersion, "START")));
        mStartSaid = now - mSwitchedOnAt;
        // A repeat of zero or less means the start line is said once per switch-on.
        mNextStart = mBehaviour.startRepeatMs > 0 ? now + mBehaviour.startRepeatMs / 1000.0 : kNever;
    }
    if (!mCommandReceived) {
        std::string text(mInput.begin(), mInput.end());
        std::size_t at = text.find(kCommand);
        // The command may arrive in parts, so the input is kept and searched again at each step.
        // It counts once three more bytes have followed it, 15 in all; their values are not
        // checked.
        if (at != std::string::npos && text.size() >= at + kCommand.size() + 3) {
            mCommandReceived = true;
            mCommandWait = now - mSwitchedOnAt;
            mAnsweredStart = mStartSaid;
            // Anything after the command stays in the input and is read as frames from the next
            // step on.
            mInput.erase(mInput.begin(), mInput.begin() + static_cast<std::ptrdiff_t>(at + kCommand.size() + 3));
            Send(now + 0.001, Text(Line(mBehaviour.bootloaderVersion, "R-APP")));
        } else if (now > mCommandDeadline) {
            mMode = Mode::Application;  // switched on without an update: the old firmware starts
            mNextStatus = now + mBehaviour.bootMs / 1000.0;
            mInput.clear();
        }
        return;
    }
    // TakeFrame() skips noise and frames with a bad CRC, so the tool gets no answer to a damaged
    // block and has to notice the silence.
    while (auto frame = TakeFrame(mInput)) {
        if (frame->command != kFirmwareBlock || frame->payload.size() != 10 + kBlockData)
            continue;
        // Numbers the frames as received, from 0 and with repeats, not the blocks: a fault set for
        // 3 hits the fourth frame, whichever block that carries.
        const int sequence = mBlockFrames++;
        mLastActivity = now;
        auto fault = mBehaviour.blockFaults.find(sequence);
        BlockFault kind = fault == mBehaviour.blockFaults.end() ? BlockFault::None : fault->second;
        const unsigned block = Get16(frame->payload, 0);
        // A sticking fault is remembered under its block number. If frame 2 carries block 2 and is
        // rejected, the repeat arrives as frame 3 without a fault of its own and is rejected
        // again.
        if (mBehaviour.faultsStick && kind != BlockFault::None)
            mStuckBlocks[block] = kind;
        else if (auto stuck = mStuckBlocks.find(block); mBehaviour.faultsStick && stuck != mStuckBlocks.end())
            kind = stuck->second;
        const unsigned blocks = Get16(frame->payload, 2);
        // Capped so that a length larger than the data can't make the copy below read past the
        // payload.
        const unsigned length = std::min<unsigned>(Get16(frame->payload, 4), kBlockData);
        const std::size_t imageSize = Get16(frame->payload, 6) | (Get16(frame->payload, 8) << 16);
        const double answerAt = now + mBehaviour.blockWriteMs / 1000.0;

        // A new image size starts an empty image; otherwise blocks overwrite what is there. The
        // data is stored before the fault is acted on, so a rejected block shows in Firmware()
        // too.
        if (mFirmware.size() != imageSize)
            mFirmware.assign(imageSize, 0);
        std::size_t offset = std::size_t(block) * kBlockData;
        // A block that reaches past the image is not stored, though it is answered like any other.
        if (offset + length <= mFirmware.size())
            std::memcpy(mFirmware.data() + offset, frame->payload.data() + 10, length);

        std::vector<uint8_t> answer = BlockAnswer(kFirmwareBlockAck, block, kAccepted);
        switch (kind) {
        case BlockFault::None:
        case BlockFault::StrayBeforeCompletion:
            Send(answerAt, answer);
            // Blocks count from 0, so of 10 blocks number 9 ends the update, whichever others have
            // arrived.
            if (block + 1 == blocks) {
                std::vector<uint8_t> completion = Text(Line(mBehaviour.bootloaderVersion, "COMPL"));
                if (kind == BlockFault::StrayBeforeCompletion)
                    completion.insert(completion.begin(), 0x00);  // a glitch on the line just before it
                Send(answerAt + 0.03, completion);
                mCompleted = true;
                // Lies ahead of now, so the idle time before a power cycle starts once the
                // application has booted.
                mLastActivity = answerAt + mBehaviour.bootMs / 1000.0;
                mMode = Mode::Application;
                mNextStatus = answerAt + mBehaviour.bootMs / 1000.0;
            }
            break;
        case BlockFault::Reject:
            Send(answerAt, BlockAnswer(kFirmwareBlockAck, block, 0x55));
            break;
        case BlockFault::BadCrc:
            // Spoils the second CRC byte only, so the frame keeps its right length and contents.
            answer[answer.size() - 1] ^= 0xFF;
            Send(answerAt, answer);
            break;
        case BlockFault::WrongBlock:
            Send(answerAt, BlockAnswer(kFirmwareBlockAck, block + 1, kAccepted));
            break;
        case BlockFault::WrongCommand:
            Send(answerAt, BlockAnswer(0x9002, block, kAccepted));
            break;
        case BlockFault::Silent:
            break;
        case BlockFault::Noise:
            Send(answerAt, std::vector<uint8_t>(40, 0xA5));
            break;
        case BlockFault::Overlong:
            // The length field claims 21 bytes where 12 are sent, so a reader that trusts it waits
            // for 9 more.
            answer[5] = 21;
            Send(answerAt, answer);
            break;
        case BlockFault::Truncated:
            // Seven bytes are the header alone: the length still says 12, but payload and CRC
            // never come.
            answer.resize(7);
            Send(answerAt, answer);
            break;
        case BlockFault::Understated:
            // A length of 5 is less than the 9 bytes that a frame without payload takes.
            answer[5] = 5;
            answer[6] = 0;
            Send(answerAt, answer);
            break;
        case BlockFault::Vanish:
            Vanish();
            return;
        case BlockFault::NoCompletion:
            // Even the last block is just acknowledged, so no completion line follows and the
            // gauge stays in its bootloader.
            Send(answerAt, answer);
            break;
        case BlockFault::PowerCycle:
            PowerCycle(now);
            // Returns at once, since the cycle emptied the input and scheduled answers that this
            // loop works on.
            return;
        }
    }
}

void GaugeSim::HandleApplicationInput(double now)
{
    while (auto frame = TakeFrame(mInput)) {
        if (!IsSettingsCommand(frame->command))
            continue;
        // Counted apart from the firmware blocks, so the two kinds of fault have their own
        // numbering.
        const int sequence = mSettingsFrames++;
        mLastActivity = now;
        auto fault = mBehaviour.frameFaults.find(sequence);
        FrameFault kind = fault == mBehaviour.frameFaults.end() ? FrameFault::None : fault->second;
        if (mBehaviour.faultsStick && kind != FrameFault::None)
            mStuckFrames[frame->bytes] = kind;
        else if (auto stuck = mStuckFrames.find(frame->bytes); mBehaviour.faultsStick && stuck != mStuckFrames.end())
            kind = stuck->second;
        // Recorded before the fault is acted on, so a frame that gets no answer is listed as well.
        mFrames.push_back(frame->bytes);
        mFrameTimes.push_back(now);
        const double answerAt = now + mBehaviour.ackDelayMs / 1000.0;
        std::vector<uint8_t> ack = BuildAck('A');
        switch (kind) {
        case FrameFault::None:
            // The part's number is at offset 22, its size at 24 and its data from 26. Part 1
            // starts the file anew, later parts are appended in order of arrival, and a part that
            // claims more than the payload holds adds nothing. Frames answered with a fault don't
            // reach this.
            if (frame->command == kLanguageBlock && frame->payload.size() >= 26) {
                const unsigned number = Get16(frame->payload, 22);
                const unsigned size = std::min<unsigned>(Get16(frame->payload, 24), 2000);
                if (number == 1)
                    mLanguage.clear();
                if (26 + size <= frame->payload.size())
                    mLanguage.insert(mLanguage.end(), frame->payload.begin() + 26, frame->payload.begin() + 26 + size);
            }
            Send(answerAt, ack);
            break;
        case FrameFault::Reject:
            Send(answerAt, BuildAck('N', 1));
            break;
        case FrameFault::BadCrc:
            ack[ack.size() - 1] ^= 0xFF;
            Send(answerAt, ack);
            break;
        case FrameFault::Silent:
            break;
        case FrameFault::ShortHeader: {
            std::vector<uint8_t> header(ack.begin(), ack.begin() + 5);  // preamble and command
            header.insert(header.end(), {3, 0});                        // 3 bytes: no frame is that short
            Send(answerAt, header);
            // The sound acknowledgement follows 5 ms after the false header, so a reader that
            // drops the false header finds it next.
            Send(answerAt + 0.005, ack);
            break;
        }
        case FrameFault::Vanish:
            Vanish();
            return;
        case FrameFault::PowerCycle:
            PowerCycle(now);
            return;
        }
    }
}

void GaugeSim::PowerCycle(double now)
{
    mMode = Mode::Off;
    mScheduled.clear();
    mPending.clear();
    mOutbound.clear();
    mInput.clear();
    // Step() switches the gauge on again after this time, into the bootloader or the application
    // as the behaviour says. Clearing the queues loses the answers under way, and the input is cut
    // off mid-frame if need be.
    mOffUntil = now + kPowerCycleOffSeconds;
    mPowerCycling = true;
}
