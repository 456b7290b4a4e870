// tarvik-updater-cli: the updater's run without a window, for scripted service and production.
// It drives the same state machine, controller and procedures as the window program through an
// operator view of its own that prints what the run shows, and it writes the same log.
#include "app/applogic.h"
#include "app/comport.h"
#include "app/recording.h"
#include "app/startup.h"
#include "link/serialcmds.h"
#include "package/pinnedpackage.h"
#include "package/results.h"
#include "package/updatelist.h"
#include "platform/events.h"
#include "platform/helpers.h"
#include "platform/options.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "procedures/firmwareupdate.h"
#include "procedures/gaugeupdatecontroller.h"
#include "process/applog.h"
#include "process/mainpanel.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "tools/console.h"
#include "tools/jsonout.h"
#include "tools/multirun.h"
#include "tools/outputqueue.h"
#include "tools/recordscmd.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <strings.h>
#include <unistd.h>

namespace {

// A whole run (switching the gauge on, a 512 KiB firmware at 115200 baud, every settings item)
// takes a few minutes; a run still going after this has a gauge that will not answer.
constexpr int kDefaultTimeoutSeconds = 900;

ProgramSyntax MakeSyntax()
{
    ProgramSyntax syntax = {
        "tarvik-updater-cli",
        "[--port N | --ports N,M,... | --all-ports] [--list] [--plain | --json] [--timeout S] [--allow-partial] "
        "[--gauge-id ID|PORT=ID] [--operator ID] [--lot ID] [--expect-sha256 HEX] PACKAGE.zip\n"
        "  or:  tarvik-updater-cli records [--since T] [--until T] [--outcome O] [--package TEXT] [--gauge-id ID] "
        "[--operator ID] [--lot ID] [--station NAME] [--limit N] [--json | --csv] [--server]\n"
        "  or:  tarvik-updater-cli records --report [--since T] [--until T] [--operator ID] [--lot ID] [--station NAME] [--csv] "
        "[--server]\n"
        "  or:  tarvik-updater-cli records --sync\n"
        "  or:  tarvik-updater-cli records --prune --older-than AGE\n"
        "  or:  tarvik-updater-cli --list-ports [--json]",
        "Loads the update package, opens the gauge's COM port (by number; without --port the FTDI\n"
        "adapter found, else the port that opened last), asks for the gauge to be switched on and\n"
        "updates it, item by item, as the window program does. Ctrl-C aborts the run. Every run is\n"
        "recorded in records.sqlite in the data folder (and forwarded to the records server when one\n"
        "is configured); \"records\" lists the runs, newest first.",
        "A package with no items, or with rejected items (without --allow-partial), is refused.\n"
        "Exit codes: 0 every item sent, 1 the run failed, was aborted or timed out, 2 bad usage, a package\n"
        "that does not load or is refused, or a port that does not open. records: 0 done, 1 the records\n"
        "could not be read or not all were forwarded, 2 bad usage or no server configured.\n",
        {
            {"port", "N", "the gauge's COM port number"},
            {"ports", "N,M,...", "update several gauges at once, one process per port"},
            {"all-ports", "", "the same for every FTDI adapter attached"},
            {"list", "", "print the package's items and exit"},
            {"list-ports", "", "list the ports the tool can use (adapters and ports/COMn links) and exit"},
            {"plain", "", "plain lines even on a terminal"},
            {"machine", "",
             "the line form a --ports parent reads (PACKAGE, ITEM, PROGRESS, TEXT, RESULT lines); scripts use --json"},
            {"json", "", "one JSON object a line for each event, and a summary at the end (records: one object)"},
            {"timeout", "S", "abort a run that has not ended after S seconds (default 900)"},
            {"allow-partial", "", "update also when some of the package's items were rejected"},
            {"expect-sha256", "HEX",
             "refuse the package (exit 2) unless its archive's SHA-256 is HEX: the run sends the bytes asked for"},
            {"gauge-id", "ID",
             "the gauge's identifier for the run's record; with several ports PORT=ID, once a port "
             "(records: runs of that gauge)"},
            {"operator", "ID", "who runs the update, for the run's record (records: runs of that operator)"},
            {"lot", "ID", "the work order or lot the gauge is updated for, for the run's record (records: runs of that lot)"},
        },
        {{"port", "ports"},
         {"port", "all-ports"},
         {"ports", "all-ports"},
         {"list", "ports"},
         {"list", "all-ports"},
         {"plain", "machine"},
         {"json", "plain"},
         {"json", "machine"}},
    };
    for (const OptionSpec& option : RECORDSCMD_Options())
        syntax.options.push_back(option);
    return syntax;
}

const ProgramSyntax kSyntax = MakeSyntax();

bool GaugeIdUsable(const std::string& id)
{
    // UTF-8 as the records keep it: bytes that are none would be stored as U+FFFD and never be
    // found again by the id given.
    return !id.empty() && id.size() <= kGaugeIdMaxChars && IsPrintableUtf8(id);
}

enum class Output { Terminal, Plain, Machine, Json };

struct Options {
    int port = 0;
    std::vector<int> ports;
    bool allPorts = false;
    bool list = false;
    bool allowPartial = false;
    int timeoutSeconds = kDefaultTimeoutSeconds;
    std::string gaugeId;
    std::string operatorId, lot;
    std::string expectSha256;
    Output output = IsTerminal(1) ? Output::Terminal : Output::Plain;
    std::string package;
};

// What the run shows, kept for printing.
struct View {
    Output output = Output::Plain;
    std::string pendingText;
    std::string lastLine;
    std::string portStatus;
    int progress = 0;
    int progressMax = 0;
    double progressSince = 0;
    int linesDrawn = 0;
    double lastDraw = 0;
    std::vector<std::string> shownStatus;  // by row, as last printed
    int lastTenthPrinted = -1;             // of the firmware's blocks, into a pipe
    double lastPlainProgress = 0;
    bool live = false;  // the live lines are on the terminal
};

View gView;

constexpr int kJsonVersion = 1;  // of the --json stream's form; a change that breaks a reader raises it
// What the bootloader's line carries at most: 10 bit times a byte at its baud rate.
constexpr double kLineBytesPerSecond = kBootloaderBaudRate / 10.0;

int gChosenPort = 0;
bool gbOutputLost = false;    // stdout or stderr was closed (a pipe's reader went): lines are dropped
bool gbOutputBehind = false;  // the reader fell behind once: said in the log

// Output that nothing can break or hold (tools/outputqueue.h): a reader that pauses gets the lines
// later, progress coalesced; a closed pipe or terminal drops them (each said once in the log), and
// the run goes on to its end and its record.
void FlushOut()
{
    std::fflush(stdout);
    std::string why;
    if ((std::ferror(stdout) || std::ferror(stderr) || OUTPUTQUEUE_Lost(&why)) && !gbOutputLost) {
        gbOutputLost = true;
        LogPrintf("Runner::Output Closed (%s): its lines are dropped, the run goes on",
                  why.empty() ? std::strerror(errno) : why.c_str());
    }
    if (!gbOutputBehind && OUTPUTQUEUE_Coalesced() > 0) {
        gbOutputBehind = true;
        LogPrintf("Runner::Output Behind: the reader is not keeping up; progress lines are coalesced, the run goes on");
    }
    std::clearerr(stdout);
    std::clearerr(stderr);
}

// One line of the JSON stream: its format's version, the event, the port and the time (UTC, ms)
// first, then the event's own fields, written whole.
void JsonEvent(const char* event, const JsonValue& fields)
{
    JsonValue line = {{"v", kJsonVersion}, {"event", event}, {"port", gChosenPort}, {"time", RECORDS_UtcNow()}};
    line.update(fields);
    std::fputs((JsonText(line) + "\n").c_str(), stdout);
    FlushOut();
}
bool gbInterrupted = false;

volatile std::sig_atomic_t gbTimedOut = 0;

// The run's deadline ends it as Ctrl-C does.
void OnRunDeadline(int)
{
    gbTimedOut = 1;
    ::kill(::getpid(), SIGTERM);
}

void ArmRunDeadline(int seconds)
{
    struct sigaction action {};
    action.sa_handler = OnRunDeadline;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    ::alarm(static_cast<unsigned>(seconds));
}

// The firmware's rate from the bytes accepted over the time they took, from the first block
// accepted (no rate before the second), never above what the bootloader's line carries.
double FirmwareBytesPerSecond()
{
    const double seconds = Timer() - gView.progressSince;
    if (gView.progress < 2 || seconds <= 0)
        return 0;
    return std::min(static_cast<double>(gView.progress - 1) * kFirmwareBlockBytes / seconds, kLineBytesPerSecond);
}

// " 11.3 kB/s  1:05 left", once there is a rate.
std::string FirmwareFigures()
{
    const double rate = FirmwareBytesPerSecond();
    if (rate <= 0)
        return "";
    const int left = static_cast<int>((gView.progressMax - gView.progress) * kFirmwareBlockBytes / rate);
    char figures[96];
    std::snprintf(figures, sizeof figures, " %.1f kB/s  %d:%02d left", rate / 1000, left / 60, left % 60);
    return figures;
}

std::string ProgressText()
{
    int current = APPLOGIC_CurrentItem();
    if (current == 0 || gView.progressMax <= 0)
        return "";
    UpdateItem item {};
    UPDATELIST_GetItem(&item, current);
    std::string text = ProgressBar(gView.progress, gView.progressMax, 30) + " " + std::to_string(gView.progress) + "/" +
                       std::to_string(gView.progressMax);
    if (item.eItemType == UPDATE_ITEM_FIRMWARE && gView.progressMax > 3 && gView.progress > 0)
        text += " blocks" + FirmwareFigures();
    return text;
}

void Draw(bool force)
{
    if (gView.output != Output::Terminal || !gView.live)
        return;
    double now = Timer();
    // A terminal that is behind (Ctrl-S) gets the latest picture once it reads again.
    if (!force && (now - gView.lastDraw < 0.1 || OUTPUTQUEUE_Behind()))
        return;
    gView.lastDraw = now;
    std::string out;
    if (gView.linesDrawn > 0)
        out += "\x1b[" + std::to_string(gView.linesDrawn) + "F";
    int lines = 0;
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position, ++lines) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        char row[160];
        std::snprintf(row, sizeof row, "  %2d  %-30.30s %-18.18s %s", position,
                      PrintableText(UPDATELIST_ComponentText(&item)).c_str(),
                      PrintableText(UPDATELIST_VersionText(&item)).c_str(), UPDATELIST_StatusText(item.eStatus));
        out += std::string("\x1b[2K") + row + "\n";
    }
    out += "\x1b[2K  " + ProgressText() + "\n";
    out += "\x1b[2K  " + gView.lastLine + "\n";
    lines += 2;
    gView.linesDrawn = lines;
    std::fputs(out.c_str(), stdout);
    FlushOut();
}

void StatusLine(const std::string& line, void*)
{
    if (line.empty())
        return;
    // A status text may name outside text (a package's name): its control characters are shown
    // as codes on a terminal or in a pipe; JSON escapes them itself.
    gView.lastLine = PrintableText(line);
    if (gView.output == Output::Plain)
        std::printf("%s\n", gView.lastLine.c_str());
    else if (gView.output == Output::Machine)
        std::printf("TEXT %s\n", gView.lastLine.c_str());
    else if (gView.output == Output::Json)
        JsonEvent("text", {{"text", line}});
    FlushOut();
    Draw(false);
}

// Into a pipe, the firmware's progress as a line now and then: at every tenth of the blocks, and
// at least every kPlainProgressSeconds.
constexpr double kPlainProgressSeconds = 5.0;

void PlainProgress()
{
    const int current = APPLOGIC_CurrentItem();
    if (current == 0 || gView.progressMax <= 3 || gView.progress <= 0)
        return;
    UpdateItem item {};
    UPDATELIST_GetItem(&item, current);
    if (item.eItemType != UPDATE_ITEM_FIRMWARE)
        return;
    const int tenth = gView.progress * 10 / gView.progressMax;
    const double now = Timer();
    if (tenth == gView.lastTenthPrinted && now - gView.lastPlainProgress < kPlainProgressSeconds)
        return;
    gView.lastTenthPrinted = tenth;
    gView.lastPlainProgress = now;
    std::printf("firmware block %d of %d%s\n", gView.progress, gView.progressMax,
                FirmwareFigures().empty() ? "" : ("," + FirmwareFigures()).c_str());
    FlushOut();
}

// The operator view: what the run shows, printed.
void ViewStatusText(const char* text)
{
    TakeLines(text, gView.pendingText, StatusLine, nullptr);
}

void ViewProgressMax(int maximum)
{
    gView.progressMax = maximum;
    gView.progressSince = Timer();
}

void ViewProgress(int value)
{
    if (value <= 1)
        gView.progressSince = Timer();  // the rate counts from the first block accepted
    gView.progress = value;
    const int current = APPLOGIC_CurrentItem();  // the item whose progress it is
    if (gView.output == Output::Machine && current > 0) {
        std::printf("PROGRESS %d %d %d\n", current, value, gView.progressMax);
        FlushOut();
    } else if (gView.output == Output::Json && current > 0) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, current);
        const bool firmware = item.eItemType == UPDATE_ITEM_FIRMWARE;
        JsonEvent("progress", {{"item", current},
                               {"value", value},
                               {"maximum", gView.progressMax},
                               {"bytes", firmware ? static_cast<long long>(value) * kFirmwareBlockBytes : 0},
                               {"bytesPerSecond", firmware ? static_cast<long long>(FirmwareBytesPerSecond()) : 0}});
    }
    if (gView.output == Output::Plain)
        PlainProgress();
    Draw(false);
}

// The list is shown whole often; only a change of an item's status is news.
void ViewItemChanged(const UpdateItem* item)
{
    const auto row = static_cast<std::size_t>(item->iItemNumber);
    const std::string status = UPDATELIST_StatusText(item->eStatus);
    std::vector<std::string>& shown = gView.shownStatus;
    if (row < 1)
        return;
    if (shown.size() < row)
        shown.resize(row);
    if (shown[row - 1] == status)
        return;
    shown[row - 1] = status;
    if (gView.output == Output::Plain)
        std::printf("item %zu %s: %s\n", row, UPDATELIST_ComponentText(item).c_str(), status.c_str());
    else if (gView.output == Output::Machine)
        std::printf("ITEM %zu %s|%s\n", row, UPDATELIST_ComponentText(item).c_str(), status.c_str());
    else if (gView.output == Output::Json)
        JsonEvent("item", {{"item", row}, {"component", UPDATELIST_ComponentText(item)}, {"status", status}});
    FlushOut();
    Draw(true);
}

void ViewListChanged()
{
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        ViewItemChanged(&item);
    }
}

void ViewNothing() {}
void ViewState(AppState) {}
void ViewResult(RunShown) {}

int ViewPortNumber()
{
    return giPortNumber;
}

void ViewPortShown(const char* text, PortState state)
{
    gView.portStatus = text;
    if (gView.output != Output::Json || gChosenPort == 0)
        return;
    const bool lost = std::string(text).rfind("Port lost", 0) == 0;
    JsonEvent("port", {{"state", lost                       ? "lost"
                                 : state == PORT_STATE_OPEN ? "open"
                                                            : "closed"},
                       {"device", RS232_DevicePath(gChosenPort)},
                       {"text", text}});
}

// The window's phase line: in JSON an event of its own; on a console the item lines and the
// progress line say as much.
void ViewPhase(const char* text)
{
    if (gView.output == Output::Json && *text)
        JsonEvent("phase", {{"text", text}});
}

const OperatorView kConsoleView = {ViewStatusText, ViewNothing, ViewProgressMax, ViewProgress,  ViewItemChanged, ViewListChanged,
                                   ViewState,      ViewResult,  ViewPortNumber,  ViewPortShown, ViewPhase};

int giTimeoutSeconds = kDefaultTimeoutSeconds;

// Why a run that its deadline ended was aborted.
std::string TimedOutReason()
{
    return "the run did not end within " + std::to_string(giTimeoutSeconds) + (giTimeoutSeconds == 1 ? " second" : " seconds");
}

// Ctrl-C (and every other termination request) aborts a run, as the Abort button does; outside a
// run it ends the program.
void OnTermination()
{
    if (APPLOGIC_GetState() != APP_STATE_FIRMWARE) {
        gbInterrupted = true;
        giExitApp = 1;  // a load in progress ends too
    } else if (gbTimedOut) {
        APPLOGIC_SetAbortReason(Cause::Deadline, TimedOutReason());
        APPLOGIC_SetAbort();
    } else {
        APPLOGIC_AbortForTermination();
    }
}

void PrintItems()
{
    if (gView.output == Output::Json)
        return;  // each item was an event of its own
    std::printf("%d items:\n", UPDATELIST_GetNumItems());
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        std::printf("  %2d  %-30s %-18s %d bytes\n", position, PrintableText(UPDATELIST_ComponentText(&item)).c_str(),
                    PrintableText(UPDATELIST_VersionText(&item)).c_str(), item.pcPayload ? item.iPayloadSize : 0);
    }
}

// Who signed the loaded package, in words, as the station's policy took it.
std::string SignatureWords()
{
    const PackageSignature& signature = UPDATELIST_Signature();
    const std::string state = UPDATELIST_SignatureStateWord();
    if (state == "verified")
        return "signed by key " + signature.check.keyId + (signature.systemKey ? " (system key)" : " (user key)");
    if (state == "unsigned")
        return "unsigned: this station checks no signatures";
    if (state == "refused")
        return "refused: " + signature.cause;
    return "signed by key " + (signature.check.keyId.empty() ? std::string("?") : signature.check.keyId) +
           ", not checked: this station checks no signatures";
}

// The package line: its name, its items and its signature (also for a package the policy refused),
// and in JSON the refusal's words and code (none: the package is taken).
void PrintPackageLine(const std::string& package, Cause code = Cause::None, const std::string& cause = "")
{
    const std::string name = std::filesystem::path(package).filename().string();
    const PackageSignature& signature = UPDATELIST_Signature();
    const std::string keyId = UPDATELIST_VerifiedKeyId();
    if (gView.output == Output::Json)
        JsonEvent("package", {{"file", name},
                              {"items", UPDATELIST_GetNumItems()},
                              {"keyId", keyId},
                              {"signature", UPDATELIST_SignatureStateWord()},
                              {"fingerprint", keyId.empty() ? "" : signature.check.fingerprint},
                              {"counter", signature.counter},
                              {"cause", cause},
                              {"code", CAUSE_Code(code)}});
    else if (gView.output == Output::Machine)
        std::printf("PACKAGE %s|%s\n", name.c_str(), keyId.c_str());
    else
        std::printf("Package %s: %d item%s, %s\n", name.c_str(), UPDATELIST_GetNumItems(),
                    UPDATELIST_GetNumItems() == 1 ? "" : "s", SignatureWords().c_str());
    FlushOut();
}

// The run in one object, for a production line's test executive: its verdict as the run's
// controller decided it.
void PrintJsonSummary(int result, int seconds)
{
    const RunVerdict& verdict = APPLOGIC_LastVerdict();
    JsonValue items = JsonValue::array();
    for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
        UpdateItem item {};
        UPDATELIST_GetItem(&item, position);
        items.push_back({{"item", position},
                         {"component", UPDATELIST_ComponentText(&item)},
                         {"version", UPDATELIST_VersionText(&item)},
                         {"status", UPDATELIST_StatusText(item.eStatus)}});
    }
    JsonEvent("summary", {{"passed", result == 0},
                          {"exit", result},
                          {"seconds", seconds},
                          {"outcome", GAUGEUPDATECONTROLLER_OutcomeWord(verdict.outcome)},
                          {"reason", verdict.cause},
                          {"code", CAUSE_Code(verdict.code)},
                          {"keyId", UPDATELIST_VerifiedKeyId()},
                          {"runId", RECORDING_LastRun().runId},
                          {"operator", RECORDING_LastRun().operatorId},
                          {"lot", RECORDING_LastRun().lot},
                          {"items", items}});
}

// A termination request that came before the run could start ends it all the same: aborted, with
// its reason in the record, on stderr and in the JSON summary.
void EndBeforeTheStart(const char* more, bool summaryHere)
{
    const std::string signal = EVENTLOOP_TerminationReason();
    const std::string reason = (signal.empty() ? std::string("interrupted (Ctrl-C)") : signal) + " before the run started";
    APPLOGIC_EndBeforeTheStart(APPLOGIC_TerminationCause(), reason, gChosenPort);
    std::fprintf(stderr, "tarvik-updater-cli: %s%s\n", reason.c_str(), more);
    if (gView.output == Output::Json && summaryHere)
        PrintJsonSummary(1, 0);
}

void ShutDown()
{
    // The gauge's port goes first: nothing waited for afterwards holds it.
    CloseCom(giPortNumber);
    RECORDING_Close();
    // What the records could not do is said where the operator looks, not only in the log.
    for (const std::string& note : RECORDING_TakeNotes())
        std::fprintf(stderr, "tarvik-updater-cli: records: %s\n", note.substr(note.find("::") + 2).c_str());
    STARTUP_Close();
    MAINPANEL_SetView(nullptr);
    CloseEventLoop();
}

// The runner's start: the event loop, its view, the records, the data folder and the log.
void StartRunner(const Options& options, char* program)
{
    gView.output = options.output;
    static char* argv[] = {program, nullptr};  // the event loop keeps it
    InitEventLoop(1, argv);
    SetTerminationHandler(OnTermination);
    MAINPANEL_SetView(&kConsoleView);
    RECORDING_SetProgram("runner");
    RECORDING_SetGaugeId(options.gaugeId);
    RECORDING_SetOperatorAndLot(options.operatorId, options.lot);
    giTimeoutSeconds = options.timeoutSeconds;
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    // A station's name the records cannot keep as given is refused before anything runs.
    if (const std::string refused = RECORDSERVER_StationNameRefused(GetLocalAppDataPath()); !refused.empty()) {
        std::fprintf(stderr, "tarvik-updater-cli: %s\n", PrintableText(refused).c_str());
        CloseEventLoop();
        std::exit(2);
    }
    // Several runners share one log; only a runner on its own may rotate it, and the others name
    // their port in every line.
    const std::string linePrefix = "COM" + std::to_string(options.port) + ": ";
    if (options.output == Output::Machine && options.port > 0)
        APPLOG_SetLinePrefix(linePrefix.c_str());
    STARTUP_OpenLog(options.output != Output::Machine);
    APPLOGIC_Init();
    APPLOGIC_Update(0);
}

// The package loaded and judged, its items listed when asked: -1 to go on to the gauge, or the
// exit code once the runner has shut down.
int LoadPackage(const Options& options)
{
    gChosenPort = options.port;  // 0 until it is chosen, when none is given
    // A name without a folder part is the package in the current folder.
    std::error_code error;
    const std::string package = std::filesystem::absolute(options.package, error).string();
    UPDATELIST_ExpectSha256(options.expectSha256);
    const int loaded = UPDATELIST_LoadUpdateFile(package.c_str());
    APPLOGIC_Update(loaded == 0 ? APP_EVENT_FILE_LOADED : APP_EVENT_FILE_NOT_LOADED);
    TakeLines("\n", gView.pendingText, StatusLine, nullptr);
    if (gbInterrupted) {
        EndBeforeTheStart("; the gauge's port was not opened", true);
        ShutDown();
        return 1;
    }
    if (loaded != 0) {
        const PackageSignature& signature = UPDATELIST_Signature();
        const bool refused = loaded == RESULT_SIGNATURE_REFUSED && !signature.cause.empty();
        const std::string cause = signature.unexpected ? signature.cause
                                  : refused            ? "its signature is refused here: " + signature.cause
                                                       : UPDATELIST_LoadResultText(loaded);
        if (gView.output == Output::Json)
            PrintPackageLine(package, UPDATELIST_LoadResultCause(loaded, signature), refused ? signature.cause : cause);
        std::fprintf(stderr, "tarvik-updater-cli: the package %s did not load (%d): %s\n", PrintableText(package).c_str(), loaded,
                     cause.c_str());
        ShutDown();
        return 2;
    }
    const int rejected = UPDATELIST_GetNumRejected();
    const char* refusal = nullptr;
    if (UPDATELIST_GetNumItems() == 0)
        refusal = rejected > 0 ? "every item was rejected" : "it holds no items";
    else if (rejected > 0 && !options.allowPartial)
        refusal = "some of its items were rejected (--allow-partial sends the rest)";
    PrintPackageLine(package, refusal ? Cause::ItemsRejected : Cause::None, refusal ? refusal : "");
    if (options.list)
        PrintItems();
    if (refusal) {
        std::fprintf(stderr, "tarvik-updater-cli: the package %s is refused: %s; %d item%s rejected\n",
                     PrintableText(options.package).c_str(), refusal, rejected, rejected == 1 ? "" : "s");
        ShutDown();
        return 2;
    }
    if (options.list) {
        ShutDown();
        return 0;
    }
    return -1;
}

// The port opened and the update run, its outcome said: the exit code, the runner shut down.
int UpdateGauge(const Options& options)
{
    if (gChosenPort == 0)  // none given: the first adapter's, else the one that opened last
        gChosenPort = LISTFTDIPORTS_GetPortNumber();
    if (gChosenPort == 0)
        LoadComPort(&gChosenPort);
    if (APPLOGIC_OpenPort(gChosenPort) != 0) {
        std::fprintf(stderr, "tarvik-updater-cli: COM%d did not open: %s\n", gChosenPort, gView.portStatus.c_str());
        ShutDown();
        return 2;
    }
    if (options.output != Output::Machine && options.output != Output::Json) {
        std::printf("COM%d open. Switch the gauge on now.\n", gChosenPort);
        FlushOut();
    }
    gView.live = true;
    Draw(true);
    ArmRunDeadline(options.timeoutSeconds);
    const double runStarted = Timer();
    if (!gbInterrupted)
        APPLOGIC_Update(APP_EVENT_START_UPDATE);
    else
        EndBeforeTheStart("", false);  // the summary follows, as after any run
    ::alarm(0);
    TakeLines("\n", gView.pendingText, StatusLine, nullptr);
    if (APPLOGIC_GetState() == APP_STATE_NO_FILE) {
        // The policy changed since the load and now refuses the package: nothing was sent.
        if (options.output == Output::Json)
            PrintPackageLine(options.package, UPDATELIST_Signature().code, UPDATELIST_Signature().cause);
        std::fprintf(stderr, "tarvik-updater-cli: the package %s is refused at the run's start: %s\n",
                     PrintableText(options.package).c_str(), UPDATELIST_Signature().cause.c_str());
        ShutDown();
        return 2;
    }
    Draw(true);
    if (gbTimedOut)
        std::fprintf(stderr, "tarvik-updater-cli: %s and was aborted\n", TimedOutReason().c_str());
    int result = (APPLOGIC_GetState() == APP_STATE_DONE && APPLOGIC_GetRunResult() == 0) ? 0 : 1;
    const int elapsed = static_cast<int>(Timer() - runStarted + 0.5);
    if (options.output == Output::Machine)
        std::printf("RESULT %d\n", result);
    else if (options.output == Output::Json)
        PrintJsonSummary(result, elapsed);
    else
        std::printf("%s after %d:%02d\n", result == 0 ? "Passed" : "Failed", elapsed / 60, elapsed % 60);
    ShutDown();
    return result;
}

// The package of several runners: read here once and pinned in a private copy, which every runner
// loads by its SHA-256 and judges as one runner does. -1 with pinned filled, or the exit code.
int PinForRunners(const Options& options, PinnedPackage* pinned)
{
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    std::string why;
    if (PINNEDPACKAGE_Pin(GetLocalAppDataPath(), options.package, pinned, &why) != 0) {
        std::fprintf(stderr, "tarvik-updater-cli: the package %s did not load: %s\n", PrintableText(options.package).c_str(),
                     PrintableText(why).c_str());
        return 2;
    }
    if (!options.expectSha256.empty() && pinned->sha256 != options.expectSha256) {
        std::fprintf(
            stderr,
            "tarvik-updater-cli: the package %s did not load (30): it is not the package asked for: its SHA-256 is %s, not %s\n",
            PrintableText(options.package).c_str(), pinned->sha256.c_str(), options.expectSha256.c_str());
        PINNEDPACKAGE_Release(pinned);
        return 2;
    }
    return -1;
}

int RunOne(const Options& options, char* program)
{
    StartRunner(options, program);
    if (const int code = LoadPackage(options); code >= 0)
        return code;
    return UpdateGauge(options);
}

// --list-ports: every port the tool can use, who holds it and whether this user may open it.
int ListPorts(bool json)
{
    char program[] = "tarvik-updater-cli";
    char* argv[] = {program, nullptr};
    InitEventLoop(1, argv);
    const std::vector<PortReport> ports = LISTFTDIPORTS_ListPorts();
    CloseEventLoop();
    auto hex = [](int id) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", id);
        return id < 0 ? std::string() : std::string(text);
    };
    JsonValue objects = JsonValue::array();
    for (const PortReport& port : ports) {
        if (json) {
            objects.push_back({{"port", port.number},
                               {"device", port.device},
                               {"stablePath", port.stablePath},
                               {"link", port.link},
                               {"vendorId", hex(port.vendorId)},
                               {"productId", hex(port.productId)},
                               {"serial", port.serial},
                               {"latencyTimer", port.latencyApplies},
                               {"heldBy", port.holders},
                               {"mayOpen", port.userMayOpen},
                               {"group", port.group}});
            continue;
        }
        std::printf("COM%d  %s\n", port.number, port.device.c_str());
        if (!port.stablePath.empty())
            std::printf("      stable path %s\n", port.stablePath.c_str());
        if (!port.link.empty())
            std::printf("      named by %s\n", port.link.c_str());
        if (port.vendorId >= 0)
            std::printf("      USB %s:%s%s%s\n", hex(port.vendorId).c_str(), hex(port.productId).c_str(),
                        port.serial.empty() ? "" : (", serial " + port.serial).c_str(),
                        port.latencyApplies ? ", FTDI latency timer set on open" : "");
        std::printf("      %s\n", port.holders.empty() ? "free" : ("held by " + port.holders).c_str());
        std::printf("      %s\n", port.userMayOpen ? "this user may open it"
                                                   : ("this user may not open it: join the group '" + port.group + "'").c_str());
    }
    if (json)
        std::printf("%s\n", JsonText({{"ports", objects}}).c_str());
    else if (ports.empty())
        std::printf("No port found: no USB-serial adapter is attached, and no ports/COMn link names one\n");
    FlushOut();
    return 0;
}

// The run is over and recorded; what it printed is given the reader's time to be read, within a
// bound: a minute, or after a termination request a moment (one that comes during the wait ends
// it at once). The exit code, unchanged.
constexpr double kOutputDrainSeconds = 60.0;
constexpr double kOutputDrainAfterSignalSeconds = 2.0;

int EndOutput(int code)
{
    const bool signalled = EVENTLOOP_TerminationRequests() > 0 || MULTIRUN_Signalled();
    OUTPUTQUEUE_Finish(signalled ? kOutputDrainAfterSignalSeconds : kOutputDrainSeconds);
    return code;
}

// "NAME.zip", the extension in any case (the window's file selection takes "NAME.ZIP" too).
bool EndsWithZip(const std::string& path)
{
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".zip") == 0;
}

bool ParsePorts(const std::string& text, std::vector<int>& ports)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        const std::string number = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long value = 0;
        if (!OPTIONS_Integer(number, kFirstPortNumber, kLastPortNumber, &value))
            return false;
        if (std::find(ports.begin(), ports.end(), static_cast<int>(value)) != ports.end())
            OPTIONS_Refuse(kSyntax, "--ports names COM" + number + " twice: one runner a port");
        ports.push_back(static_cast<int>(value));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !ports.empty();
}

}  // namespace

// The run's options from the command line (a usage error ends the program); childOptions gets what
// every runner of several ports is given.
Options ReadOptions(const ProgramArguments& arguments, std::vector<std::string>* childOptions)
{
    for (const OptionSpec& option : RECORDSCMD_Options())
        if (arguments.Has(option.name))
            OPTIONS_Refuse(kSyntax, "--" + option.name + " is an option of records");
    Options options;
    options.gaugeId = arguments.Value("gauge-id");
    long value = 0;
    if (arguments.Has("port")) {
        if (!OPTIONS_Integer(arguments.Value("port"), kFirstPortNumber, kLastPortNumber, &value))
            OPTIONS_Refuse(kSyntax, "bad port number '" + arguments.Value("port") + "'");
        options.port = static_cast<int>(value);
        // PORT=ID with one port: it must be that port (an id is otherwise taken as typed).
        const std::string& id = options.gaugeId;
        const std::size_t equals = id.find('=');
        long named = 0;
        if (equals != std::string::npos && OPTIONS_Integer(id.substr(0, equals), kFirstPortNumber, kLastPortNumber, &named)) {
            if (named != options.port)
                OPTIONS_Refuse(kSyntax, "--gauge-id " + id + " names COM" + std::to_string(named) + ", not COM" +
                                            std::to_string(options.port) + " of --port");
            options.gaugeId = id.substr(equals + 1);
            if (!GaugeIdUsable(options.gaugeId))
                OPTIONS_Refuse(kSyntax, "bad gauge id '" + options.gaugeId + "' (1 to 64 printable characters)");
        }
    }
    if (arguments.Has("ports") && !ParsePorts(arguments.Value("ports"), options.ports))
        OPTIONS_Refuse(kSyntax, "bad port list '" + arguments.Value("ports") + "'");
    if (arguments.Has("timeout")) {
        if (!OPTIONS_Integer(arguments.Value("timeout"), 1, 86400, &value))
            OPTIONS_Refuse(kSyntax, "bad time-out '" + arguments.Value("timeout") + "' (seconds, 1 to 86400)");
        options.timeoutSeconds = static_cast<int>(value);
        childOptions->insert(childOptions->end(), {"--timeout", arguments.Value("timeout")});
    }
    if (arguments.Has("allow-partial")) {
        options.allowPartial = true;
        childOptions->push_back("--allow-partial");
    }
    if (arguments.Has("expect-sha256")) {
        std::string hex = arguments.Value("expect-sha256");
        for (char& c : hex)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdef") != std::string::npos)
            OPTIONS_Refuse(kSyntax, "bad SHA-256 '" + arguments.Value("expect-sha256") + "' (64 hex digits)");
        options.expectSha256 = hex;
    }
    for (const char* name : {"operator", "lot"}) {
        if (!arguments.Has(name))
            continue;
        const std::string value = arguments.Value(name);
        if (!GaugeIdUsable(value))
            OPTIONS_Refuse(kSyntax, std::string("bad --") + name + " '" + value + "' (1 to 64 printable characters)");
        (std::string(name) == "operator" ? options.operatorId : options.lot) = value;
        childOptions->insert(childOptions->end(), {std::string("--") + name, value});
    }
    options.allPorts = arguments.Has("all-ports");
    options.list = arguments.Has("list");
    if (arguments.Has("plain"))
        options.output = Output::Plain;
    if (arguments.Has("machine"))
        options.output = Output::Machine;
    if (arguments.Has("json"))
        options.output = Output::Json;
    if (arguments.positional.size() > 1)
        OPTIONS_Refuse(kSyntax, "one package at a time, not '" + arguments.positional[1] + "'");
    if (!arguments.positional.empty())
        options.package = arguments.positional.front();
    if (options.package.size() < 5 || !EndsWithZip(options.package))
        OPTIONS_Refuse(kSyntax, "a package PACKAGE.zip is needed");
    return options;
}

// With several ports each gauge's identifier is given as PORT=ID: the identifiers by port.
std::map<int, std::string> GaugeIdsByPort(const ProgramArguments& arguments, const Options& options)
{
    std::map<int, std::string> gaugeIds;
    for (const std::string& given : arguments.Values("gauge-id")) {
        const std::size_t equals = given.find('=');
        long port = 0;
        if (equals == std::string::npos || !OPTIONS_Integer(given.substr(0, equals), kFirstPortNumber, kLastPortNumber, &port) ||
            !GaugeIdUsable(given.substr(equals + 1)))
            OPTIONS_Refuse(kSyntax,
                           "with several ports --gauge-id is PORT=ID (ID 1 to 64 printable characters), not '" + given + "'");
        if (std::find(options.ports.begin(), options.ports.end(), port) == options.ports.end() && !options.allPorts)
            OPTIONS_Refuse(kSyntax, "--gauge-id " + given + " names a port not in --ports");
        if (gaugeIds.count(static_cast<int>(port)))
            OPTIONS_Refuse(kSyntax, "--gauge-id names COM" + std::to_string(port) + " twice");
        gaugeIds[static_cast<int>(port)] = given.substr(equals + 1);
    }
    return gaugeIds;
}

int main(int argc, char* argv[])
{
    // A termination request at any moment ends the run with its summary and its record (or, before
    // anything began, is said on stderr): it is caught before anything else is done.
    EVENTLOOP_CatchTerminationNow();
    // A closed pipe (| head -1) must not end a run half way: writes to it fail and are dropped.
    std::signal(SIGPIPE, SIG_IGN);
    const ProgramArguments arguments = OPTIONS_Parse(argc, argv, kSyntax, APP_VERSION_NUMBER, EVENTLOOP_RuntimeVersion());
    const bool severalPorts = arguments.Has("ports") || arguments.Has("all-ports");
    if (arguments.Has("gauge-id") && !severalPorts && !GaugeIdUsable(arguments.Value("gauge-id")))
        OPTIONS_Refuse(kSyntax, "bad gauge id '" + arguments.Value("gauge-id") + "' (1 to 64 printable characters)");
    if (!arguments.positional.empty() && arguments.positional.front() == "records")
        return RECORDSCMD_Run(arguments, kSyntax);
    if (arguments.Has("list-ports")) {
        if (!arguments.positional.empty())
            OPTIONS_Refuse(kSyntax, "--list-ports takes no package");
        return ListPorts(arguments.Has("json"));
    }
    std::vector<std::string> childOptions;
    Options options = ReadOptions(arguments, &childOptions);
    if (options.allPorts) {
        options.ports = LISTFTDIPORTS_GetPortNumbers();
        if (options.ports.empty()) {
            std::fprintf(stderr, "tarvik-updater-cli: no FTDI adapter found\n");
            return 2;
        }
    }
    const std::map<int, std::string> gaugeIds =
        options.ports.empty() ? std::map<int, std::string> {} : GaugeIdsByPort(arguments, options);
    // From here on nothing the program prints can hold it: a reader that pauses gets it later.
    OUTPUTQUEUE_Start();
    if (!options.ports.empty()) {
        PinnedPackage pinned;
        if (const int code = PinForRunners(options, &pinned); code >= 0)
            return EndOutput(code);
        childOptions.insert(childOptions.end(), {"--expect-sha256", pinned.sha256});
        const int code = MULTIRUN_Run(argv[0], options.ports, pinned.path, options.package, childOptions, gaugeIds,
                                      options.output == Output::Json       ? MultiOutput::Json
                                      : options.output == Output::Terminal ? MultiOutput::Table
                                                                           : MultiOutput::Lines);
        PINNEDPACKAGE_Release(&pinned);
        return EndOutput(code);
    }
    const int code = EndOutput(RunOne(options, argv[0]));
    // A forward to the server still under way stays behind: what it has not sent is pending.
    if (RECORDING_ForwardLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
