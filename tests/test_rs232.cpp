#include "platform/events.h"
#include "platform/lowlatency.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "sim/pseudoterminal.h"
#include "tests/support/gaugeline.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <linux/serial.h>
#include <vector>

#include <chrono>
#include <string>
#include <thread>

#include <filesystem>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kPort = 7;

class Rs232 : public ::testing::TestWithParam<long> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenComConfig(kPort, "", GetParam(), 0, 8, 1, 1024, 512), 0) << GetRS232ErrorString(ReturnRS232Err());
    }
    void TearDown() override { CloseCom(kPort); }

    PseudoTerminal gauge {kPort, TestDataHome()};
};

}  // namespace

TEST_P(Rs232, BytesFromTheGaugeAreSeenAndRead)
{
    ASSERT_TRUE(gauge.Write(std::string("hello gauge")));
    ASSERT_EQ(WaitForInput(kPort, 11), 11);
    char buffer[16] = {};
    EXPECT_EQ(ComRd(kPort, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(GetInQLen(kPort), 6);
    EXPECT_EQ(ComRd(kPort, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), " gauge");
    EXPECT_EQ(GetInQLen(kPort), 0);
}

TEST_P(Rs232, WrittenBytesDrainAndReachTheGauge)
{
    std::string frame(1043, '\x5A');
    EXPECT_EQ(ComWrt(kPort, frame.data(), static_cast<int>(frame.size())), 1043);
    double deadline = Timer() + 2.0;
    int pending;
    while ((pending = GetOutQLen(kPort)) > 0 && Timer() < deadline) {
    }
    EXPECT_EQ(pending, 0);
    std::vector<uint8_t> received = gauge.ReadExactly(frame.size(), 2.0);
    EXPECT_EQ(std::string(received.begin(), received.end()), frame);
}

TEST_P(Rs232, FlushDiscardsWhatWaits)
{
    ASSERT_TRUE(gauge.Write(std::string(300, 'n')));
    ASSERT_EQ(WaitForInput(kPort, 300), 300);
    EXPECT_EQ(FlushInQ(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    ASSERT_TRUE(gauge.Write(std::string("ok")));
    EXPECT_EQ(WaitForInput(kPort, 2), 2);
}

TEST_P(Rs232, AVanishedGaugeFailsTheNextOperation)
{
    gauge.CloseMaster();
    Delay(0.05);
    EXPECT_EQ(GetInQLen(kPort), RS_IO_ERROR);
    EXPECT_EQ(GetInQLen(kPort), RS_IO_ERROR);  // and stays failed
    EXPECT_LT(FlushInQ(kPort), 0);
}

INSTANTIATE_TEST_SUITE_P(BaudRates, Rs232, ::testing::Values(115200L, 460800L));

// A wait ends when something happens, or at its time when nothing does, and a time already passed
// only dispatches: this is about what ends it, not about speed, and no time of the machine's clock
// is asserted.
TEST_P(Rs232, WaitForEventsEndsOnBytesOrAtItsTime)
{
    // Nothing arriving: a handful of wake-ups (what opening the port left pending), not a spin.
    double start = Timer();
    int passes = 0;
    while (Timer() < start + 0.2) {
        WaitForEvents(start + 0.2);
        ++passes;
    }
    EXPECT_LT(passes, 20);

    // A time already passed only dispatches: with nothing to come, the call returns all the same.
    WaitForEvents(Timer() - 1.0);

    std::thread gaugeSpeaks([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gauge.Write(std::string("x"));
    });
    start = Timer();
    while (GetInQLen(kPort) == 0 && Timer() - start < 10.0)
        WaitForEvents(kWaitForever);
    gaugeSpeaks.join();
    EXPECT_EQ(GetInQLen(kPort), 1);  // the byte ended the wait, which has no time-out of its own
}

TEST(Rs232Open, MissingDeviceGivesANegativeCodeAndText)
{
    int result = OpenComConfig(42, "", 115200, 0, 8, 1, 1024, 512);
    EXPECT_EQ(result, RS_DEVICE_NOT_FOUND);
    EXPECT_EQ(ReturnRS232Err(), RS_DEVICE_NOT_FOUND);
    EXPECT_NE(std::string(GetRS232ErrorString(result)).find("not found"), std::string::npos);
    EXPECT_EQ(GetInQLen(42), RS_PORT_NOT_OPEN);
    EXPECT_EQ(CloseCom(42), RS_PORT_NOT_OPEN);
}

TEST(Rs232Open, InvalidNumbersAndSettingsAreRefused)
{
    EXPECT_EQ(OpenComConfig(0, "", 115200, 0, 8, 1, 1024, 512), RS_INVALID_PORT_NUMBER);
    EXPECT_EQ(OpenComConfig(-3, "", 115200, 0, 8, 1, 1024, 512), RS_INVALID_PORT_NUMBER);
    PseudoTerminal gauge(9, TestDataHome());
    EXPECT_EQ(OpenComConfig(9, "", 115200, 7, 8, 1, 1024, 512), RS_INVALID_SETTINGS);
    EXPECT_EQ(GetInQLen(9), RS_PORT_NOT_OPEN);
}

TEST(Rs232Open, WithoutALinkPortNIsTtyUsbNMinusOne)
{
    EXPECT_EQ(RS232_DevicePath(3), "/dev/ttyUSB2");
    PseudoTerminal gauge(3, TestDataHome());
    EXPECT_EQ(RS232_DevicePath(3), gauge.SlavePath());
}

namespace {

// Runs what in a child process (as another user when asked and possible) and returns its text.
std::string InChild(bool asAnotherUser, std::string (*what)())
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        if (asAnotherUser && ::geteuid() == 0) {
            ::setgroups(0, nullptr);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(3);
        }
        std::string text = what();
        ssize_t written = ::write(ends[1], text.data(), text.size());
        std::_Exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

std::string OpenPort18()
{
    int result = OpenComConfig(18, "", 115200, 0, 8, 1, 1024, 512);
    return std::to_string(result) + " " + GetRS232ErrorString(ReturnRS232Err());
}

// Port 18 is another name for port 8's device.
void LinkPort18To(const std::string& device)
{
    std::string link = TestDataFolder() + "/ports/COM18";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device, link);
    // The other user must be able to follow the link.
    for (const std::string& folder : {TestDataHome(), TestDataFolder(), TestDataFolder() + "/ports"})
        ::chmod(folder.c_str(), 0755);
}

}  // namespace

TEST(Rs232Open, APortThatIsInUseNamesItsHolder)
{
    PseudoTerminal gauge(8, TestDataHome());
    LinkPort18To(gauge.SlavePath());
    ASSERT_EQ(OpenComConfig(8, "", 115200, 0, 8, 1, 1024, 512), 0);
    std::string text = InChild(false, OpenPort18);
    EXPECT_EQ(text.rfind(std::to_string(RS_PORT_BUSY) + " Port " + gauge.SlavePath() + " is in use by ", 0), 0u) << text;
    EXPECT_NE(text.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos) << text;
    CloseCom(8);
}

TEST(Rs232Open, APortTheUserMayNotOpenSaysWhichGroupToJoin)
{
    // As root, another user meets the pseudo-terminal's rights, its group set for each case;
    // otherwise a device nobody may open, in the user's own group.
    PseudoTerminal gauge(8, TestDataHome());
    std::vector<std::string> groups = {"root", "dialout"};
    std::string device = gauge.SlavePath();
    if (::geteuid() != 0) {
        device = TestDataHome() + "/locked-device";
        WriteWholeFile(device, "");
        ::chmod(device.c_str(), 0);
        groups = {""};
    }
    LinkPort18To(device);
    for (const std::string& name : groups) {
        if (const group* wanted = name.empty() ? nullptr : ::getgrnam(name.c_str())) {
            ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(-1), wanted->gr_gid), 0);
        }
        struct stat status {};
        ASSERT_EQ(::stat(device.c_str(), &status), 0);
        const group* owner = ::getgrgid(status.st_gid);
        ASSERT_NE(owner, nullptr);
        std::string text = InChild(true, OpenPort18);
        EXPECT_EQ(text.rfind(std::to_string(RS_PERMISSION_DENIED) + " Permission denied for " + device, 0), 0u) << text;
        if (std::string(owner->gr_name) == "root") {
            // Nobody is told to join root.
            EXPECT_EQ(text.find("adduser"), std::string::npos) << text;
            EXPECT_NE(text.find("udev rule"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(std::string("the group '") + owner->gr_name + "'"), std::string::npos) << text;
            EXPECT_NE(text.find("sudo adduser"), std::string::npos) << text;
        }
    }
}

TEST(Rs232Open, ABusyPortSaysHowToFreeIt)
{
    struct Case {
        const char* holders;
        const char* says;
    };
    for (const Case& c :
         {Case {"minicom (pid 5)", "close it there first"}, Case {"ModemManager (pid 812)", "sudo systemctl stop ModemManager"},
          Case {"brltty (pid 77)", "sudo apt remove brltty"}, Case {"", "in use by another program"}}) {
        const std::string text = RS232_BusyText("/dev/ttyUSB0", c.holders);
        EXPECT_EQ(text.rfind("Port /dev/ttyUSB0 is in use by ", 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

namespace {

// A USB-serial driver's flags, as the tool's ioctls would find them.
struct FakeDriver {
    bool refuses = false;
    int flags = 0x0040;  // some other flag of the driver's, which must survive
    std::vector<int> written;
};
FakeDriver gDriver;

const SerialFlagOps kFakeDriver = {
    [](int, int* flags, std::string* why) {
        if (gDriver.refuses) {
            *why = "Inappropriate ioctl for device";
            return -1;
        }
        *flags = gDriver.flags;
        return 0;
    },
    [](int, int flags, std::string*) {
        gDriver.flags = flags;
        gDriver.written.push_back(flags);
        return 0;
    },
};

int CountLogged(const std::string& message)
{
    const std::vector<std::string> log = LogMessages();
    return static_cast<int>(std::count(log.begin(), log.end(), message));
}

}  // namespace

// Every open asks the driver for low latency and every close gives the flags back; a driver that
// refuses is no failure, and its refusal is logged once for the port.
TEST(Rs232Open, LowLatencyIsAskedForAndGivenBack)
{
    PseudoTerminal gauge(7, TestDataHome());
    LOWLATENCY_SetOps(&kFakeDriver);
    gDriver = FakeDriver {};
    ASSERT_EQ(OpenComConfig(7, "", 115200, 0, 8, 1, 1024, 512), 0);
    EXPECT_EQ(gDriver.flags, 0x0040 | ASYNC_LOW_LATENCY);
    ASSERT_EQ(CloseCom(7), 0);
    EXPECT_EQ(gDriver.written, (std::vector<int> {0x0040 | ASYNC_LOW_LATENCY, 0x0040}));
    // Already low: left as it is, then and on close.
    gDriver.written.clear();
    ASSERT_EQ(OpenComConfig(7, "", 9600, 0, 8, 1, 1024, 512), 0);
    ASSERT_EQ(CloseCom(7), 0);
    gDriver.flags = ASYNC_LOW_LATENCY;
    ASSERT_EQ(OpenComConfig(7, "", 9600, 0, 8, 1, 1024, 512), 0);
    ASSERT_EQ(CloseCom(7), 0);
    EXPECT_EQ(gDriver.written, (std::vector<int> {0x0040 | ASYNC_LOW_LATENCY, 0x0040}));

    RemoveLog();
    gDriver = FakeDriver {};
    gDriver.refuses = true;
    for (int open = 0; open < 3; ++open) {
        EXPECT_EQ(OpenComConfig(7, "", 115200, 0, 8, 1, 1024, 512), 0);
        EXPECT_EQ(CloseCom(7), 0);
    }
    EXPECT_EQ(CountLogged("OpenComConfig::COM7 Low Latency Not Set (Inappropriate ioctl for device)"), 1);
    EXPECT_TRUE(gDriver.written.empty());
    LOWLATENCY_SetOps(nullptr);

    // A pseudo-terminal itself refuses the real ioctl: the port opens all the same.
    RemoveLog();
    EXPECT_EQ(OpenComConfig(7, "", 115200, 0, 8, 1, 1024, 512), 0);
    EXPECT_EQ(CloseCom(7), 0);
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& line) { return line.rfind("OpenComConfig::COM7 Low Latency Not Set (", 0) == 0; }),
        1);
}
