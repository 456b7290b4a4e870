// tarvik-pkg: makes and checks update packages with the updater's own package code.
#include "app/startup.h"
#include "package/firmwareimage.h"
#include "package/gain.h"
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "package/trustpolicy.h"
#include "package/updatelist.h"
#include "package/vpath.h"
#include "platform/helpers.h"
#include "platform/options.h"
#include "platform/utility.h"
#include "process/mainpanel.h"
#include "tools/console.h"
#include "tools/jsonout.h"
#include "tools/pkgreport.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What tarvik-pkg prints on stdout, through one place: outside text in it (a path, a version, a
// probe's name, a status text) with its control characters shown as codes (PlainLines).
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...)
{
    // The text is formatted twice, first only to learn its length. That pass uses up arguments, so
    // the copy for the second one has to be taken before it.
    va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // One more than the length, for the terminating zero that vsnprintf writes: "abc" measures 3
    // and gets 4 bytes, and pop_back below brings the string to 3 again. A failed measurement (-1)
    // counts as 0 and prints nothing.
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    std::fputs(PlainLines(text).c_str(), stdout);
}

// A complaint on stderr, a line of its own: what it names (a path, a key's reason) with its
// control characters shown as codes, so that none can move or clear the terminal.
[[gnu::format(printf, 1, 2)]] void Complain(const char* format, ...)
{
    // A fixed buffer: a complaint beyond 2047 characters is cut there. Callers pass no line end,
    // since the final fprintf adds it.
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "tarvik-pkg: %s\n", PrintableText(text).c_str());
}

// The largest buffer that malloc takes from the heap (its ceiling on 64-bit Linux): far above a
// package's data file.
constexpr int kHeapBufferBytes = 32 * 1024 * 1024;

constexpr const char* kUsage = "Commands:\n"
                               "  list PACKAGE.zip\n"
                               "      Loads the package as the updater does and prints every status text that loading\n"
                               "      produced (rejected items among them) and the items of the update list: number, kind,\n"
                               "      version, name, model number and start address for firmware, payload size.\n"
                               "      Exits 0 when the package loads with at least one item and none rejected, else 1.\n"
                               "  verify PACKAGE.zip\n"
                               "      The same checks, every one the updater makes, with the reasons the updater logs for\n"
                               "      each refusal, ending in a verdict line.\n"
                               "  show PACKAGE.zip [ITEM]\n"
                               "      Each item (or item number ITEM) in detail: kind, version, name, payload size; for\n"
                               "      firmware the model number, start address, image size and CRC-32; for tables the records.\n"
                               "  extract PACKAGE.zip FOLDER\n"
                               "      Writes each item's payload into FOLDER as a file that create takes, and items.txt with\n"
                               "      the create argument of each item, one a line: create of them in FOLDER makes the same\n"
                               "      package again (byte for byte with the same SOURCE_DATE_EPOCH).\n"
                               "  create OUT.zip ITEM...\n"
                               "      Writes a package whose items are, in this order (after reading them back as the\n"
                               "      updater does: a package with an item it would reject, or with none, is not written):\n"
                               "        firmware@VERSION=FILE.hex      firmware image as Intel HEX text\n"
                               "        gain@VERSION=FILE              probe gain table file\n"
                               "        vpath@VERSION=FILE             probe V-path table file\n"
                               "        pcf@VERSION=FILE               probe configuration file (1684 bytes)\n"
                               "        language@VERSION=FILE          language text file\n"
                               "        delete-all-probes@VERSION      request to delete every stored probe\n"
                               "      The archive's name gives the data file's name: OUT.zip holds OUT.dat.\n"
                               "      VERSION is at most 16 characters.\n"
                               "  sample OUT.zip\n"
                               "      Writes a sample package of every kind of item, for trying the updater.\n"
                               "  keygen NAME\n"
                               "      Makes a signing key pair: NAME.key, the secret key (readable by you alone; keep it\n"
                               "      offline), and NAME.pub, the public key that service desks install as a trusted key.\n"
                               "      The secret key is protected by a password (asked twice on the terminal, or the first\n"
                               "      line of --password-file FILE), as minisign -G protects it; --no-password writes it\n"
                               "      unprotected, for automation. Refuses to overwrite either. Both are minisign's formats.\n"
                               "  sign PACKAGE.zip --key NAME.key [--counter N]\n"
                               "      Adds or replaces the package's signature (in the archive's comment; nothing else of\n"
                               "      the archive changes). create ... --key NAME.key signs as it writes. A protected key's\n"
                               "      password comes from the terminal or --password-file. --counter N signs the release\n"
                               "      counter N, which a station's minimum-counter can hold packages to (absent counts as 0).\n"
                               "  keys\n"
                               "      The signature policy in force on this station and where it comes from: each trusted\n"
                               "      key (id, fingerprint, file), each key file skipped and why, the release counter floors\n"
                               "      and the revocations. Exits 1 when the policy refuses every package.\n"
                               "With a trusted key installed (in the system's folder, or trusted-keys/ in the data folder where\n"
                               "the system's holds none), the updater loads only packages signed by one; list and verify say\n"
                               "how a package is signed, by which key, and whether this station takes it; show and extract\n"
                               "read any package, whatever the policy, and say its signature's state.";
constexpr const char* kEpilogue = "With --json, list, verify and show print one JSON object: package, loaded, result, reason,\n"
                                  "signature (state: verified, unsigned, unchecked, unknown-key, bad or refused; keyId;\n"
                                  "fingerprint; counter; trusted; refused; cause),\n"
                                  "statusTexts, log, items (number, kind, version, name, payloadBytes; model and startAddress\n"
                                  "for firmware; show adds imageBytes and crc32, and the records of tables), rejected, whole.\n"
                                  "Exit codes: 0 success, 1 the package does not load whole or cannot be written, 2 bad usage.\n";

const ProgramSyntax kSyntax = {
    "tarvik-pkg",
    "[--json] [--key NAME.key] COMMAND PACKAGE.zip [ITEM...|FOLDER]",
    kUsage,
    kEpilogue,
    {{"json", "", "machine-readable output of list, verify, show and keys"},
     {"key", "NAME.key", "the secret key that create and sign sign with"},
     {"password-file", "FILE", "the secret key's password: the file's first line (keygen, create, sign)"},
     {"no-password", "", "keygen: the secret key unprotected, for automation"},
     {"counter", "N", "create and sign: the release counter signed with the package"}},
    {{"json", "key"}, {"password-file", "no-password"}}};

// Read in both directions: Create goes from word to kind, KindWord from kind to word. Each kind
// therefore needs exactly one word, or extract could write an argument other than the one create
// was given. A new kind with a payload needs a file name in PayloadFileName too.
const std::map<std::string, uint32_t> kKinds = {
    {"firmware", UPDATE_ITEM_FIRMWARE}, {"gain", UPDATE_ITEM_GAIN},         {"vpath", UPDATE_ITEM_VPATH},
    {"pcf", UPDATE_ITEM_PROBE_CONFIG},  {"language", UPDATE_ITEM_LANGUAGE}, {"delete-all-probes", UPDATE_ITEM_DELETE_ALL_PROBES},
};

// Never returns, but is declared int so that main and the commands can write "return Usage(...)"
// like any other exit code.
[[noreturn]] int Usage(const std::string& problem)
{
    OPTIONS_Refuse(kSyntax, problem);
}

// Keys that do not apply to an item's kind are left out, not set to null: an item without "model"
// is not firmware. With details, which Show asks for and List does not, firmware gains its image
// size and checksum, and the two table kinds gain their records.
JsonValue ItemJson(const ItemReport& entry, bool details)
{
    const UpdateItem& item = entry.item;
    JsonValue out = {{"number", item.iItemNumber},
                     {"kind", UPDATELIST_TypeText(item.eItemType)},
                     {"version", item.acVersion},
                     {"name", entry.name},
                     {"payloadBytes", entry.payloadBytes}};
    if (item.eItemType == UPDATE_ITEM_FIRMWARE) {
        out["model"] = entry.model;
        out["startAddress"] = entry.start;
        if (details) {
            out["imageBytes"] = entry.imageBytes;
            out["crc32"] = entry.crc;
        }
    }
    // Present even when a table has no records, as an empty array, so that a reader can tell it
    // from a kind without any.
    if (details && (item.eItemType == UPDATE_ITEM_GAIN || item.eItemType == UPDATE_ITEM_VPATH)) {
        JsonValue records = JsonValue::array();
        for (const auto& [probeType, name] : entry.records)
            records.push_back({{"probeType", probeType}, {"name", name}});
        out["records"] = records;
    }
    return out;
}

// The report as one JSON object on one line (only: that item alone, 0 every one).
void PrintJson(const PackageReport& report, bool details, int only)
{
    // The filter touches this array alone. The status texts, the log, the rejected count and
    // "whole" still describe the entire package when a single item was asked for.
    JsonValue items = JsonValue::array();
    for (const ItemReport& entry : report.items)
        if (only == 0 || entry.item.iItemNumber == only)
            items.push_back(ItemJson(entry, details));
    const PackageSignature& signature = report.signature;
    // A signature that verifies is not enough for "trusted": keysInstalled must hold as well.
    const bool trusted = signature.check.state == SignatureState::Verified && signature.keysInstalled;
    // "code" is forced to the code of Cause::None unless the signature was refused, so a reader
    // need not look at "refused" before using it.
    const JsonValue signatureJson = {{"state", PKGREPORT_SignatureWord(signature)},
                                     {"keyId", signature.check.keyId},
                                     {"fingerprint", signature.check.fingerprint},
                                     {"counter", signature.counter},
                                     {"trusted", trusted},
                                     {"refused", signature.refused},
                                     {"cause", signature.cause},
                                     {"code", CAUSE_Code(signature.refused ? signature.code : Cause::None)}};
    // "loaded" and "whole" answer different questions. A package can load with result 0 and still
    // not be whole, because items of it were rejected or because it holds none. "reason" is empty
    // exactly when the result is 0.
    const JsonValue object = {{"package", report.archive},
                              {"loaded", report.result == 0},
                              {"result", report.result},
                              {"reason", report.result == 0 ? "" : UPDATELIST_LoadResultText(report.result)},
                              {"code", CAUSE_Code(UPDATELIST_LoadResultCause(report.result, signature))},
                              {"archiveSha256", signature.archiveSha256},
                              {"contentSha256", signature.dataSha256},
                              {"signature", signatureJson},
                              {"statusTexts", report.statusTexts},
                              {"log", report.logLines},
                              {"items", items},
                              {"rejected", report.rejected},
                              {"whole", report.Whole()}};
    // Written directly and not through Print, so the JSON reaches the reader just as JsonText made
    // it, with one line end added.
    std::fputs((JsonText(object) + "\n").c_str(), stdout);
}

// list and verify: the status texts, the table of items and the verdict; verify adds what the
// load logged, the reasons behind every refusal.
int List(const char* archive, bool reasons, bool json)
{
    // Both output forms work from this one report, and the exit code comes from Whole() in both,
    // so --json never changes the outcome.
    const PackageReport report = PKGREPORT_Load(archive, Want::Summary);
    // reasons has no effect here: the JSON object carries the log for list as well as for verify.
    if (json) {
        PrintJson(report, false, 0);
        return report.Whole() ? 0 : 1;
    }
    Print("Package %s\nStatus texts:\n", archive);
    for (const std::string& text : report.statusTexts)
        Print("%s\n", text.c_str());
    if (reasons) {
        Print("Log:\n");
        for (const std::string& line : report.logLines)
            Print("  %s\n", line.c_str());
    }
    Print("\nResult %d (%s)\n", report.result, report.result == 0 ? "loaded" : "not loaded");
    // The signature line appears when the package loaded or when the signature itself was the
    // reason for refusing it. After any other failure the "Why" line stands alone.
    if (report.result == 0 || report.result == RESULT_SIGNATURE_REFUSED)
        Print("Signature: %s\n", PKGREPORT_SignatureText(report.signature).c_str());
    if (report.result != 0)
        Print("Why: %s\n", UPDATELIST_LoadResultText(report.result));
    Print("Items: %zu\n", report.items.size());
    Print("  %-3s %-18s %-17s %-33s %-6s %-8s %s\n", "#", "Kind", "Version", "Name", "Model", "Start", "Payload");
    for (const ItemReport& entry : report.items) {
        const UpdateItem& item = entry.item;
        // Left empty for items other than firmware, so that the table keeps its columns. For
        // firmware, model 300 becomes "C300" and a start address of 4096 becomes "0x1000".
        char model[16] = "", start[16] = "";
        if (item.eItemType == UPDATE_ITEM_FIRMWARE) {
            std::snprintf(model, sizeof model, "C%d", entry.model);
            std::snprintf(start, sizeof start, "0x%04X", entry.start);
        }
        Print("  %-3d %-18s %-17s %-33s %-6s %-8s %zu bytes\n", item.iItemNumber, UPDATELIST_TypeText(item.eItemType),
              item.acVersion, entry.name.c_str(), model, start, entry.payloadBytes);
    }
    // A count of rejected items is given only for a package that loaded; one that did not has its
    // reason printed above.
    if (report.result == 0 && report.rejected > 0)
        Print("Rejected: %d item%s (see the status texts above)\n", report.rejected, report.rejected == 1 ? "" : "s");
    if (report.result == 0 && report.items.empty())
        Print("No items to send\n");
    Print("Verdict: %s\n", report.Whole() ? "the updater takes this package whole" : "the updater would not send it whole");
    // Exit code 0 needs a whole package, so a script can use list or verify as a test without
    // reading the text.
    return report.Whole() ? 0 : 1;
}

// Each item (or item number only) in detail: its kind, version and name, and what its payload
// holds, read again by the updater's own readers.
int Show(const char* archive, int only, bool json)
{
    // Unlike List, this ends with 0 for any package that loaded, even if some of its items were
    // rejected; those are not among the items shown.
    const PackageReport report = PKGREPORT_Load(archive, Want::Details);
    if (report.result != 0) {
        Complain("%s did not load (%d): %s", archive, report.result, UPDATELIST_LoadResultText(report.result));
        return 1;
    }
    // only is 0 when no item was named, which passes this test; main has already refused anything
    // below 1 that was typed. The size is cast to int to keep the comparison between signed
    // numbers.
    if (only > static_cast<int>(report.items.size())) {
        Complain("%s has %zu items, no item %d", archive, report.items.size(), only);
        return 1;
    }
    if (json) {
        PrintJson(report, true, only);
        return 0;
    }
    Print("Signature: %s\n", PKGREPORT_SignatureText(report.signature).c_str());
    // The data file's hash outlives any new zipping of the same data: what an admin revokes by.
    Print("Content SHA-256: %s (revoke by this)\nArchive SHA-256: %s\n", report.signature.dataSha256.c_str(),
          report.signature.archiveSha256.c_str());
    for (const ItemReport& entry : report.items) {
        const UpdateItem& item = entry.item;
        // Numbers are compared with the item's own iItemNumber, the one that list prints, not with
        // the position in the loop.
        if (only > 0 && item.iItemNumber != only)
            continue;
        Print("Item %d: %s\n  Version: %s\n  Payload: %zu bytes\n", item.iItemNumber, UPDATELIST_ComponentText(&item).c_str(),
              UPDATELIST_VersionText(&item).c_str(), entry.payloadBytes);
        if (item.eItemType == UPDATE_ITEM_FIRMWARE)
            Print("  Model: C%d\n  Start address: 0x%04X\n  Image: %d bytes, CRC-32 0x%08X\n", entry.model, entry.start,
                  entry.imageBytes, entry.crc);
        // Only these two kinds carry records. A table without any still prints its count of 0.
        if (item.eItemType == UPDATE_ITEM_GAIN || item.eItemType == UPDATE_ITEM_VPATH) {
            Print("  Records: %zu\n", entry.records.size());
            for (const auto& [probeType, name] : entry.records)
                Print("    probe type %d, %s\n", probeType, name.c_str());
        }
    }
    return 0;
}

// The create argument's kind word of an item.
std::string KindWord(UpdateItemType type)
{
    for (const auto& [word, kind] : kKinds)
        if (kind == static_cast<uint32_t>(type))
            return word;
    return "";
}

// The file that extract writes an item's payload to, in the format create takes for its kind.
std::string PayloadFileName(const UpdateItem& item)
{
    static const std::map<int, const char*> kFileNames = {
        {UPDATE_ITEM_FIRMWARE, "firmware.hex"},  {UPDATE_ITEM_GAIN, "gain.tbl"},         {UPDATE_ITEM_VPATH, "vpath.tbl"},
        {UPDATE_ITEM_PROBE_CONFIG, "probe.pcf"}, {UPDATE_ITEM_LANGUAGE, "language.txt"},
    };
    // Room for six digits, the dash and the terminating zero.
    char number[8];
    std::snprintf(number, sizeof number, "%02d-", item.iItemNumber);
    return number + std::string(kFileNames.at(item.eItemType));
}

// Wraps text in single quotes, where a shell takes each character literally except the single
// quote itself. That one is written by closing the quotes, adding an escaped quote and opening
// them again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each item's payload as a file in folder, and "items.txt" with each item's create argument (one a
// line, files named relative to folder), so that create of them makes the same package again.
int Extract(const char* archive, const std::string& folder)
{
    const PackageReport report = PKGREPORT_Load(archive, Want::Payloads);
    // A package that is not whole is turned down before anything is written, since the items.txt
    // made from it would lack the rejected items and create would build a different package. The
    // message tells the three ways of not being whole apart.
    if (!report.Whole()) {
        Complain("%s not extracted: %s", archive,
                 report.result != 0    ? UPDATELIST_LoadResultText(report.result)
                 : report.rejected > 0 ? "it holds items the updater rejects (tarvik-pkg verify says which)"
                                       : "it holds no items");
        return 1;
    }
    // Create cuts an argument at its first "=", so a version "A=1" would come back as "A" with a
    // wrong file name, and a line end would split the entry in items.txt. An "@" in the version
    // does no harm, as Create looks for the first one, right after the kind word. This pass comes
    // before the writing so that a refusal leaves no files behind.
    for (const ItemReport& entry : report.items)
        if (std::string(entry.item.acVersion).find_first_of("=\r\n") != std::string::npos) {
            Complain("%s not extracted: item %d's version %s cannot be given to create", archive, entry.item.iItemNumber,
                     JsonText(entry.item.acVersion).c_str());
            return 1;
        }
    std::error_code error;
    // The error is not tested here: a folder that could not be made shows up as the failure of the
    // first write into it, with that reason.
    std::filesystem::create_directories(folder, error);
    // The same arguments in two forms: list holds them plain, one a line, for items.txt; command
    // holds them quoted for a shell, for the line printed at the end.
    std::string list, command;
    for (const ItemReport& entry : report.items) {
        std::string argument = KindWord(entry.item.eItemType) + "@" + entry.item.acVersion;
        // A request to delete probes has no payload, so its argument stops after the version and
        // no file is written.
        if (entry.item.eItemType != UPDATE_ITEM_DELETE_ALL_PROBES) {
            const std::string file = PayloadFileName(entry.item);
            std::string why;
            if (WriteDataFile((folder + "/" + file).c_str(), entry.payload, &why) != 0) {
                Complain("cannot write %s/%s: %s", folder.c_str(), file.c_str(), why.c_str());
                return 1;
            }
            // The bare file name without the folder, which is why the printed command has to be
            // run inside that folder.
            argument += "=" + file;
        }
        list += argument + "\n";
        command += " " + ShellQuoted(argument);
    }
    std::string why;
    // Written after the payloads, so the list is not made when one of the files it names could not
    // be written.
    if (WriteDataFile((folder + "/items.txt").c_str(), list, &why) != 0) {
        Complain("cannot write %s/items.txt: %s", folder.c_str(), why.c_str());
        return 1;
    }
    // The command repeats the archive's own file name because create derives the data file's name
    // from it; under another name the result would not be byte for byte the same.
    Print("Extracted %zu items of %s into %s\nTo make the package again, in that folder:\n  tarvik-pkg create %s%s\n",
          report.items.size(), archive, folder.c_str(), ShellQuoted(std::filesystem::path(archive).filename().string()).c_str(),
          command.c_str());
    return 0;
}

// Why the updater would not take the data file whole (its items named on stderr as they are
// rejected), or nullptr when it would.
const char* NotWhole(const std::string& dat)
{
    // The reader logs its rejections; the data folder is not checked or tidied for that (the build
    // makes the sample package this way).
    InitLocalAppDataPath();
    // Starts from the quiet view and replaces its status text output alone, so that rejections
    // reach stderr while the rest stays quiet.
    OperatorView view = MAINPANEL_QuietView();
    view.statusText = [](const char* text) { std::fprintf(stderr, "tarvik-pkg: %s", PlainLines(text).c_str()); };
    // The view is a local object and its address is handed out here, so it has to be taken back
    // with nullptr before this function returns.
    MAINPANEL_SetView(&view);
    // The update list is shared state, not an object of this function. Clearing it first keeps
    // items of an earlier load out of the counts.
    UPDATELIST_ClearListAndFreeMem();
    const int result = UPDATELIST_ReadPackage(dat);
    // Both counts are taken before the list is cleared again below.
    const int rejected = UPDATELIST_GetNumRejected();
    const int items = UPDATELIST_GetNumItems();
    UPDATELIST_ClearListAndFreeMem();
    MAINPANEL_SetView(nullptr);
    // The order matters for the message: a data file that could not be read is reported as such,
    // not as one without items, and rejected items are named before emptiness, since a file whose
    // items were all rejected is empty too.
    if (result != 0)
        return UPDATELIST_LoadResultText(result);
    if (rejected > 0)
        return "the updater would reject the items named above";
    return items == 0 ? "it would hold no items" : nullptr;
}

// Where a secret key's password comes from: a file's first line, or the terminal.
struct PasswordSource {
    // Empty means that the terminal is asked. "-" is standard input, as ReadPasswordFile reads it.
    std::string file;
    bool none = false;  // keygen --no-password
};

// The terminal whose echo the prompt turned off, and how it was: put back by a signal's handler
// too, so that Ctrl-C at the prompt leaves the terminal as it found it.
int giPromptTerminal = -1;
// Meaningful only while giPromptTerminal is not -1. AskTerminal fills it before setting that
// number, so a signal between the two steps cannot restore settings that were never saved.
termios gsPromptSaved {};

// Runs as a signal handler and so keeps to calls that are permitted in one. After the terminal is
// put back, the signal gets its default action and is raised again, so the process ends by that
// signal and its parent, a shell for instance, sees the true cause.
void RestoreTerminalAndEnd(int signalNumber)
{
    if (giPromptTerminal >= 0) {
        ::tcsetattr(giPromptTerminal, TCSAFLUSH, &gsPromptSaved);
        (void)!::write(giPromptTerminal, "\n", 1);
    }
    std::signal(signalNumber, SIG_DFL);
    // The signal is blocked while its own handler runs, so it takes effect when this function
    // returns.
    std::raise(signalNumber);
}

// A line typed on the terminal without echo: true, or false when there is no terminal (it is never
// waited for where none is).
bool AskTerminal(const char* prompt, SecretText* password)
{
    // Opens the controlling terminal itself, so the prompt works with standard input or output
    // redirected, and stays out of what is being piped.
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0)
        return false;
    termios saved {};
    // If its settings cannot be read they could not be restored either, so the terminal is left
    // alone and counts as absent.
    const bool quiet = ::tcgetattr(terminal, &saved) == 0;
    if (!quiet) {
        ::close(terminal);
        return false;
    }
    // The order is needed: saved settings first, then the terminal's number, then the handlers,
    // and only after these is echo turned off. At each point a signal finds either nothing to
    // restore or all that it needs.
    gsPromptSaved = saved;
    giPromptTerminal = terminal;
    constexpr int kEnds[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction restore {
    }, before[4];
    restore.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&restore.sa_mask);
    // The previous action of each signal is kept in before and put back after the prompt, so the
    // rest of the program has the signal handling it had.
    for (int i = 0; i < 4; ++i)
        ::sigaction(kEnds[i], &restore, &before[i]);
    // Only two flags change. Without ECHO the typed text stays off the screen; ICANON has the
    // terminal hand over whole lines, so that the erase key works while typing. TCSAFLUSH also
    // drops whatever was typed before the prompt.
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    silent.c_lflag |= ICANON;
    ::tcsetattr(terminal, TCSAFLUSH, &silent);
    (void)!::write(terminal, prompt, std::strlen(prompt));
    password->text.clear();
    char c = 0;
    // Ends at the line end, at an end of input, at a failed read or at the size limit. The limit
    // is tested before the read, so no more than kPasswordMaxBytes are ever stored. What is left
    // of a longer line is dropped by the TCSAFLUSH that restores the settings.
    while (password->text.size() < kPasswordMaxBytes && ::read(terminal, &c, 1) == 1 && c != '\n')
        password->text.push_back(c);
    // After an end of input or at the limit, c still holds a character of the password.
    // sodium_memzero is used because the compiler may drop an ordinary write to a variable that is
    // not read again.
    sodium_memzero(&c, 1);
    ::tcsetattr(terminal, TCSAFLUSH, &saved);
    // Reset once the settings are back and before the old handlers return, so a signal arriving
    // here finds nothing left to restore.
    giPromptTerminal = -1;
    for (int i = 0; i < 4; ++i)
        ::sigaction(kEnds[i], &before[i], nullptr);
    (void)!::write(terminal, "\n", 1);
    ::close(terminal);
    if (!password->text.empty() && password->text.back() == '\r')
        password->text.pop_back();
    return true;
}

// The first line of a password file: a file, a pipe (<(...)) or "-" for standard input, read no
// further than its first line end or kPasswordMaxBytes. 0, or -1 with why.
int ReadPasswordFile(const std::string& name, SecretText* line, std::string* why)
{
    // Decides two things: which descriptor is read, and that standard input is not closed at the
    // end, since it was not opened here.
    const bool standardInput = name == "-";
    const int file = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    int result = 0;
    // A folder can be opened for reading and would fail only at the read, so it is named as the
    // cause here. If fstat itself fails, status is still all zero, S_ISDIR is false and the text
    // comes from errno.
    if (::fstat(file, &status) != 0 || S_ISDIR(status.st_mode)) {
        *why = S_ISDIR(status.st_mode) ? "a folder" : std::strerror(errno);
        result = -1;
    }
    char c = 0;
    while (result == 0) {
        // One byte at a time, because bytes taken from a pipe cannot be given back: a larger read
        // would swallow what follows the first line on standard input.
        const ssize_t got = ::read(file, &c, 1);
        // An interrupted read has taken nothing and is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *why = std::strerror(errno);
            result = -1;
        }
        // Reached for a line end, for an end of input and for a failed read; result is already -1
        // in the last case. A file without any line end is thus read to its end, and an empty one
        // gives an empty line and 0.
        if (got <= 0 || c == '\n')
            break;
        // Tested when one more byte has arrived, so a line of exactly kPasswordMaxBytes is
        // accepted. Unlike at the terminal, a longer one is an error and is not cut. A carriage
        // return before the line end counts towards the limit.
        if (line->text.size() >= kPasswordMaxBytes) {
            *why = "its first line is longer than " + std::to_string(kPasswordMaxBytes) + " bytes";
            result = -1;
            break;
        }
        line->text.push_back(c);
    }
    sodium_memzero(&c, 1);
    if (!standardInput)
        ::close(file);
    // A file with Windows line ends would otherwise give a password with a carriage return at its
    // end, which would not match the one typed on a terminal.
    if (!line->text.empty() && line->text.back() == '\r')
        line->text.pop_back();
    return result;
}

// The password: the file's first line, or typed (twice when confirm); false with the reason said.
bool ReadPassword(const PasswordSource& source, bool confirm, SecretText* password)
{
    if (!source.file.empty()) {
        std::string why;
        if (ReadPasswordFile(source.file, password, &why) != 0) {
            Complain("the password file %s cannot be read: %s", PrintableText(source.file).c_str(), why.c_str());
            return false;
        }
    } else {
        SecretText again;
        // The second prompt comes only when confirm is set and the first one found a terminal. A
        // password from a file is not asked for twice, since it was not typed blind.
        if (!AskTerminal("Password: ", password) || (confirm && !AskTerminal("Password (again): ", &again))) {
            Complain("no terminal to ask the password on: give --password-file FILE%s",
                     confirm ? ", or --no-password for a key without one" : "");
            return false;
        }
        if (confirm && again.text != password->text) {
            Complain("the two passwords differ; nothing written");
            return false;
        }
    }
    // Applies to both sources. KeyGen relies on it: there an empty password stands for a key
    // without protection, so one must not slip through from an empty file or a bare Enter.
    if (password->text.empty()) {
        Complain("the password is empty%s", confirm ? " (--no-password makes a key without one)" : "");
        return false;
    }
    return true;
}

// The secret key of the file named by --key (its password asked for when it has one): true, or
// false with the reason said.
bool ReadSecretKey(const std::string& path, const PasswordSource& source, SecretKey* key)
{
    // password stays empty for a key without protection and is passed on that way to
    // SIGNATURE_ParseSecretKey.
    SecretText text, password;
    std::string why;
    if (ReadDataFile(path.c_str(), kKeyFileMaxBytes, &text.text, &why) != 0) {
        Complain("the key %s cannot be used: %s", path.c_str(), why.c_str());
        return false;
    }
    struct stat status {};
    // The mask 077 picks the permissions of group and others: 0644 leaves 044 and warns, 0600
    // leaves 0 and does not. It is a warning only and the key is still used; a failed stat is
    // passed over.
    if (::stat(path.c_str(), &status) == 0 && (status.st_mode & 077) != 0)
        Complain("warning: the secret key %s can be read by others (chmod 600 %s)", path.c_str(), path.c_str());
    // The password is asked for only when the key's text says that it has one, so an unprotected
    // key works where there is no terminal.
    if (SIGNATURE_SecretKeyIsProtected(text.text) && !ReadPassword(source, false, &password))
        return false;
    if (!SIGNATURE_ParseSecretKey(text.text, password.text, key, &why)) {
        Complain("the key %s cannot be used: %s", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

// The policy in force, as text or as one JSON object; 1 when it refuses every package.
int Keys(bool json)
{
    InitLocalAppDataPath();
    const TrustPolicy policy = TRUSTPOLICY_Load(GetLocalAppDataPath());
    const bool refusesAll = TRUSTPOLICY_RefusesAll(policy);
    const char* source = policy.source == PolicySource::System ? "system" : policy.source == PolicySource::User ? "user" : "none";
    // The floors as the text form prints them, for example "every package 5" or "C300 12". A
    // general minimum of 0 is left out, because a package without a counter counts as 0 and passes
    // it anyway.
    std::vector<std::string> floors;
    if (policy.minimumCounter > 0)
        floors.push_back("every package " + std::to_string(policy.minimumCounter));
    for (const auto& [model, floor] : policy.modelMinimumCounter)
        floors.push_back("C" + std::to_string(model) + " " + std::to_string(floor));
    if (json) {
        // Empty arrays from the start, so a policy without keys, skipped files or model floors
        // still gives arrays to the reader.
        JsonValue keys = JsonValue::array(), skipped = JsonValue::array(), models = JsonValue::array();
        for (const TrustedKey& key : policy.keys)
            keys.push_back({{"keyId", SIGNATURE_KeyIdText(key.key.id)},
                            {"fingerprint", key.fingerprint},
                            {"file", key.file},
                            {"source", source}});
        for (const SkippedKey& file : policy.skipped)
            skipped.push_back({{"file", file.file}, {"why", file.why}});
        for (const auto& [model, floor] : policy.modelMinimumCounter)
            models.push_back({{"model", model}, {"minimumCounter", floor}});
        const JsonValue object = {{"policy", source},
                                  {"folder", policy.keysFolder},
                                  {"refusesAll", refusesAll},
                                  {"unusable", policy.unusable},
                                  {"keys", keys},
                                  {"skipped", skipped},
                                  {"duplicateKeyIds", policy.duplicateIds},
                                  {"userKeysIgnored", policy.userKeysIgnored},
                                  {"minimumCounter", policy.minimumCounter},
                                  {"modelMinimumCounters", models},
                                  {"revoked", policy.revoked},
                                  {"trustConf", policy.trustConfPath},
                                  {"revokedFile", policy.revokedPath}};
        std::fputs((JsonText(object) + "\n").c_str(), stdout);
        return refusesAll ? 1 : 0;
    }
    if (policy.source == PolicySource::None)
        Print("Policy: none: no trusted key is installed, so packages load unchecked\n"
              "  (install a key in %s to require signed packages)\n",
              policy.keysFolder.c_str());
    else
        Print("Policy: %s keys, from %s: only packages signed by one of them load\n", source, policy.keysFolder.c_str());
    // One reason is printed, the most specific first: an unusable policy with its own text, then a
    // policy with no key left, then one whose keys are all ruled out. With none of these nothing
    // is printed, and the exit code is 0.
    if (!policy.unusable.empty())
        Print("Refused: every package, because %s\n", policy.unusable.c_str());
    else if (refusesAll && policy.keys.empty())
        Print("Refused: every package, because no trusted key can be used\n");
    else if (refusesAll)
        Print("Refused: every package, because every trusted key is revoked or shares its id with another\n");
    Print("Trusted keys: %zu\n", policy.keys.size());
    for (const TrustedKey& key : policy.keys)
        Print("  %s  %s  %s\n", SIGNATURE_KeyIdText(key.key.id).c_str(), key.fingerprint.c_str(), key.file.c_str());
    for (const SkippedKey& file : policy.skipped)
        Print("Skipped: %s: %s\n", file.file.c_str(), file.why.c_str());
    for (const std::string& id : policy.duplicateIds)
        Print("Duplicate key id: %s (two trusted keys carry it; packages signed under it are refused)\n", id.c_str());
    if (!policy.userKeysIgnored.empty())
        Print("Ignored: the keys in %s (the system's policy is in force)\n", policy.userKeysIgnored.c_str());
    // Prints "none" on the same line when there is nothing to list, else leaves the line open for
    // the entries below; the revocations follow the same pattern.
    Print("Release counter floors (%s): %s\n", policy.trustConfPath.c_str(), floors.empty() ? "none" : "");
    for (const std::string& floor : floors)
        Print("  %s\n", floor.c_str());
    Print("Revoked (%s): %s\n", policy.revokedPath.c_str(), policy.revoked.empty() ? "none" : "");
    for (const std::string& revoked : policy.revoked)
        Print("  %s\n", revoked.c_str());
    return refusesAll ? 1 : 0;
}

// The records read back by the updater's own reader before anything is written: a package with
// an item the updater would reject, or with none, is not made. Signed when a key file is named.
int Write(const char* archive, const std::vector<PackageRecord>& records, const std::string& keyFile,
          const PasswordSource& password, long long counter)
{
    // Without a key file this stays as constructed and is not used: nullptr is passed to
    // PACKAGE_WriteZip in its place.
    SecretKey key;
    // The key comes first, so a wrong password or an unusable key ends the command before the
    // records are built and checked.
    if (!keyFile.empty() && !ReadSecretKey(keyFile, password, &key))
        return 1;
    // The check runs on the data file in memory. An empty list of records ends here too, with "it
    // would hold no items", so Create needs no test of its own for that.
    if (const char* why = NotWhole(PACKAGE_BuildDat(records))) {
        Complain("%s not written: %s", archive, why);
        return 1;
    }
    if (PACKAGE_WriteZip(archive, records, keyFile.empty() ? nullptr : &key, counter) != 0) {
        Complain("cannot write %s", archive);
        return 1;
    }
    Print("Wrote %s with %zu items%s\n", archive, records.size(),
          keyFile.empty() ? "" : (", signed by key " + SIGNATURE_KeyIdText(key.id)).c_str());
    return 0;
}

// A new key pair: NAME.key (the owner's alone) and NAME.pub; neither may exist yet.
int KeyGen(std::string name, const PasswordSource& source)
{
    // Either file name of a pair may be given in place of the bare name: "desk.key" and "desk.pub"
    // both mean "desk". The size test keeps a name that is nothing but the ending from becoming
    // empty.
    if (name.size() > 4 && (name.ends_with(".key") || name.ends_with(".pub")))
        name.resize(name.size() - 4);
    // symlink_status does not follow links, so a link that leads nowhere also counts as existing.
    // Both names are looked at before the password is asked for, to spare typing it in vain.
    for (const std::string& path : {name + ".key", name + ".pub"})
        if (std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found) {
            Complain("%s exists; nothing written", path.c_str());
            return 1;
        }
    SecretText password;
    // The password is settled before any key is made, so a mismatch or a missing terminal leaves
    // nothing to undo.
    if (!source.none && !ReadPassword(source, true, &password))
        return 1;
    SecretKey secret;
    PublicKey key;
    SIGNATURE_GenerateKeys(&secret, &key);
    if (!source.none)
        Complain("protecting the secret key with the password (a few seconds)...");
    std::pair<std::string, SecretText> texts[2];
    texts[0].first = name + ".key";
    // With --no-password the password is empty here, and that alone makes the text an unprotected
    // one; ReadPassword never lets an empty password through.
    texts[0].second.text = SIGNATURE_SecretKeyText(secret, password.text);
    texts[1].first = name + ".pub";
    texts[1].second.text = SIGNATURE_PublicKeyText(key);
    // An empty text signals that protecting the key failed. It is tested before the loop below,
    // which would otherwise create an empty key file.
    if (texts[0].second.text.empty()) {
        Complain("the password could not be applied (out of memory?); nothing written");
        return 1;
    }
    for (const auto& [path, secretText] : texts) {
        const std::string& text = secretText.text;
        // The secret key is created with owner-only permissions from the start, so there is no
        // moment at which others could open it. The process's umask can narrow either mode
        // further.
        const mode_t mode = path.ends_with(".key") ? 0600 : 0644;
        // O_EXCL makes the open fail if the file has appeared since the check above, for instance
        // while the password was being typed, so an existing key is never overwritten.
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // A write that took only part of the text counts as failed, because half a key file is of
        // no use.
        const bool written = file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // close is tested too, as some file systems report a failed write only then.
        if (file < 0 || !written || ::close(file) != 0) {
            Complain("cannot write %s: %s", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    Print("Key id %s\nSecret key %s.key: keep it offline, readable by you alone; it signs packages.\n"
          "Public key %s.pub: publish it; service desks install it as a trusted key.\n",
          SIGNATURE_KeyIdText(key.id).c_str(), name.c_str(), name.c_str());
    return 0;
}

// Adds or replaces the package's signature; its data file and entry stay as they are.
int Sign(const char* archive, const std::string& keyFile, const PasswordSource& password, long long counter)
{
    SecretKey key;
    // Done first, so that a wrong password leaves no temporary folder behind.
    if (!ReadSecretKey(keyFile, password, &key))
        return 1;
    // A writable array, not a pointer to a literal: mkdtemp replaces the six X in place and folder
    // then holds the real name.
    char folder[] = "/tmp/tarvik-pkg-XXXXXX";
    if (!::mkdtemp(folder)) {
        Complain("no temporary folder: %s", std::strerror(errno));
        return 1;
    }
    // The data file is looked for under the archive's own name: "out/rel.zip" must hold "rel.dat".
    // An archive renamed since it was made is therefore refused here.
    const std::string name = std::filesystem::path(archive).stem().string() + ".dat";
    std::string dat, why;
    const bool extracted = FILECOMPUTILS_UnzipFileTo(archive, folder, name.c_str()) == 0 &&
                           ReadDataFile((std::string(folder) + "/" + name).c_str(), kUnzipMaxEntryBytes, &dat, &why) == 0;
    std::error_code error;
    // The folder is removed before the outcome is looked at, so it goes on success and failure
    // alike; the bytes needed from it are already in dat.
    std::filesystem::remove_all(folder, error);
    if (!extracted) {
        Complain("%s not signed: it is not a ZIP archive holding %s alone (tarvik-pkg verify says why)", archive, name.c_str());
        return 1;
    }
    // The same check that Write makes, so a package that the updater would not take whole does not
    // get a signature from this command either.
    if (const char* whyNot = NotWhole(dat)) {
        Complain("%s not signed: %s", archive, whyNot);
        return 1;
    }
    // The signature is made from the data file's bytes, its name, the key and the counter, and
    // goes into the archive's comment. Replacing an older one is the same step, as the comment is
    // set anew.
    if (FILECOMPUTILS_SetArchiveComment(archive, PACKAGE_Signature(dat, name, key, counter)) != 0) {
        Complain("cannot write the signature into %s", archive);
        return 1;
    }
    Print("Signed %s with key %s\n", archive, SIGNATURE_KeyIdText(key.id).c_str());
    return 0;
}

int Create(const char* archive, const std::vector<std::string>& items, const std::string& keyFile, const PasswordSource& password,
           long long counter)
{
    std::vector<PackageRecord> records;
    // Taken by value because the loop shortens item as it splits it.
    for (std::string item : items) {
        std::string file;
        // Cut before the version is looked for, so an "@" in the file's path is not mistaken for
        // the version's mark. The first "=" counts, so the path itself may hold more of them.
        if (std::size_t equals = item.find('='); equals != std::string::npos) {
            file = item.substr(equals + 1);
            item.resize(equals);
        }
        std::string version;
        if (std::size_t at = item.find('@'); at != std::string::npos) {
            version = item.substr(at + 1);
            item.resize(at);
        }
        auto kind = kKinds.find(item);
        if (kind == kKinds.end())
            return Usage(("unknown item kind '" + item + "'").c_str());
        // Refused and not shortened, so that the version in the package is the one that was typed.
        if (version.size() > kVersionFieldChars)
            return Usage(("version '" + version + "' is longer than 16 characters").c_str());
        PackageRecord record {kind->second, version, {}, {}};
        // The one kind without a payload: a file named for it is a usage error, just as a missing
        // file is for the other kinds.
        if (kind->second == UPDATE_ITEM_DELETE_ALL_PROBES) {
            if (!file.empty())
                return Usage("delete-all-probes takes no file");
        } else if (file.empty()) {
            return Usage((item + " needs =FILE").c_str());
        } else if (std::string why; ReadDataFile(file.c_str(), kUnzipMaxEntryBytes, &record.sPayload, &why) != 0) {
            Complain("cannot read %s: %s", file.c_str(), why.c_str());
            return 1;
        }
        records.push_back(record);
    }
    return Write(archive, records, keyFile, password, counter);
}

// One record of each kind in kKinds; a kind added there needs one here for the sample to stay
// complete. It is written unsigned: no key file, an empty password source and -1 for no counter.
int Sample(const char* archive)
{
    std::vector<uint8_t> image = PACKAGE_FirmwareImage(64 * 1024, 300);
    // Payloads are byte strings, so the image's bytes are copied below by their range, which keeps
    // zero bytes that a copy of a C string would stop at.
    std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("SAMPLE-PROBE", 3);
    std::vector<PackageRecord> records = {
        {UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(image, kFirmwareStartAddress), {}},
        {UPDATE_ITEM_GAIN,
         "G1.4",
         PACKAGE_GainStream({PACKAGE_GainRecord(7, "P7"), PACKAGE_GainRecord(2, "P2"), PACKAGE_GainRecord(5, "P5")}),
         {}},
        {UPDATE_ITEM_VPATH, "V2.0", PACKAGE_VPathStream({PACKAGE_VPathRecord(3, "P3"), PACKAGE_VPathRecord(1, "P1")}), {}},
        {UPDATE_ITEM_PROBE_CONFIG, "PCF-1", std::string(pcf.begin(), pcf.end()), {}},
        {UPDATE_ITEM_DELETE_ALL_PROBES, "DEL", {}, {}},
        {UPDATE_ITEM_LANGUAGE, "L-7", PACKAGE_LanguageFile(3, "ENG", "V1", 6000), {}},
    };
    return Write(archive, records, "", {}, -1);
}

// Case matters, so "a.ZIP" is refused. The name needs at least one character before the ending,
// since the data file is named after that part.
bool EndsWithZip(const std::string& path)
{
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
}

}  // namespace

// Checks the options against the command first, then hands over to one function for each command,
// whose result is the exit code. keygen and keys come before the test for a package name because
// they take none. A command that matches no branch, or matches by name but has the wrong number of
// words, falls through to the usage error at the end.
int main(int argc, char* argv[])
{
    // The tool lives for milliseconds: the megabytes a load takes and gives back are kept in the
    // heap for its next buffer, not mapped and unmapped each time, which costs more than the work.
    mallopt(M_MMAP_THRESHOLD, kHeapBufferBytes);
    // Freed memory at the top of the heap goes back to the system only beyond this size, 4 times
    // 32 MB or 128 MB. The product, 134217728, still fits an int.
    mallopt(M_TRIM_THRESHOLD, 4 * kHeapBufferBytes);
    const ProgramArguments arguments = OPTIONS_Parse(argc, argv, kSyntax, APP_VERSION_NUMBER);
    const std::vector<std::string>& words = arguments.positional;
    const bool json = arguments.Has("json");
    const PasswordSource password {arguments.Value("password-file"), arguments.Has("no-password")};
    // Empty when no word was given; that runs through the option checks and ends at the test for
    // two words.
    const std::string command = words.empty() ? "" : words[0];
    if ((!password.file.empty() && command != "keygen" && command != "create" && command != "sign") ||
        (password.none && command != "keygen"))
        return Usage(password.none ? "--no-password is for keygen" : "--password-file is for keygen, create and sign");
    // -1 means that no counter was given, which differs from a given 0. The range below starts at
    // 0, so nobody can type the -1.
    long counter = -1;
    // The upper limit is 2 to the power of 53, up to which a double holds each whole number
    // exactly, so a JSON reader that keeps numbers as doubles still sees the right counter.
    if (arguments.Has("counter") && (command == "create" || command == "sign") &&
        !OPTIONS_Integer(arguments.Value("counter"), 0, 1L << 53, &counter))
        return Usage("--counter takes a whole number from 0");
    if (arguments.Has("counter") && command != "create" && command != "sign")
        return Usage("--counter is for create and sign");
    if (words.size() == 2 && command == "keygen")
        return KeyGen(words[1], password);
    if (words.size() == 1 && command == "keys")
        return Keys(json);
    if (words.size() < 2)
        return Usage("a command and a package are needed");
    const std::string keyFile = arguments.Value("key");
    if (!keyFile.empty() && command != "create" && command != "sign")
        return Usage("--key is for create and sign");
    // Points into words, which belongs to arguments and so lives until main returns.
    const char* archive = words[1].c_str();
    if (!EndsWithZip(words[1]))
        return Usage("the package's name must end in .zip");
    // keys also takes --json but has already been dealt with above, so it does not have to be
    // listed in the test.
    if (json && command != "list" && command != "verify" && command != "show")
        return Usage("--json is for list, verify and show");
    if ((command == "list" || command == "verify") && words.size() == 2)
        return List(archive, command == "verify", json);
    if (command == "show" && (words.size() == 2 || words.size() == 3)) {
        // 0 stands for every item and is what Show gets when no number was typed. atoi also gives
        // 0 for text that is no number, so the test below refuses that whenever a third word is
        // present.
        const int only = words.size() == 3 ? std::atoi(words[2].c_str()) : 0;
        if (words.size() == 3 && only < 1)
            return Usage("an item is given by its number, from 1");
        return Show(archive, only, json);
    }
    if (command == "extract" && words.size() == 3)
        return Extract(archive, words[2]);
    // At least two words are certain by now, so begin() + 2 is valid. With exactly two the list is
    // empty, and Write refuses the package.
    if (command == "create")
        return Create(archive, std::vector<std::string>(words.begin() + 2, words.end()), keyFile, password, counter);
    if (command == "sign" && words.size() == 2) {
        if (keyFile.empty())
            return Usage("sign needs --key NAME.key");
        return Sign(archive, keyFile, password, counter);
    }
    if (command == "sample" && words.size() == 2)
        return Sample(archive);
    return Usage("unknown command or wrong arguments");
}
