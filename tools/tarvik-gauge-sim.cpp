// tarvik-gauge-sim: a simulated gauge on a pseudo-terminal, for trying the updater without one.
#include "app/startup.h"
#include "platform/events.h"
#include "platform/helpers.h"
#include "platform/options.h"
#include "sim/gaugesim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

const ProgramSyntax kSyntax = {
    "tarvik-gauge-sim",
    "[--port N] [--on-after SECONDS] [--demo] [--no-status] [--baud RATE] [--latency-ms MS] [--write-ms MS] [--fault "
    "KIND:N:FAULT]...",
    "Makes a simulated gauge on a pseudo-terminal and links it as COM port N in the updater's\n"
    "data folder (~/.local/share/Tarvik/ports/COMn; the first free number when N is not given),\n"
    "then prints the number. Press Enter to switch the gauge on (as after Start Update), type\n"
    "'off' to switch it off, 'swap' to swap the gauge for another behind the same adapter (the port\n"
    "and its link stay; the new gauge is off), 'quit' or Ctrl-C to end.",
    "Faults: block:N:F misbehaves on the N-th block frame received (from 0) with F one of reject,\n"
    "bad-crc, wrong-block, wrong-command, silent, noise, overlong, truncated, understated, vanish, no-completion\n"
    "(the last block taken, no completion line), stray-before-completion (a stray byte just before it),\n"
    "power-cycle (off, and on again a second later);\n"
    "frame:N:F on the N-th settings frame with reject, bad-crc, silent, vanish, power-cycle, short-header\n"
    "(a frame header announcing fewer bytes than a header holds, then the acknowledgement).\n",
    {
        {"port", "N", "the COM number to take"},
        {"on-after", "SECONDS", "switch on by itself that many seconds after starting"},
        {"demo", "", "switch on by itself, and again whenever idle for 5 seconds, repeating the start line"},
        {"no-status", "", "the application firmware sends no status messages"},
        {"baud", "RATE", "as slow as a real line at RATE baud: every byte takes 10 bit times each way"},
        {"latency-ms", "MS",
         "as a USB-serial adapter with a latency timer: what it sends waits for a full 62-byte packet or MS ms"},
        {"write-ms", "MS", "the bootloader's time to write a block before it answers (25 unless told)"},
        {"fault", "KIND:N:FAULT", "misbehave (below); may be given several times"},
    },
    {{"demo", "on-after"}},
};

// The handler writes this while the loop in main reads it, hence a volatile sig_atomic_t, the type
// the language allows for that.
volatile std::sig_atomic_t gStop = 0;

// Raises the flag and nothing more, so that main leaves its loop and returns normally. That return
// destroys the GaugeSim; ending the process here would skip its destructor.
void OnSignal(int)
{
    gStop = 1;
}

// A number n counts as taken when COMn is already a link in the ports folder or when
// /dev/ttyUSB(n-1) exists, so COM1 pairs with ttyUSB0. With a COM1 link and a ttyUSB1 present, the
// answer is 3. It is 0 when 1 to 255 are all taken, which main's range check turns into an error.
int FreePortNumber(const std::string& dataHome)
{
    for (int n = 1; n < 256; ++n) {
        std::string link = dataHome + "/Tarvik/ports/COM" + std::to_string(n);
        // is_symlink looks at the link itself, so a link whose target is gone still takes its
        // number. With the error code passed in, a ports folder that cannot be looked into reads
        // as "no link" instead of throwing.
        std::error_code ignored;
        if (!std::filesystem::is_symlink(link, ignored) && !std::filesystem::exists("/dev/ttyUSB" + std::to_string(n - 1)))
            return n;
    }
    return 0;
}

// Splits KIND:N:FAULT at its first two colons and files the fault under N. "block:3:bad-crc" has
// them at 5 and 7, which gives kind "block", index 3 and fault "bad-crc". When the same N comes
// twice for one kind the later fault replaces the earlier. On false, behaviour is unchanged.
bool ParseFault(const std::string& text, GaugeBehaviour& behaviour)
{
    // Blocks and settings frames have a table each because they accept different words:
    // "block:0:noise" is taken, "frame:0:noise" is refused. A word added to either table belongs
    // in the help text of kSyntax too.
    static const std::map<std::string, BlockFault> blocks = {{"reject", BlockFault::Reject},
                                                             {"bad-crc", BlockFault::BadCrc},
                                                             {"wrong-block", BlockFault::WrongBlock},
                                                             {"wrong-command", BlockFault::WrongCommand},
                                                             {"silent", BlockFault::Silent},
                                                             {"noise", BlockFault::Noise},
                                                             {"overlong", BlockFault::Overlong},
                                                             {"truncated", BlockFault::Truncated},
                                                             {"understated", BlockFault::Understated},
                                                             {"vanish", BlockFault::Vanish},
                                                             {"no-completion", BlockFault::NoCompletion},
                                                             {"stray-before-completion", BlockFault::StrayBeforeCompletion},
                                                             {"power-cycle", BlockFault::PowerCycle}};
    static const std::map<std::string, FrameFault> frames = {{"reject", FrameFault::Reject},
                                                             {"bad-crc", FrameFault::BadCrc},
                                                             {"silent", FrameFault::Silent},
                                                             {"vanish", FrameFault::Vanish},
                                                             {"power-cycle", FrameFault::PowerCycle},
                                                             {"short-header", FrameFault::ShortHeader}};
    std::size_t first = text.find(':');
    // With no colon at all, first is npos and first + 1 wraps round to 0, still a valid place to
    // search from; the test on both positions then refuses the text.
    std::size_t second = text.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return false;
    std::string kind = text.substr(0, first);
    int index = std::atoi(text.substr(first + 1, second - first - 1).c_str());
    std::string fault = text.substr(second + 1);
    // The word is looked up with count first, since at would throw on one that the table lacks.
    if (kind == "block" && blocks.count(fault)) {
        behaviour.blockFaults[index] = blocks.at(fault);
        return true;
    }
    if (kind == "frame" && frames.count(fault)) {
        behaviour.frameFaults[index] = frames.at(fault);
        return true;
    }
    return false;
}

}  // namespace

// Turns the options into a GaugeBehaviour, settles the port number, then builds the gauge and
// stays in a loop that passes typed commands to it and prints what changed. The loop ends by
// "quit" or by gStop, and both ways lead through the return at the bottom.
int main(int argc, char* argv[])
{
    const ProgramArguments arguments = OPTIONS_Parse(argc, argv, kSyntax, APP_VERSION_NUMBER, EVENTLOOP_RuntimeVersion());
    GaugeBehaviour behaviour;
    // 0 stands for "no --port given" and makes FreePortNumber choose. A typed 0 is refused below,
    // so the two cannot be mixed up.
    int port = 0;
    // Below zero means that no timed switch-on is pending.
    double onAfter = -1;
    if (!arguments.positional.empty())
        OPTIONS_Refuse(kSyntax, "unexpected '" + arguments.positional.front() + "'");
    if (arguments.Has("port")) {
        port = std::atoi(arguments.Value("port").c_str());
        // OPTIONS_Refuse does not come back, so the code after these checks can count on the
        // range. Text without a leading number reads as 0 in atoi and is refused here as well.
        if (port < 1 || port > 255)
            OPTIONS_Refuse(kSyntax, "bad port number '" + arguments.Value("port") + "'");
    }
    if (arguments.Has("on-after"))
        onAfter = std::atof(arguments.Value("on-after").c_str());
    if (arguments.Has("demo")) {
        behaviour.powerCycleIdleMs = 5000;
        // What the line holds from before may swallow one start line; the next one is caught.
        behaviour.startRepeatMs = 200;
    }
    if (arguments.Has("no-status"))
        behaviour.statusMessages = false;
    // Shared by the three numeric options below; each copies it out straight after its own range
    // check, before the next one overwrites it.
    long value = 0;
    if (arguments.Has("baud")) {
        if (!OPTIONS_Integer(arguments.Value("baud"), 300, 4000000, &value))
            OPTIONS_Refuse(kSyntax, "bad line rate '" + arguments.Value("baud") + "' (300 to 4000000 baud)");
        // With 10 bit times to a byte, 9600 baud makes each byte take 10/9600 s, about 1.04 ms.
        behaviour.baudRate = value;
    }
    if (arguments.Has("latency-ms")) {
        if (!OPTIONS_Integer(arguments.Value("latency-ms"), 1, 255, &value))
            OPTIONS_Refuse(kSyntax, "bad latency '" + arguments.Value("latency-ms") + "' (1 to 255 ms, as an adapter takes)");
        behaviour.latencyMs = static_cast<int>(value);
    }
    if (arguments.Has("write-ms")) {
        if (!OPTIONS_Integer(arguments.Value("write-ms"), 0, 10000, &value))
            OPTIONS_Refuse(kSyntax, "bad write time '" + arguments.Value("write-ms") + "' (0 to 10000 ms)");
        behaviour.blockWriteMs = static_cast<int>(value);
    }
    for (const std::string& fault : arguments.Values("fault"))
        if (!ParseFault(fault, behaviour))
            OPTIONS_Refuse(kSyntax, "bad fault '" + fault + "'");
    const std::string dataHome = LocalAppDataFolder();
    if (port == 0)
        port = FreePortNumber(dataHome);
    // Catches the 0 that FreePortNumber returns when it finds nothing.
    if (port < 1 || port > 255) {
        std::fprintf(stderr, "tarvik-gauge-sim: no free COM number\n");
        return 1;
    }
    // Closing its terminal ends it as Ctrl-C does: the port link goes with it.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signalNumber, OnSignal);

    // Built after the handlers are set, so that a Ctrl-C from here on ends the loop and not the
    // process with the gauge still standing.
    GaugeSim gauge(port, dataHome, behaviour);
    std::printf("Simulated gauge on COM%d (%s)\n", port, gauge.DevicePath().c_str());
    std::printf("Open COM%d in the updater, press Start Update, then press Enter here to switch the gauge on.\n", port);
    // Into a pipe stdout is buffered in full, and a script waiting for the port number would not
    // see it without this flush.
    std::fflush(stdout);

    auto started = std::chrono::steady_clock::now();
    bool stdinOpen = true;
    GaugeSim::Mode shown = GaugeSim::Mode::Off;
    bool completedShown = false;
    while (!gStop) {
        // Setting onAfter back to -1 makes this fire once. With --on-after 0 it fires on the first
        // pass; otherwise it can come late by about the 100 ms that a pass waits.
        if (onAfter >= 0 && std::chrono::steady_clock::now() - started >= std::chrono::duration<double>(onAfter)) {
            onAfter = -1;
            gauge.SwitchOn();
        }
        pollfd input {STDIN_FILENO, POLLIN, 0};
        // The timeout keeps the loop turning with nobody typing. A signal makes poll return -1, no
        // line is read, and the loop condition then sees gStop.
        if (stdinOpen && ::poll(&input, 1, 100) > 0) {
            char line[64] = {};
            if (!std::fgets(line, sizeof line, stdin)) {
                // An input at its end polls as ready at once, so without this flag the loop would
                // spin. The gauge goes on running with no keyboard.
                stdinOpen = false;
            } else if (std::strncmp(line, "quit", 4) == 0) {
                break;
            } else if (std::strncmp(line, "off", 3) == 0) {
                gauge.SwitchOff();
            } else if (std::strncmp(line, "swap", 4) == 0) {
                gauge.SwapGauge();
                // Lets the message about written firmware appear again for the new gauge.
                completedShown = false;
                std::printf("Gauge: swapped for another behind the same adapter\n");
            } else {
                // Any other line switches on, the empty one of a bare Enter included. The words
                // above are compared as prefixes because fgets leaves the line end in the buffer.
                gauge.SwitchOn();
            }
        } else if (!stdinOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The mode can change with nothing typed, by a fault or by the demo, so it is compared on
        // each pass. A change that comes and goes within one pass is not printed.
        GaugeSim::Mode mode = gauge.CurrentMode();
        if (mode != shown) {
            // Indexed by the numeric value of the mode, so the order here must follow
            // GaugeSim::Mode, and a mode added there needs a name here.
            static const char* const names[] = {"off", "bootloader", "application firmware", "gone (cable pulled)"};
            std::printf("Gauge: %s\n", names[static_cast<int>(mode)]);
            shown = mode;
        }
        if (gauge.Completed() && !completedShown) {
            std::printf("Gauge: firmware of %zu bytes written\n", gauge.Firmware().size());
            completedShown = true;
        }
        std::fflush(stdout);
    }
    return 0;
}
