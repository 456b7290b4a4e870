#include "app/startup.h"
#include "platform/line.h"
#include "platform/utility.h"
#include "process/applog.h"
#include "tests/support/smalldisk.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AppLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Under TARVIK_TEST_LOCALE the whole process runs in that locale, as a user's would.
        if (const char* locale = std::getenv("TARVIK_TEST_LOCALE")) {
            ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "locale " << locale << " is not installed";
        }
        for (const auto& entry : fs::directory_iterator(TestDataFolder()))
            if (entry.path().filename().string().rfind("logfile", 0) == 0)
                fs::remove(entry.path());
    }
    std::string LogPath() const { return TestDataFolder() + "/logfile.txt"; }
};

std::vector<std::string> RotatedLogs()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(TestDataFolder()))
        if (Shaped(entry.path().filename().string(), "logfile_######_######.txt"))
            names.push_back(entry.path().string());
    return names;
}

}  // namespace

TEST_F(AppLog, EntryIsStampedInTheCLocaleAndEndsInCrLf)
{
    LogPrintf("Value=%ld %s %5.2f%%", 42L, "text", 3.5);
    std::string log = ReadWholeFile(LogPath());
    // The message's own numbers follow LC_NUMERIC, which the programs set to C at start-up; this
    // process may run wholly in another locale.
    EXPECT_TRUE(Shaped(log, "> ##/##/## ##:##:## : Value=42 text  3*50%\r\n")) << log;
}

TEST_F(AppLog, EntriesAreAppendedAndTheFileIsCreatedWhenMissing)
{
    ASSERT_FALSE(fs::exists(LogPath()));
    LogPrintf("first");
    LogPrintf("second %d", 2);
    EXPECT_EQ(LogMessages(), (std::vector<std::string> {"first", "second 2"}));
}

TEST_F(AppLog, LongMessagesAreNotCut)
{
    std::string message(10000, 'x');
    LogPrintf("%s", message.c_str());
    EXPECT_EQ(LogMessages().at(0), message);
}

TEST_F(AppLog, RotatesOnlyAboveOneMebibyte)
{
    struct Case {
        std::size_t size;
        bool rotated;
    };
    for (Case c : {Case {1048576, false}, Case {1048577, true}}) {
        SetUp();
        WriteWholeFile(LogPath(), std::string(c.size, 'a'));
        APPLOG_CheckFileSize();
        LogPrintf("App Start.");
        std::vector<std::string> rotated = RotatedLogs();
        ASSERT_EQ(rotated.size(), c.rotated ? 1u : 0u) << c.size;
        if (c.rotated) {
            EXPECT_EQ(fs::file_size(rotated[0]), c.size);
            EXPECT_EQ(LogMessages(), std::vector<std::string> {"App Start."});
        } else {
            EXPECT_GT(fs::file_size(LogPath()), c.size);
        }
    }
}

TEST_F(AppLog, NoLogMeansNoRotation)
{
    APPLOG_CheckFileSize();
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_TRUE(RotatedLogs().empty());
}

TEST_F(AppLog, RotationNeverReplacesAnEarlierRotatedLog)
{
    WriteWholeFile(LogPath(), std::string(1048577, 'b'));
    // Occupy every name the rotation could take within the next few seconds.
    std::time_t now = std::time(nullptr);
    for (int s = -1; s < 5; ++s) {
        std::time_t t = now + s;
        char name[64];
        std::strftime(name, sizeof name, "/logfile_%d%m%y_%H%M%S.txt", std::localtime(&t));
        WriteWholeFile(TestDataFolder() + name, "earlier");
    }
    APPLOG_CheckFileSize();
    EXPECT_EQ(fs::file_size(LogPath()), 1048577u);
    for (const std::string& name : RotatedLogs())
        EXPECT_EQ(ReadWholeFile(name), "earlier");
}

// The disk fills in the middle of an entry: what was written of it is cut back off, the next
// entry does not run on into a fragment, and the loss is said once on stderr.
TEST_F(AppLog, EntryCutShortByAFullDiskLeavesNoFragment)
{
    SmallDisk disk(TestDataFolder(), 64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small filesystem needs root";
    const std::string before = std::string(4086, 'L');  // ten bytes short of a whole page
    WriteWholeFile(LogPath(), before);
    ASSERT_TRUE(disk.Fill("filler"));
    testing::internal::CaptureStderr();
    LogPrintf("an entry far longer than the ten bytes left");
    LogPrintf("and another one");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadWholeFile(LogPath()), before);
    std::size_t first = said.find("cannot be written");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("cannot be written", first + 1), std::string::npos) << said;
}

namespace {

double gdTestClock = 0;
double TestClock()
{
    return gdTestClock;
}

}  // namespace

TEST_F(AppLog, RepeatedMessagesAreCountedNotWritten)
{
    gdTestClock = Timer() + 2 * kLogRepeatWindowSeconds;
    LineOps line = DefaultLineOps();
    line.now = TestClock;
    SetLineOps(&line);
    LogPrintf("start");  // a new window
    for (int i = 0; i < 100; ++i) {
        LogPrintf("SERIALCMDS_CheckForRxData::Preamble Data Error");
        if (i % 10 == 0)
            LogPrintf("SERIALCMDS_CheckForRxData::CRC Error");
    }
    gdTestClock += kLogRepeatWindowSeconds;
    LogPrintf("end");
    SetLineOps(nullptr);

    std::vector<std::string> expected = {"start"};
    for (int i = 0; i < 100; ++i) {
        if (i < kLogRepeatsWritten)
            expected.push_back("SERIALCMDS_CheckForRxData::Preamble Data Error");
        if (i % 10 == 0)
            expected.push_back("SERIALCMDS_CheckForRxData::CRC Error");  // ten times: all written
    }
    expected.push_back("SERIALCMDS_CheckForRxData::Preamble Data Error ... repeated " + std::to_string(100 - kLogRepeatsWritten) +
                       " times");
    expected.push_back("end");
    EXPECT_EQ(LogMessages(), expected);
}

// Well-formed UTF-8, as the records keep text: what is not would be stored as U+FFFD.
TEST(Utility, IsUtf8TellsWellFormedText)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"SN-0042", true},
        {"\xc3\xa9", true},           // é
        {"\xe4\xb8\xad", true},       // 中
        {"\xf0\x9f\x98\x80", true},   // an emoji, four bytes
        {"\xff", false},              // never a lead byte
        {"\x80", false},              // a continuation alone
        {"\xc3", false},              // cut short
        {"\xe4\xb8", false},          // cut short
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"a\xc3\x28", false},         // a lead without its continuation
    };
    for (const auto& [text, well] : cases)
        EXPECT_EQ(IsUtf8(text), well) << PrintableText(text);
}

// Outside text shown on a terminal or kept in the log: nothing a terminal acts on or that turns
// the text around it passes raw, and well-formed text that holds none passes as it is.
TEST(Utility, PrintableTextLeavesNothingForATerminalToActOn)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SN-0042", "SN-0042"},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe4\xb8\xad \xf0\x9f\x98\x80", "Gr\xc3\xbc\xc3\x9f" "e \xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},                 // the window's title
        {"a\tb\r\n", "a\\x09b\\x0D\\x0A"},
        {"\x7f", "\\x7F"},
        {"\xc2\x9b" "2J", "\\u{009B}2J"},                      // U+009B, CSI where C1 is honoured
        {"\x9b" "2J", "\\x9B2J"},                               // a raw 0x9B byte
        {"v3.02\xe2\x80\xae" "exe.zip", "v3.02\\u{202E}exe.zip"},  // RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u{2066}x\\u{2069}"},  // isolates
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u{200E}\\u{200F}\\u{061C}"},
        {"\xc0\xaf", "\\xC0\\xAF"},                            // overlong '/'
        {"\xe4\xb8", "\\xE4\\xB8"},                            // cut short
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                  // a surrogate
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(PrintableText(text), shown) << shown;
        EXPECT_EQ(IsPrintableUtf8(text), text == shown) << shown;
    }
}
