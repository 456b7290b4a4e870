// tarvik-updater-cli as a program, against simulated gauges: exit codes, output and the log.
#include "app/startup.h"
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "package/updatelist.h"
#include "platform/utility.h"
#include "sim/gaugesim.h"
#include "tests/support/keypair.h"
#include "tests/support/runner.h"
#include "tests/support/separaterun.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <spawn.h>

#include <set>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The log's messages, each without the "COMn: " that a runner of several puts in front.
std::vector<std::string> Messages(std::vector<std::string>* ports = nullptr)
{
    std::vector<std::string> messages;
    for (const std::string& line : LogMessages()) {
        const std::size_t colon = line.find(": ");
        const bool named = colon != std::string::npos && colon > 3 && Shaped(line.substr(0, colon), "COM#*") &&
                           line.substr(3, colon - 3).find_first_not_of("0123456789") == std::string::npos;
        messages.push_back(named ? line.substr(colon + 2) : line);
        if (ports)
            ports->push_back(named ? line.substr(0, colon) : "");
    }
    return messages;
}

int LogCount(const std::string& message)
{
    std::vector<std::string> log = Messages();
    return static_cast<int>(std::count(log.begin(), log.end(), message));
}

std::string Package(const std::string& name, const std::vector<PackageRecord>& records)
{
    std::string path = TestDataHome() + "/" + name;
    EXPECT_EQ(PACKAGE_WriteZip(path, records), 0);
    return path;
}

// One block of firmware unless told: the whole path of a firmware item at the least of the line's
// time.
std::vector<uint8_t> Image(std::size_t bytes = 1000)
{
    return PACKAGE_FirmwareImage(bytes, 300);
}

std::vector<PackageRecord> FirmwareAndGain(std::size_t firmwareBytes = 1000)
{
    return {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(Image(firmwareBytes), 0x5000), {}},
            {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(2, "G2")}), {}}};
}

// The gauges switched on, once their runs' start is logged.
void SwitchOnNow(const std::vector<GaugeSim*>& gauges)
{
    for (GaugeSim* gauge : gauges)
        SwitchOnSayingItsStartLine(*gauge);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The runs of the station's records for a port, as records --json lists them.
std::vector<QJsonObject> RunsOfPort(int port)
{
    Runner records({"records", "--json", "--limit", "0"});
    EXPECT_EQ(records.Wait(30), 0) << records.Output();
    std::vector<QJsonObject> runs;
    for (const QJsonValue& run : QJsonDocument::fromJson(QByteArray::fromStdString(records.Output())).object()["runs"].toArray())
        if (run.toObject()["port"].toInt() == port)
            runs.push_back(run.toObject());
    return runs;
}

// Waits up to seconds for condition; true when it held.
bool Within(double seconds, const std::function<bool()>& condition)
{
    for (const double deadline = Timer() + seconds; Timer() < deadline; Delay(0.02))
        if (condition())
            return true;
    return condition();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override { RemoveLog(); }
};

}  // namespace

TEST_F(Cli, UpdatesAGauge)
{
    GaugeSim gauge(4, TestDataHome());
    Runner runner({"--port", "4", Package("Good.zip", FirmwareAndGain())});
    int code = runner.Wait(
        90, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 1; }, [&] { SwitchOnSayingItsStartLine(gauge); }}});
    std::string output = runner.Output();
    EXPECT_EQ(code, 0) << output;
    for (const char* line : {"COM4 open. Switch the gauge on now.", "item 1 Firmware: Sending", "item 1 Firmware: Sent",
                             "Gauge Booted", "item 2 Gain: Sent", "All Updates Completed"})
        EXPECT_TRUE(Contains(output, line)) << line << "\n" << output;
    EXPECT_EQ(gauge.Firmware(), Image());
    std::vector<std::string> log = LogMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), std::string("App Start. [Tarvik Qn7 Surface Gauge Updater Ver v") + APP_VERSION_NUMBER + "]");
    EXPECT_EQ(log.back(), "App Closed");
    EXPECT_EQ(LogCount("STATE::APP_STATE_DONE - OK"), 1);
}

// A signed package's line names the key that signed it; with that key trusted, an unsigned
// package does not load.
TEST_F(Cli, TheSignedPackageLineNamesItsKey)
{
    SecretKey secret;
    PublicKey key;
    SIGNATURE_GenerateKeys(&secret, &key);
    const std::string signedPackage = TestDataHome() + "/Signed.zip";
    ASSERT_EQ(PACKAGE_WriteZip(signedPackage, FirmwareAndGain(), &secret), 0);
    const std::string keys = TestDataFolder() + "/trusted-keys";
    std::filesystem::create_directories(keys);
    WriteWholeFile(keys + "/maker.pub", SIGNATURE_PublicKeyText(key));
    Runner listed({"--list", signedPackage});
    EXPECT_EQ(listed.Wait(), 0) << listed.Output();
    EXPECT_TRUE(Contains(listed.Output(), "Package Signed.zip: 2 items, signed by key " + SIGNATURE_KeyIdText(key.id)))
        << listed.Output();
    EXPECT_EQ(LogCount("LoadUpdateFile::Signature Verified Key=" + SIGNATURE_KeyIdText(key.id)), 1);
    Runner refused({"--list", Package("Unsigned.zip", FirmwareAndGain())});
    EXPECT_EQ(refused.Wait(), 2);
    EXPECT_TRUE(Contains(refused.Output(), "Error : Package signature not valid!")) << refused.Output();
    EXPECT_TRUE(Contains(refused.Output(), "did not load (30): its signature is refused here: the package has no signature"))
        << refused.Output();
    std::filesystem::remove_all(keys);
}

// How a run ends, told by the exit code and the output: a failure anywhere fails the run, and
// nothing waits for what cannot come.
TEST_F(Cli, OutcomesAreHonest)
{
    const PackageRecord gain = FirmwareAndGain()[1];
    const PackageRecord erase {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}};
    const PackageRecord badGain {UPDATE_ITEM_GAIN, "BAD", "not a table", {}};
    GaugeBehaviour rejectTwice;
    rejectTwice.bootloader = false;
    rejectTwice.frameFaults = {{0, FrameFault::Reject}, {1, FrameFault::Reject}};
    GaugeBehaviour refuseBlock;
    refuseBlock.blockFaults = {
        {0, BlockFault::Reject}, {1, BlockFault::Reject}, {2, BlockFault::Reject}, {3, BlockFault::Reject}};
    struct Case {
        const char* name;
        std::vector<PackageRecord> records;
        GaugeBehaviour behaviour;
        std::vector<std::string> options;
        bool switchOn;
        int exitCode;
        std::vector<std::string> says;
    };
    // A run that waited for what cannot come would not end before Wait's bound: its exit code
    // would not be the case's.
    const Case cases[] = {
        {"a failed item", {gain}, rejectTwice, {}, true, 1, {"item 1 Gain: Failed", "Update Failed!"}},
        {"a refused delete request",
         {erase, gain},
         rejectTwice,
         {},
         true,
         1,
         {"item 1 Delete All Probes: Failed", "item 2 Gain: Sent", "Update Failed!"}},
        {"a block refused four times",
         {FirmwareAndGain()[0]},
         refuseBlock,
         {},
         true,
         1,
         {"Transfer Aborted", "item 1 Firmware: Failed", "Update Failed!"}},
        {"a gauge never switched on",
         {gain},
         {},
         {"--timeout", "1"},
         false,
         1,
         {"did not end within 1 second", "Update Failed!"}},
        {"a package whose only item is rejected", {badGain}, {}, {}, false, 2, {"every item was rejected"}},
        {"a package with no items", {}, {}, {}, false, 2, {"it holds no items"}},
        {"a package with a rejected item", {badGain, gain}, {}, {}, false, 2, {"--allow-partial sends the rest"}},
        {"a partial package allowed", {badGain, gain}, rejectTwice, {"--allow-partial"}, true, 1, {"item 1 Gain: Failed"}},
    };
    // Side by side, each case on a port of its own.
    std::vector<std::unique_ptr<SeparateRun>> runs;
    std::vector<std::pair<Runner*, Runner::Steps>> waits;
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        const std::string name = "case" + std::to_string(runs.size());
        arguments.push_back(Package(name + ".zip", c.records));
        runs.push_back(std::make_unique<SeparateRun>(name, 10 + static_cast<int>(runs.size()), arguments, c.behaviour));
        waits.emplace_back(&runs.back()->runner, c.switchOn ? runs.back()->SwitchOnWhenItWaits() : Runner::Steps {});
    }
    const std::vector<int> codes = Runner::WaitAll(std::move(waits), 60);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const std::string output = runs[i]->runner.Output();
        EXPECT_EQ(codes[i], c.exitCode) << c.name << "\n" << output;
        for (const std::string& text : c.says)
            EXPECT_TRUE(Contains(output, text)) << c.name << ": " << text << "\n" << output;
    }
}

// A FIFO where the system's records.conf stands holds no run: it is said refused, and the run
// goes to its end and its record.
TEST_F(Cli, AFifoForTheSystemsRecordsConfHoldsNoRun)
{
    const std::string conf = TestDataHome() + "/system-records.conf";  // the tests' system file
    ASSERT_EQ(::mkfifo(conf.c_str(), 0644), 0);
    GaugeSim gauge(4, TestDataHome());
    Runner runner({"--port", "4", Package("Fifo.zip", FirmwareAndGain())});
    const int code = runner.Wait(
        20, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 1; }, [&] { SwitchOnSayingItsStartLine(gauge); }}});
    std::filesystem::remove(conf);
    EXPECT_EQ(code, 0) << runner.Output();
    EXPECT_EQ(gauge.Firmware(), Image());
    EXPECT_EQ(LogCount("Records::records.conf refused: " + conf + " not a regular file; its settings are not used"), 1);
    EXPECT_EQ(LogCount("App Closed"), 1);
}

TEST_F(Cli, InterruptAbortsTheRun)
{
    GaugeSim gauge(4, TestDataHome());  // never switched on
    Runner runner({"--port", "4", Package("Good.zip", FirmwareAndGain())});
    int code = runner.Wait(90, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 1; }, [&] { runner.Interrupt(); }}});
    EXPECT_EQ(code, 1) << runner.Output();
    EXPECT_TRUE(Contains(runner.Output(), "Update Aborted!")) << runner.Output();
    EXPECT_TRUE(Contains(runner.Output(), "item 1 Firmware: Failed")) << runner.Output();
    std::vector<std::string> log = LogMessages();
    EXPECT_EQ(LogCount("STATE::APP_STATE_DONE - Fail"), 1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "App Closed");
}

TEST_F(Cli, RefusesBadUsageBadPackagesAndPortsThatDoNotOpen)
{
    WriteWholeFile(TestDataHome() + "/Broken.zip", "not an archive");
    const std::string good = Package("Good.zip", FirmwareAndGain());
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"--port", "4", TestDataHome() + "/Broken.zip"}, 2, "did not load (29)"},
        {{"--port", "42", good}, 2, "COM42 did not open: Port not found"},
        {{"--port", "0", good}, 2, "bad port number"},
        {{"--ports", "3,x", good}, 2, "bad port list"},
        {{}, 2, "a package PACKAGE.zip is needed"},
        {{"--list", good}, 0, "v3.02"},
        {{"--help"}, 0, "Exit codes"},
        // An id that would turn a terminal's or a listing's text around, or retitle the window.
        {{"--port", "4", "--gauge-id", "SN-1\xe2\x80\xae" "2", good}, 2, "bad gauge id 'SN-1\\u{202E}2'"},
        {{"--port", "4", "--operator", "op\xc2\x9b" "2J", good}, 2, "bad --operator 'op\\u{009B}2J'"},
        {{"--port", "4", "--lot", "L\x1b]0;x\x07", good}, 2, "bad --lot 'L\\x1B]0;x\\x07'"},
        {{"--port", "4", "--lot", "L\x9b" "1", good}, 2, "bad --lot 'L\\x9B1'"},
    };
    for (const Case& c : cases) {
        Runner runner(c.arguments);
        EXPECT_EQ(runner.Wait(), c.exitCode) << runner.Output();
        EXPECT_TRUE(Contains(runner.Output(), c.says)) << c.says << "\n" << runner.Output();
    }
}

TEST_F(Cli, ThreeGaugesAtOnceWithAnIntactLog)
{
    std::filesystem::remove(TestDataFolder() + "/records.sqlite");
    std::vector<std::unique_ptr<GaugeSim>> gauges;
    for (int port : {3, 4, 5})
        gauges.push_back(std::make_unique<GaugeSim>(port, TestDataHome()));
    Runner runner({"--ports", "3,4,5", Package("Three.zip", FirmwareAndGain())});
    int code = runner.Wait(120, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 3; },
                                  [&] {
                                      for (auto& gauge : gauges)
                                          SwitchOnSayingItsStartLine(*gauge);
                                  }}});
    std::string output = runner.Output();
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(Contains(output, "3 of 3 gauges updated")) << output;
    for (const char* line : {"COM3: OK", "COM4: OK", "COM5: OK"})
        EXPECT_TRUE(Contains(output, line)) << line << "\n" << output;
    for (auto& gauge : gauges)
        EXPECT_EQ(gauge->Firmware(), Image());

    // Entries of the three runners interleave but never mix.
    std::string log = ReadWholeFile(TestDataFolder() + "/logfile.txt");

    std::size_t start = 0;
    int entries = 0;
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2, ++entries)
        EXPECT_TRUE(Shaped(log.substr(start, end - start), "> ##/##/## ##:##:## : *")) << log.substr(start, end - start);
    EXPECT_EQ(start, log.size());
    EXPECT_EQ(LogCount(std::string("App Start. [Tarvik Qn7 Surface Gauge Updater Ver v") + APP_VERSION_NUMBER + "]"), 3);
    // Each runner names its port in every line it writes.
    std::vector<std::string> ports;
    Messages(&ports);
    for (const char* port : {"COM3", "COM4", "COM5"})
        EXPECT_GT(std::count(ports.begin(), ports.end(), port), 3) << port;
    EXPECT_EQ(std::count(ports.begin(), ports.end(), ""), 0);
    EXPECT_EQ(LogCount("STATE::APP_STATE_DONE - OK"), 3);
    EXPECT_EQ(LogCount("App Closed"), 3);
    EXPECT_EQ(LogCount("LoadUpdateFile::Package Unsigned"), 3);
    EXPECT_EQ(entries, 21) << log;  // with each runner's one word that its pseudo-terminal refuses low latency

    // Three writers into one records database at once: three complete records.
    Runner records({"records", "--json"});
    ASSERT_EQ(records.Wait(30), 0);
    const QJsonArray runs = QJsonDocument::fromJson(QByteArray::fromStdString(records.Output())).object()["runs"].toArray();
    std::vector<int> recordedPorts;
    for (const QJsonValue& run : runs) {
        EXPECT_EQ(run.toObject()["outcome"].toString(), "passed");
        EXPECT_EQ(run.toObject()["items"].toArray().size(), 2);
        recordedPorts.push_back(run.toObject()["port"].toInt());
    }
    std::sort(recordedPorts.begin(), recordedPorts.end());
    EXPECT_EQ(recordedPorts, (std::vector<int> {3, 4, 5}));
}

// A termination request while the runner waits to load (another runner holds the package lock):
// it ends at once, the gauge's port never opened, and the end is honest all the same: aborted
// with its reason, in one record, on stderr and in the JSON summary.
TEST_F(Cli, InterruptWhileLoadingLeavesThePortAlone)
{
    GaugeBehaviour application;
    application.bootloader = false;
    GaugeSim gauge(4, TestDataHome(), application);
    gauge.SwitchOn();
    const std::string package = Package("Gain.zip", {FirmwareAndGain()[1]});
    std::filesystem::remove(TestDataFolder() + "/comportnum.dat");
    int lock = ::open((TestDataFolder() + "/package.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::vector<std::pair<int, std::string>> requests = {
        {SIGINT, "interrupted (Ctrl-C) before the run started"},
        {SIGTERM, "ended by SIGTERM before the run started"},
        {SIGHUP, "ended by SIGHUP (the terminal or session went away) before the run started"}};
    const std::size_t runsBefore = RunsOfPort(4).size();
    // The three side by side, each waiting for the lock, which is held for good.
    std::vector<std::unique_ptr<Runner>> runners;
    std::vector<std::pair<Runner*, Runner::Steps>> waits;
    for (std::size_t i = 0; i < requests.size(); ++i)
        runners.push_back(std::make_unique<Runner>(std::vector<std::string> {"--port", "4", "--json", package}));
    const std::string lockPath = TestDataFolder() + "/package.lock";
    ASSERT_TRUE(Within(20, [&] {
        return std::all_of(runners.begin(), runners.end(), [&](const auto& runner) { return runner->HasOpen(lockPath); });
    }));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        runners[i]->Signal(requests[i].first);
        waits.emplace_back(runners[i].get(), Runner::Steps {});
    }
    Runner::WaitAll(std::move(waits), 20);
    std::multiset<std::string> reasons;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string& reason = requests[i].second;
        const std::string output = runners[i]->Output();
        EXPECT_TRUE(Contains(output, "tarvik-updater-cli: " + reason + "; the gauge's port was not opened")) << output;
        EXPECT_TRUE(Contains(output, "\"event\":\"summary\"") && Contains(output, "\"outcome\":\"aborted\"") &&
                    Contains(output, "\"reason\":\"" + reason + "\""))
            << output;
        reasons.insert(reason);
    }
    const std::vector<QJsonObject> recorded = RunsOfPort(4);
    ASSERT_EQ(recorded.size(), runsBefore + requests.size());
    std::multiset<std::string> recordedReasons;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(recorded[i]["outcome"].toString(), "aborted");
        recordedReasons.insert(recorded[i]["reason"].toString().toStdString());
    }
    EXPECT_EQ(recordedReasons, reasons);
    ::close(lock);
    EXPECT_TRUE(gauge.SettingsFrames().empty());
    EXPECT_FALSE(std::filesystem::exists(TestDataFolder() + "/comportnum.dat"));
}

// A termination request that comes at the runner's very first instruction (held back by the
// signal mask it was started with, as a parent that blocks signals while it spawns leaves it) is
// not lost: the runner ends with its summary and its record.
TEST_F(Cli, ATerminationAtTheFirstInstructionIsHeard)
{
    GaugeSim gauge(4, TestDataHome());  // never switched on
    const std::string package = Package("First.zip", FirmwareAndGain());
    const std::size_t runsBefore = RunsOfPort(4).size();
    const std::string out = TestDataHome() + "/first-instruction.out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &held);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> words = {TARVIK_CLI_PATH, "--json", "--port", "4", "--timeout", "30", package};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &files, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    const bool ended = Within(20, [&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    const std::string output = ReadWholeFile(out);
    ASSERT_TRUE(ended) << "the runner did not hear its SIGTERM\n" << output;
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Contains(output, "\"event\":\"summary\"") && Contains(output, "\"outcome\":\"aborted\"") &&
                Contains(output, "ended by SIGTERM"))
        << output;
    EXPECT_EQ(RunsOfPort(4).size(), runsBefore + 1);
}

// Two million records (48 MB of package data, 100 KB zipped) are refused before any is read.
TEST_F(Cli, AHugePackageIsRefusedQuicklyInLittleMemory)
{
    const std::string package =
        Package("Huge.zip", std::vector<PackageRecord>(2000000, {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}));
    Runner runner({"--list", package});
    EXPECT_EQ(runner.Wait(60), 2) << runner.Output();
    EXPECT_LT(runner.PeakKilobytes(), 400 * 1024);  // 1.8 GB before it
    EXPECT_TRUE(Contains(runner.Output(), "Error : Too many items in update file!")) << runner.Output();
    EXPECT_EQ(LogCount("LoadUpdateFile::Too Many Items=1001"), 1);
}

// A package named without its folder, as a user in that folder types it, loads in both tools.
TEST_F(Cli, ABarePackageNameLoads)
{
    Package("Bare.zip", FirmwareAndGain());
    for (const char* program : {TARVIK_CLI_PATH, TARVIK_PKG_PATH}) {
        const bool cli = std::string(program) == TARVIK_CLI_PATH;
        Runner runner(cli ? std::vector<std::string> {"--list", "Bare.zip"} : std::vector<std::string> {"list", "Bare.zip"}, {},
                      program, TestDataHome());
        EXPECT_EQ(runner.Wait(), 0) << program << "\n" << runner.Output();
        EXPECT_TRUE(Contains(runner.Output(), "v3.02")) << runner.Output();
    }
}

// Into a pipe the firmware's transfer shows itself now and then, and the run its length at the end.
TEST_F(Cli, IntoAPipeTheTransferShowsItsProgress)
{
    // The lines are what is looked at, not the cable's pace: blocks are answered soon.
    GaugeBehaviour quick;
    quick.blockWriteMs = 10;
    GaugeSim gauge(4, TestDataHome(), quick);
    Runner runner({"--port", "4",
                   Package("Long.zip", {{UPDATE_ITEM_FIRMWARE,
                                         "v3.02",
                                         PACKAGE_HexFromImage(PACKAGE_FirmwareImage(20 * 1024, 300), kFirmwareStartAddress),
                                         {}}})});
    int code = runner.Wait(
        90, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 1; }, [&] { SwitchOnSayingItsStartLine(gauge); }}});
    const std::string output = runner.Output();
    EXPECT_EQ(code, 0) << output;
    for (const char* line : {"firmware block 2 of 20,", "firmware block 10 of 20,", "left", "Passed after 0:"})
        EXPECT_TRUE(Contains(output, line)) << line << "\n" << output;
}

// Several gauges: the two that are switched on finish and report while the third still waits.
TEST_F(Cli, EachGaugeOfSeveralGoesItsOwnPace)
{
    std::vector<std::unique_ptr<GaugeSim>> gauges;
    for (int port : {3, 4, 5})
        gauges.push_back(std::make_unique<GaugeSim>(port, TestDataHome()));
    Runner runner({"--ports", "3,4,5", "--timeout", "120", Package("Three.zip", FirmwareAndGain())});
    bool thirdStillWaiting = false;
    // Two gauges switched on end while the third, never switched on, still waits for its gauge;
    // then the operator's Ctrl-C ends its wait.
    int code =
        runner.Wait(60, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 3; },
                          [&] {
                              SwitchOnNow({gauges[0].get(), gauges[1].get()});
                          }},
                         {[&runner] {
                              const std::string out = runner.Output();
                              return Contains(out, "COM3: All Updates Completed") && Contains(out, "COM4: All Updates Completed");
                          },
                          [&] {
                              const std::string out = runner.Output();
                              thirdStillWaiting = Contains(out, "COM5: item 1 Firmware: Sending") &&
                                                  !Contains(out, "COM5: item 1 Firmware: Failed");
                              runner.Signal(SIGINT);
                          }}});
    EXPECT_EQ(code, 1) << runner.Output();
    EXPECT_TRUE(thirdStillWaiting) << runner.Output();
    EXPECT_TRUE(Contains(runner.Output(), "2 of 3 gauges updated")) << runner.Output();
    EXPECT_TRUE(Contains(runner.Output(), "COM5: Update Aborted!")) << runner.Output();
    EXPECT_EQ(gauges[2]->BlockFramesReceived(), 0);
}

// No runner is left behind: a --ports parent killed outright leaves each runner without a
// reader, and each ends at once as aborted, its run recorded; the station asked to end by SIGTERM
// passes it to its runners, which record their runs as ended by it, and ends within 5 s.
TEST_F(Cli, NoRunnerOutlivesWhoStartedIt)
{
    const std::string package = Package("Orphan.zip", FirmwareAndGain());
    GaugeSim first(16, TestDataHome()), second(17, TestDataHome());
    Runner parent({"--ports", "16,17", "--json", package});
    parent.Wait(60, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 2; }, [&] { parent.Signal(SIGKILL); }}});
    EXPECT_TRUE(Within(5, [] { return LogCount("App Closed") == 2; })) << testing::PrintToString(Messages());
    for (int port : {16, 17}) {
        const std::vector<QJsonObject> runs = RunsOfPort(port);
        ASSERT_EQ(runs.size(), 1u) << port;
        EXPECT_EQ(runs[0]["outcome"].toString(), "aborted") << port;
        EXPECT_TRUE(runs[0]["reason"].toString().contains("SIGHUP")) << runs[0]["reason"].toString().toStdString();
    }
    EXPECT_EQ(first.BlockFramesReceived(), 0);

    RemoveLog();
    Runner station({"--package", package, "--production"}, {{"QT_QPA_PLATFORM", "offscreen"}}, TARVIK_STATION_PATH);
    // Production mode starts a gauge whose port appears once the station is up (its package
    // judged: a runner has said "App Closed").
    Within(30, [] { return LogCount("App Closed") >= 1; });
    GaugeSim third(18, TestDataHome());
    if (!Within(30, [] { return LogCount("STATE::APP_STATE_FIRMWARE") >= 1; }))
        station.Signal(SIGKILL);
    ASSERT_GE(LogCount("STATE::APP_STATE_FIRMWARE"), 1) << station.Output();
    station.Signal(SIGTERM);
    EXPECT_NE(station.Wait(10), -1) << "the station did not end by itself\n" << station.Output();
    std::vector<QJsonObject> runs;
    EXPECT_TRUE(Within(5, [&] { return (runs = RunsOfPort(18)).size() == 1; }));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["outcome"].toString(), "aborted");
    EXPECT_EQ(runs[0]["reason"].toString(), "ended by SIGTERM");
    EXPECT_EQ(LogCount("App Closed"), 2);  // the package's look, and the run
}

// Closing the simulated gauge's terminal removes its port link, as Ctrl-C does.
TEST_F(Cli, TheSimulatedGaugeTakesItsLinkAlongOnHangUp)
{
    Runner gauge({"--port", "9"}, {}, TARVIK_GAUGE_SIM_PATH);
    const std::string link = TestDataFolder() + "/ports/COM9";
    const double deadline = Timer() + 10;
    while (!std::filesystem::is_symlink(link) && Timer() < deadline)
        Delay(0.02);
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << gauge.Output();
    gauge.Signal(SIGHUP);
    gauge.Wait(10);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// Every program reads its command line one way: --help and --version, "--name value" and
// "--name=value", and a usage error (exit 2) for what it cannot take.
TEST_F(Cli, EveryProgramReadsItsCommandLineOneWay)
{
    const std::string good = Package("Good.zip", FirmwareAndGain());
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {TARVIK_CLI_PATH, {"--version"}, 0, std::string("tarvik-updater-cli ") + APP_VERSION_NUMBER + " (Qt "},
        {TARVIK_CLI_PATH, {"--list", "--port=4", good}, 0, "v3.02"},
        {TARVIK_CLI_PATH, {"--list", Package("Upper.ZIP", FirmwareAndGain())}, 0, "v3.02"},
        // A package's own text (a version) with an escape sequence in it is shown as its codes.
        {TARVIK_CLI_PATH,
         {"--list", Package("Esc.zip", {{UPDATE_ITEM_DELETE_ALL_PROBES, "v\x1b]0;x\x07", {}, {}}})},
         0,
         "v\\x1B]0;x\\x07"},
        {TARVIK_CLI_PATH, {"--port"}, 2, "Missing value after '--port'"},
        {TARVIK_CLI_PATH, {"--port=5", "--ports", "6", good}, 2, "--port and --ports cannot be given together"},
        {TARVIK_CLI_PATH, {"--list", "--ports", "5,6", good}, 2, "--list and --ports cannot be given together"},
        {TARVIK_CLI_PATH, {"--bogus", good}, 2, "Unknown option 'bogus'"},
        {TARVIK_CLI_PATH, {good, good}, 2, "one package at a time"},
        {TARVIK_CLI_PATH, {"--ports", "16,17,16", good}, 2, "--ports names COM16 twice"},
        {TARVIK_CLI_PATH, {"--port", "86", "--gauge-id", "9=X", good}, 2, "--gauge-id 9=X names COM9, not COM86 of --port"},
        {TARVIK_CLI_PATH, {"--port", "86", "--gauge-id", "86=", good}, 2, "bad gauge id ''"},
        {TARVIK_CLI_PATH, {"--port", "86", "--gauge-id", "SN-\xff\xfe", good}, 2, "bad gauge id"},  // not UTF-8
        {TARVIK_CLI_PATH, {"--list", "--gauge-id", "SN-\u00e9\u4e2d", good}, 0, "v3.02"},           // UTF-8 is
        {TARVIK_WINDOW_PATH, {"--help"}, 0, "Usage: tarvik-updater"},
        {TARVIK_WINDOW_PATH, {"--version"}, 0, std::string("tarvik-updater ") + APP_VERSION_NUMBER},
        {TARVIK_STATION_PATH, {"--help"}, 0, "Usage: tarvik-station [--package PACKAGE.zip] [--production]"},
        {TARVIK_STATION_PATH, {"--version"}, 0, std::string("tarvik-station ") + APP_VERSION_NUMBER},
        {TARVIK_STATION_PATH, {"--package"}, 2, "Missing value after '--package'"},
        {TARVIK_GAUGE_SIM_PATH, {"--version"}, 0, std::string("tarvik-gauge-sim ") + APP_VERSION_NUMBER},
        {TARVIK_GAUGE_SIM_PATH, {"--fault=block:1:explode"}, 2, "bad fault 'block:1:explode'"},
        {TARVIK_GAUGE_SIM_PATH, {"--demo", "--on-after", "1"}, 2, "cannot be given together"},
        {TARVIK_GAUGE_SIM_PATH, {"--baud", "12"}, 2, "bad line rate '12'"},
        {TARVIK_GAUGE_SIM_PATH, {"--write-ms=-1"}, 2, "bad write time '-1'"},
        {TARVIK_GAUGE_SIM_PATH, {"--latency-ms", "0"}, 2, "bad latency '0'"},
        {TARVIK_PKG_PATH, {"--version"}, 0, std::string("tarvik-pkg ") + APP_VERSION_NUMBER},
        {TARVIK_PKG_PATH, {"list", good, "--deep"}, 2, "Unknown option 'deep'"},
    };
    for (const Case& c : cases) {
        Runner runner(c.arguments, {}, c.program);
        EXPECT_EQ(runner.Wait(30), c.exitCode) << c.program << "\n" << runner.Output();
        EXPECT_TRUE(Contains(runner.Output(), c.says)) << c.says << "\n" << runner.Output();
        EXPECT_EQ(runner.Output().find('\x1b'), std::string::npos) << c.program << "\n" << runner.Output();
    }
}

// Every program is strict: an unknown option, a missing value, a stray word where it takes none
// and two options that exclude each other end it with its usage line on stderr and exit 2, before
// any window opens; the window programs pass Qt's own options to Qt.
TEST_F(Cli, EveryProgramRefusesWhatItDoesNotTake)
{
    struct Program {
        const char* path;
        const char* name;
        std::vector<std::string> missingValue, conflict;  // empty: it has no such option
    };
    const Program programs[] = {
        {TARVIK_CLI_PATH, "tarvik-updater-cli", {"--timeout"}, {"--json", "--plain", "x.zip"}},
        {TARVIK_WINDOW_PATH, "tarvik-updater", {}, {}},
        {TARVIK_STATION_PATH, "tarvik-station", {"--package"}, {}},
        {TARVIK_GAUGE_SIM_PATH, "tarvik-gauge-sim", {"--port"}, {"--demo", "--on-after", "1"}},
        {TARVIK_PKG_PATH, "tarvik-pkg", {"--key"}, {"keygen", "x", "--no-password", "--password-file", "y"}},
    };
    for (const Program& p : programs) {
        // What was typed is shown with its control characters as codes: an escape sequence in it
        // neither retitles nor clears the operator's terminal.
        std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
            {{"--no-such-option"}, "Unknown option 'no-such-option'"},
            {{"--\x1b]0;owned\x07"}, "Unknown option '\\x1B]0;owned\\x07'"}};
        if (!p.missingValue.empty())
            refused.push_back({p.missingValue, "Missing value after '" + p.missingValue[0] + "'"});
        if (!p.conflict.empty())
            refused.push_back({p.conflict, "cannot be given together"});
        if (std::string(p.name) == "tarvik-updater" || std::string(p.name) == "tarvik-station") {
            refused.push_back({{"stray"}, "takes no arguments"});
            refused.push_back({{"-platform", "offscreen", "--bogus"}, "Unknown option 'bogus'"});
        }
        for (const auto& [arguments, says] : refused) {
            Runner runner(arguments, {{"QT_QPA_PLATFORM", "offscreen"}}, p.path);
            EXPECT_EQ(runner.Wait(30), 2) << p.name << " " << arguments[0] << "\n" << runner.Output();
            EXPECT_TRUE(Contains(runner.Output(), std::string(p.name) + ": ")) << p.name << "\n" << runner.Output();
            EXPECT_TRUE(Contains(runner.Output(), says)) << p.name << ": " << says << "\n" << runner.Output();
            EXPECT_TRUE(Contains(runner.Output(), std::string("Usage: ") + p.name)) << p.name << "\n" << runner.Output();
            EXPECT_EQ(runner.Output().find('\x1b'), std::string::npos) << p.name << "\n" << runner.Output();
        }
    }
    // Qt's options are Qt's: with them the window programs still answer --version.
    for (const char* program : {TARVIK_WINDOW_PATH, TARVIK_STATION_PATH}) {
        Runner runner({"-platform", "offscreen", "--style=Fusion", "--version"}, {}, program);
        EXPECT_EQ(runner.Wait(30), 0) << program << "\n" << runner.Output();
        EXPECT_TRUE(Contains(runner.Output(), std::string(" ") + APP_VERSION_NUMBER)) << runner.Output();
    }
}

// The README's options are the programs' own: every option it names is in some program's --help
// (but for CMake's and the "--name value" form it explains), and every option of every --help is
// named in the README.
TEST_F(Cli, TheReadmeNamesTheOptionsThatThereAre)
{
    auto options = [](const std::string& text) {
        // Each "--" followed by a lower-case letter, with the letters, digits and dashes after it.
        std::set<std::string> found;
        for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 1)) {
            if (at + 2 >= text.size() || text[at + 2] < 'a' || text[at + 2] > 'z')
                continue;
            const std::size_t end =
                std::min(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2), text.size());
            found.insert(text.substr(at, end - at));
            at = end - 1;
        }
        return found;
    };
    std::set<std::string> helped;
    for (const char* program :
         {TARVIK_CLI_PATH, TARVIK_PKG_PATH, TARVIK_GAUGE_SIM_PATH, TARVIK_STATION_PATH, TARVIK_WINDOW_PATH}) {
        Runner help({"--help"}, {{"QT_QPA_PLATFORM", "offscreen"}}, program);
        ASSERT_EQ(help.Wait(30), 0) << program;
        const std::set<std::string> own = options(help.Output());
        helped.insert(own.begin(), own.end());
    }
    const std::set<std::string> named = options(ReadWholeFile(TARVIK_README_PATH));
    const std::set<std::string> notOurs = {"--build", "--install", "--prefix", "--name"};
    for (const std::string& option : named)
        EXPECT_TRUE(helped.count(option) || notOurs.count(option)) << "the README names " << option << ", which no program takes";
    for (const std::string& option : helped)
        EXPECT_TRUE(named.count(option)) << option << " is in a program's --help but not in the README";
}

// --json: every line one JSON object, the run's events and then its summary.
TEST_F(Cli, JsonLinesCarryTheRun)
{
    GaugeSim gauge(4, TestDataHome());
    Runner runner({"--port", "4", "--json", Package("Good.zip", FirmwareAndGain(3000))});  // three blocks
    int code = runner.Wait(
        90, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 1; }, [&] { SwitchOnSayingItsStartLine(gauge); }}});
    EXPECT_EQ(code, 0) << runner.Output();
    std::vector<QJsonObject> events;
    std::istringstream lines(runner.Output());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("QStandardPaths", 0) == 0)
            continue;  // a word of Qt's on stderr
        QJsonParseError error {};
        QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_TRUE(document.isObject()) << line;
        events.push_back(document.object());
    }
    ASSERT_FALSE(events.empty());
    auto has = [&events](const char* event, const char* key, const char* value) {
        return std::any_of(events.begin(), events.end(),
                           [&](const QJsonObject& o) { return o["event"].toString() == event && o[key].toString() == value; });
    };
    EXPECT_TRUE(has("package", "file", "Good.zip"));
    EXPECT_TRUE(has("package", "keyId", ""));
    EXPECT_TRUE(has("item", "status", "Sending"));
    EXPECT_TRUE(has("text", "text", "Gauge Booted"));
    const QJsonObject summary = events.back();
    EXPECT_EQ(summary["event"].toString(), "summary");
    EXPECT_TRUE(summary["passed"].toBool());
    EXPECT_EQ(summary["exit"].toInt(), 0);
    EXPECT_EQ(summary["port"].toInt(), 4);
    EXPECT_EQ(summary["keyId"].toString(), "");
    const QJsonArray items = summary["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject()["component"].toString(), "Firmware");
    EXPECT_EQ(items[0].toObject()["version"].toString(), "C300 v3.02");
    for (const QJsonValue& item : items)
        EXPECT_EQ(item.toObject()["status"].toString(), "Sent");

    // Every line as the README documents it: the format's version, a known event, the port and
    // the time first, then the event's own fields.
    const std::map<std::string, std::vector<const char*>> documented = {
        {"package", {"file", "items", "keyId", "signature", "fingerprint", "counter", "cause", "code"}},
        {"port", {"state", "device", "text"}},
        {"phase", {"text"}},
        {"item", {"item", "component", "status"}},
        {"progress", {"item", "value", "maximum", "bytes", "bytesPerSecond"}},
        {"text", {"text"}},
        {"summary", {"passed", "exit", "seconds", "outcome", "reason", "code", "keyId", "runId", "operator", "lot", "items"}},
    };
    std::vector<std::string> order;
    for (const QJsonObject& event : events) {
        EXPECT_EQ(event["v"].toInt(), 1);
        EXPECT_EQ(event["port"].toInt(), 4);
        EXPECT_TRUE(Shaped(event["time"].toString().toStdString(), "####-##-##T##:##:##.###Z"));
        const std::string name = event["event"].toString().toStdString();
        ASSERT_TRUE(documented.count(name)) << name;
        for (const char* field : documented.at(name))
            EXPECT_TRUE(event.contains(field)) << name << " without " << field;
        EXPECT_EQ(static_cast<std::size_t>(event.size()), 4 + documented.at(name).size()) << name;
        if (name == "port" || name == "phase" || name == "summary")
            order.push_back(name + ":" + event[name == "port" ? "state" : "text"].toString().toStdString());
        if (name == "progress" && event["item"].toInt() == 1) {
            // The rate is never above what the bootloader's line carries.
            EXPECT_LE(event["bytesPerSecond"].toDouble(), 115200 / 10.0);
            EXPECT_EQ(event["bytes"].toInt(), event["value"].toInt() * 1024);
        }
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "port:open");
    EXPECT_EQ(order[1], "phase:Switch the gauge on now");
    EXPECT_EQ(order.back(), "summary:");
    EXPECT_NE(std::find(order.begin(), order.end(), "phase:Done"), order.end());
    // The firmware's count ends at n of n, before the wait for the new firmware begins.
    int lastValue = 0, maximum = -1;
    for (const QJsonObject& event : events) {
        if (event["event"].toString() == "phase" && event["text"].toString() == "Waiting for the gauge to start")
            break;
        if (event["event"].toString() == "progress" && event["item"].toInt() == 1) {
            lastValue = event["value"].toInt();
            maximum = event["maximum"].toInt();
        }
    }
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(lastValue, maximum);
}

// A closed pipe cannot stop a run half way: | head -1 takes the first line and goes, the runner
// updates the gauge to its end, records the run passed and closes its log.
TEST_F(Cli, AClosedPipeDoesNotStopTheRun)
{
    GaugeSim gauge(4, TestDataHome());
    const std::string package = Package("Piped.zip", FirmwareAndGain());
    Runner runner({"-c", std::string(TARVIK_CLI_PATH) + " --port 4 --json " + package + " | head -1"}, {}, "/bin/sh");
    int code = runner.Wait(
        90, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 1; }, [&] { SwitchOnSayingItsStartLine(gauge); }}});
    EXPECT_EQ(code, 0) << runner.Output();
    const double until = Timer() + 30;
    while (LogCount("App Closed") == 0 && Timer() < until)
        Delay(0.05);
    EXPECT_EQ(gauge.Firmware(), Image());
    EXPECT_EQ(LogCount("STATE::APP_STATE_DONE - OK"), 1);
    EXPECT_EQ(LogCount("App Closed"), 1);
    EXPECT_EQ(LogCount("Runner::Output Closed (Broken pipe): its lines are dropped, the run goes on"), 1);
    Runner records({"records", "--json", "--limit", "1"});
    ASSERT_EQ(records.Wait(30), 0);
    EXPECT_NE(records.Output().find("\"outcome\":\"passed\""), std::string::npos) << records.Output();
    EXPECT_NE(records.Output().find("\"package\":\"Piped.zip\""), std::string::npos) << records.Output();
}

// A run ended by --timeout says so in its JSON summary, as on stderr and in its record.
// Each end and each refusal in the JSON stream: its words and its stable code in the summary, or
// in the package event of a package refused before anything was sent. Every line is held to the
// shipped schema.
TEST_F(Cli, EachEndAndRefusalCarriesItsCode)
{
    WriteWholeFile(TestDataHome() + "/Broken.zip", "not an archive");
    const PackageRecord badGain {UPDATE_ITEM_GAIN, "BAD", "not a table", {}};
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool switchOn;
        int exitCode;
        const char* event;  // that carries the verdict or the refusal
        const char* code;
        const char* words;  // a part of its reason or cause
        GaugeBehaviour behaviour = {};
    };
    GaugeBehaviour firmwareRunning;  // its bootloader's window passed before the run began
    firmwareRunning.bootloader = false;
    const std::string zeros(64, '0');
    const Case cases[] = {
        {"a pass", {Package("Good.zip", FirmwareAndGain())}, true, 0, "summary", "", ""},
        {"a gauge never switched on",
         {"--timeout", "1", Package("Late.zip", FirmwareAndGain())},
         false,
         1,
         "summary",
         "no-bootloader",
         "the run did not end within 1 second"},
        {"a gauge whose bootloader was missed",
         {"--timeout", "3", Package("Missed.zip", FirmwareAndGain())},
         true,
         1,
         "summary",
         "bootloader-missed",
         "the gauge started its firmware before the update could catch it (the run did not end within 3 seconds)",
         firmwareRunning},
        {"no archive", {TestDataHome() + "/Broken.zip"}, false, 2, "package", "package-invalid", "not a ZIP archive"},
        {"every item rejected",
         {Package("Bad.zip", {badGain})},
         false,
         2,
         "package",
         "items-rejected",
         "every item was rejected"},
        {"not the package asked for",
         {"--expect-sha256", zeros, Package("Other.zip", FirmwareAndGain())},
         false,
         2,
         "package",
         "package-changed",
         "it is not the package asked for"},
    };
    // Side by side, each case on a port of its own.
    std::vector<std::unique_ptr<SeparateRun>> runs;
    std::vector<std::pair<Runner*, Runner::Steps>> waits;
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        runs.push_back(std::make_unique<SeparateRun>("case" + std::to_string(runs.size()), 10 + static_cast<int>(runs.size()),
                                                     arguments, c.behaviour));
        waits.emplace_back(&runs.back()->runner, c.switchOn ? runs.back()->SwitchOnWhenItWaits() : Runner::Steps {});
    }
    const std::vector<int> codes = Runner::WaitAll(std::move(waits), 60);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        Runner& runner = runs[i]->runner;
        EXPECT_EQ(codes[i], c.exitCode) << c.what << "\n" << runner.Output();
        QJsonObject event;
        for (const QString& line : QString::fromStdString(runner.Output()).split('\n'))
            if (const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object(); object["event"] == c.event)
                event = object;
        ASSERT_FALSE(event.isEmpty()) << c.what << "\n" << runner.Output();
        EXPECT_EQ(event["code"].toString().toStdString(), c.code) << c.what;
        const std::string words = event[std::string(c.event) == "summary" ? "reason" : "cause"].toString().toStdString();
        EXPECT_TRUE(Contains(words, c.words)) << c.what << ": " << words;
        EXPECT_EQ(words.empty(), std::string(c.code).empty()) << c.what << ": " << words;
    }
}

// --list-ports: the ports folder's links and the adapters, with what an operator needs to know.
TEST_F(Cli, ListPortsNamesThePortsFoldersLinks)
{
    GaugeSim gauge(9, TestDataHome());
    Runner text({"--list-ports"});
    EXPECT_EQ(text.Wait(30), 0);
    EXPECT_TRUE(Contains(text.Output(), "COM9  " + std::filesystem::canonical(gauge.DevicePath()).string() + "\n"))
        << text.Output();
    EXPECT_TRUE(Contains(text.Output(), "named by " + TestDataFolder() + "/ports/COM9")) << text.Output();
    EXPECT_TRUE(Contains(text.Output(), "this user may open it")) << text.Output();
    Runner json({"--list-ports", "--json"});
    EXPECT_EQ(json.Wait(30), 0);
    const QJsonArray ports = QJsonDocument::fromJson(QByteArray::fromStdString(json.Output())).object()["ports"].toArray();
    const auto port =
        std::find_if(ports.begin(), ports.end(), [](const QJsonValue& p) { return p.toObject()["port"].toInt() == 9; });
    ASSERT_NE(port, ports.end()) << json.Output();
    EXPECT_EQ(port->toObject()["device"].toString().toStdString(), std::filesystem::canonical(gauge.DevicePath()).string());
    EXPECT_EQ(port->toObject()["link"].toString().toStdString(), TestDataFolder() + "/ports/COM9");
    EXPECT_TRUE(port->toObject()["mayOpen"].toBool());
    EXPECT_EQ(port->toObject()["vendorId"].toString(), "");
    Runner refused({"--list-ports", "Some.zip"});
    EXPECT_EQ(refused.Wait(30), 2);
}

// Several ports send what was read once: the package replaced at its path by another validly
// signed one while the runners wait for their gauges still reaches both gauges as loaded, its hash
// in both records; the private copy goes with the run. A package that is refused, or is not the
// one asked for, exits 2 as with one port.
TEST_F(Cli, SeveralPortsSendTheBytesReadOnce)
{
    const KeyPair maker;
    const SecretKey& secret = maker.secret;
    const std::string system = TrustInTheSystemPolicy(maker.key);
    std::filesystem::create_directories(TestDataHome() + "/other");
    const std::string path = TestDataHome() + "/Swap.zip", older = TestDataHome() + "/other/Swap.zip";
    ASSERT_EQ(PACKAGE_WriteZip(path, FirmwareAndGain(), &secret, 302), 0);
    ASSERT_EQ(PACKAGE_WriteZip(
                  older, {{UPDATE_ITEM_FIRMWARE, "v2.50", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(1500, 300), 0x5000), {}}},
                  &secret, 250),
              0);
    const std::string loaded = ReadWholeFile(path);
    const std::string sha = SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(loaded.data()), loaded.size());
    std::vector<std::unique_ptr<GaugeSim>> gauges;
    for (int port : {13, 14})
        gauges.push_back(std::make_unique<GaugeSim>(port, TestDataHome()));
    Runner runner({"--ports", "13,14", "--json", path});
    const int code =
        runner.Wait(90, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 2; },
                          [&] {
                              std::filesystem::copy_file(older, path, std::filesystem::copy_options::overwrite_existing);
                              SwitchOnNow({gauges[0].get(), gauges[1].get()});
                          }}});
    EXPECT_EQ(code, 0) << runner.Output();
    for (const auto& gauge : gauges)
        EXPECT_EQ(gauge->Firmware(), Image());
    Runner records({"records", "--json", "--package", "Swap.zip"});
    ASSERT_EQ(records.Wait(30), 0);
    const QJsonArray runs = QJsonDocument::fromJson(QByteArray::fromStdString(records.Output())).object()["runs"].toArray();
    ASSERT_EQ(runs.size(), 2) << records.Output();
    for (const QJsonValue& run : runs)
        EXPECT_EQ(run.toObject()["packageSha256"].toString().toStdString(), sha) << records.Output();
    EXPECT_TRUE(!std::filesystem::exists(TestDataFolder() + "/pinned") ||
                std::filesystem::is_empty(TestDataFolder() + "/pinned"));

    // Refused: unsigned under the policy, or another SHA-256 than the one asked for; one port or two.
    const std::string unsignedPackage = Package("Unsigned.zip", FirmwareAndGain());
    for (const std::vector<std::string>& ports : {std::vector<std::string> {"--port", "13"}, {"--ports", "13,14"}}) {
        std::vector<std::string> arguments = ports;
        arguments.push_back(unsignedPackage);
        Runner refused(arguments);
        EXPECT_EQ(refused.Wait(30), 2) << refused.Output();
        EXPECT_TRUE(Contains(refused.Output(), "the package has no signature")) << refused.Output();
        arguments = ports;
        arguments.insert(arguments.end(), {"--expect-sha256", std::string(64, 'a'), path});
        Runner other(arguments);
        EXPECT_EQ(other.Wait(30), 2) << other.Output();
        EXPECT_TRUE(Contains(other.Output(), "it is not the package asked for: its SHA-256 is ")) << other.Output();
    }
    std::filesystem::remove_all(system);
}

// A test executive that stops reading (its 4 KiB pipe full) holds nothing: the gauge is updated at
// its own pace while nobody reads, and once the reader reads again every line comes whole, in
// order, the progress coalesced to its latest value (the firmware's last: every block) and the
// summary last.
TEST_F(Cli, AReaderThatPausesHoldsNoRun)
{
    constexpr int kBlocks = 24;  // their lines fill the 4 KiB pipe long before the last
    GaugeSim gauge(15, TestDataHome());
    const std::string package =
        Package("Paused.zip",
                {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(kBlocks * 1024, 300), 0x5000), {}}});
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_GT(::fcntl(out[0], F_SETPIPE_SZ, 4096), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execl(TARVIK_CLI_PATH, TARVIK_CLI_PATH, "--port", "15", "--json", package.c_str(), nullptr);
        std::_Exit(127);
    }
    ::close(out[1]);
    const double deadline = Timer() + 60;
    while (LogCount("STATE::APP_STATE_FIRMWARE") == 0 && Timer() < deadline)
        Delay(0.02);
    SwitchOnSayingItsStartLine(gauge);
    // Nobody reads: the pipe fills within the first blocks, and the run goes on.
    while (!(gauge.Completed() && LogCount("STATE::APP_STATE_DONE - OK") == 1) && Timer() < deadline)
        Delay(0.05);
    ASSERT_TRUE(gauge.Completed()) << "the run stopped while its reader paused";
    EXPECT_EQ(gauge.Firmware(), PACKAGE_FirmwareImage(kBlocks * 1024, 300));
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    std::vector<QJsonObject> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("QStandardPaths", 0) == 0)
            continue;
        events.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        ASSERT_FALSE(events.back().isEmpty()) << "not one whole JSON object: " << line;
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"].toString(), "summary");
    EXPECT_TRUE(events.back()["passed"].toBool());
    int highest = -1, progressEvents = 0;
    for (const QJsonObject& event : events)
        if (event["event"].toString() == "progress" && event["item"].toInt() == 1) {
            highest = std::max(highest, event["value"].toInt());
            ++progressEvents;
        }
    EXPECT_EQ(highest, kBlocks);
    EXPECT_LT(progressEvents, kBlocks + 1) << "nothing was coalesced: the reader was never behind";
    EXPECT_EQ(LogCount("Runner::Output Behind: the reader is not keeping up; progress lines are coalesced, the run goes on"), 1);
}

// Several gauges in JSON: every runner's lines passed on whole, each tagged with its port, and
// each gauge's identifier (--gauge-id PORT=ID) in its own record.
TEST_F(Cli, SeveralGaugesInJsonLinesWholeAndTagged)
{
    std::vector<std::unique_ptr<GaugeSim>> gauges;
    for (int port : {5, 6})
        gauges.push_back(std::make_unique<GaugeSim>(port, TestDataHome()));
    Runner runner({"--ports", "5,6", "--json", "--gauge-id", "5=SN-five", "--gauge-id", "6=SN-six", "--operator", "op-7", "--lot",
                   "WO-1234", Package("Two.zip", FirmwareAndGain())});
    const int code = runner.Wait(90, {{[] { return LogCount("STATE::APP_STATE_FIRMWARE") == 2; },
                                       [&] {
                                           SwitchOnNow({gauges[0].get(), gauges[1].get()});
                                       }}});
    EXPECT_EQ(code, 0) << runner.Output();
    std::map<int, int> summaries;
    std::istringstream lines(runner.Output());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("QStandardPaths", 0) == 0)
            continue;
        const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        ASSERT_FALSE(event.isEmpty()) << "not one whole JSON object: " << line;
        EXPECT_TRUE(event["port"].toInt() == 5 || event["port"].toInt() == 6) << line;
        if (event["event"].toString() == "summary") {
            ++summaries[event["port"].toInt()];
            EXPECT_TRUE(event["passed"].toBool()) << line;
            EXPECT_EQ(event["operator"].toString(), "op-7") << line;
            EXPECT_EQ(event["lot"].toString(), "WO-1234") << line;
        }
    }
    EXPECT_EQ(summaries, (std::map<int, int> {{5, 1}, {6, 1}}));
    // Who ran them and for which lot: in each record, and what the records select by.
    for (const std::vector<std::string>& filter : std::vector<std::vector<std::string>> {
             {"--operator", "op-7"}, {"--lot", "WO-1234"}, {"--operator", "op-7", "--lot", "WO-1234"}}) {
        std::vector<std::string> arguments = {"records", "--json"};
        arguments.insert(arguments.end(), filter.begin(), filter.end());
        Runner chosen(arguments);
        ASSERT_EQ(chosen.Wait(30), 0) << chosen.Output();
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(chosen.Output())).object();
        ASSERT_EQ(answer["runs"].toArray().size(), 2) << chosen.Output();
        for (const QJsonValue& run : answer["runs"].toArray()) {
            EXPECT_EQ(run.toObject()["operator"].toString(), "op-7");
            EXPECT_EQ(run.toObject()["lot"].toString(), "WO-1234");
        }
    }
    for (const std::vector<std::string>& filter :
         std::vector<std::vector<std::string>> {{"--operator", "op-8"}, {"--lot", "WO-1234", "--operator", "someone"}}) {
        std::vector<std::string> arguments = {"records", "--json"};
        arguments.insert(arguments.end(), filter.begin(), filter.end());
        Runner chosen(arguments);
        ASSERT_EQ(chosen.Wait(30), 0) << chosen.Output();
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(chosen.Output())).object()["runs"].toArray().size(), 0)
            << chosen.Output();
    }
    Runner records({"records", "--json"});
    ASSERT_EQ(records.Wait(30), 0);
    const QJsonArray runs = QJsonDocument::fromJson(QByteArray::fromStdString(records.Output())).object()["runs"].toArray();
    std::map<int, std::string> ids;
    for (const QJsonValue& run : runs)
        if (run.toObject()["package"].toString() == "Two.zip")
            ids[run.toObject()["port"].toInt()] = run.toObject()["gaugeId"].toString().toStdString();
    EXPECT_EQ(ids, (std::map<int, std::string> {{5, "SN-five"}, {6, "SN-six"}}));
    Runner bad({"--ports", "5,6", "--gauge-id", "7=SN", Package("Two.zip", FirmwareAndGain())});
    EXPECT_EQ(bad.Wait(30), 2);
    Runner badGaugeId({"--port", "5", "--gauge-id", "a\x1b]0;owned\x07", Package("Two.zip", FirmwareAndGain())});
    EXPECT_EQ(badGaugeId.Wait(30), 2);
    EXPECT_EQ(badGaugeId.Output().find('\x1b'), std::string::npos) << badGaugeId.Output();
    Runner badOperator({"--port", "5", "--operator", "a\x1b[2Jb", Package("Two.zip", FirmwareAndGain())});
    EXPECT_EQ(badOperator.Wait(30), 2);
    EXPECT_EQ(badOperator.Output().find('\x1b'), std::string::npos) << badOperator.Output();
}
