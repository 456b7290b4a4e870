// Loading update packages into the update list: the package format, payload checks, and the
// archive as outside input.
#include "app/startup.h"
#include "package/gain.h"
#include "package/packagebuilder.h"
#include "package/probecfgfile.h"
#include "package/results.h"
#include "package/updatelist.h"
#include "panel/MainPanelUI.h"
#include "panel/panelwindow.h"
#include "platform/helpers.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "process/applog.h"
#include "process/causecode.h"
#include "sim/gaugesim.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds update archives on disk, hands them to the update-list loader and checks what comes out:
// the result code, the items, the status box text and the log lines. Records go through the
// PACKAGE_ builders into a .dat inside a .zip, and the loaded items are read back as Shown values,
// which can be compared and printed whole. The item list, status box, log and gain table outlive a
// single load, so the table-driven tests call SetUp again for a case wherever they compare text or
// log exactly. Other tests damage the archive, its header or its entry names, or hold the folder's
// lock.
struct Shown {
    int type;
    std::string version;
    std::string name;
};

// Fixture for the loading tests. The panel is loaded once for the suite, because the loader
// reports to its status box; the text, the log and the archive folder are prepared anew by each
// SetUp.
class UpdateList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_GT(LoadMainPanel(), 0); }
    void SetUp() override
    {
        // Status text is compared whole in the tests, so anything left by an earlier load would
        // fail the next comparison.
        ResetTextBox(ghPanel, PANEL_STATUS_TEXT, "");
        APPLOG_WriteRepeats();  // a fresh window: no line held back as a repeat of an earlier case's
        // LogMessages is compared as a complete list, so the log has to start out empty.
        RemoveLog();
        fs::create_directories(Outside());
    }
    static std::string Outside() { return TestDataHome() + "/packages"; }
    // Reads the list back through its 1-based positions. It also checks that each item carries its
    // own position as its number and has not been started, so calling it is a check in itself,
    // even when the returned vector is ignored.
    static std::vector<Shown> Items()
    {
        std::vector<Shown> items;
        for (int position = 1; position <= UPDATELIST_GetNumItems(); ++position) {
            UpdateItem item {};
            UPDATELIST_GetItem(&item, position);
            EXPECT_EQ(item.iItemNumber, position);
            EXPECT_EQ(item.eStatus, UPDATE_STATUS_NOT_STARTED);
            // The name field may be full, with no terminating NUL, as with the 32-character probe
            // name; strnlen stops the read at the field's end. The version is read as an ordinary
            // C string.
            items.push_back({item.eItemType, item.acVersion, std::string(item.acName, strnlen(item.acName, kNameFieldChars))});
        }
        return items;
    }
    // Writes the records as a package outside the data folder and returns the loader's result. A
    // failed write is only an EXPECT, so the load still runs; callers that need success assert on
    // the result.
    int Load(const std::string& name, const std::vector<PackageRecord>& records)
    {
        std::string path = Outside() + "/" + name;
        EXPECT_EQ(PACKAGE_WriteZip(path, records), 0);
        return UPDATELIST_LoadUpdateFile(path.c_str());
    }
    static std::string Dat(const std::string& records) { return records; }
};

// EXPECT_EQ on vectors of Shown needs this operator, and the one below lets a failure print the
// values. Both stay in Shown's namespace so that argument-dependent lookup finds them from inside
// gtest.
bool operator==(const Shown& a, const Shown& b)
{
    return a.type == b.type && a.version == b.version && a.name == b.name;
}
std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << "{" << s.type << " '" << s.version << "' '" << s.name << "'}";
}

// Firmware payload as Intel HEX text, placed at the given start address. The cases rely on 0x5000
// being accepted and 0x6000 being refused.
std::string Hex(std::size_t size, uint32_t start, int32_t model = 300)
{
    return PACKAGE_HexFromImage(PACKAGE_FirmwareImage(size, model), start);
}
// One gain record per type given, after a 12-byte table header. Records take 29 bytes, so
// Gain({1}) is 41 bytes and Gain({1, 2}) is 70; the offsets in the expected log lines depend on
// this.
std::string Gain(std::vector<int32_t> types)
{
    std::vector<ProbeGainSettings> records;
    for (int32_t t : types)
        records.push_back(PACKAGE_GainRecord(t, "G"));
    return PACKAGE_GainStream(records);
}
// The same record repeated count times, as only the size of the table matters to the cases.
std::string VPath(int count)
{
    return PACKAGE_VPathStream(std::vector<ProbeVPathSettings>(static_cast<std::size_t>(count), PACKAGE_VPathRecord(4, "V")));
}
// The probe configuration image as a string of raw bytes, so a case can overwrite a byte or cut it
// short before it is packed.
std::string Pcf(const std::string& name)
{
    std::vector<uint8_t> image = PACKAGE_ProbeConfigImage(name, 1);
    return std::string(image.begin(), image.end());
}
std::string Language(std::size_t size)
{
    return PACKAGE_LanguageFile(3, "ENG", "V1", size);
}

}  // namespace

TEST_F(UpdateList, RecordsBecomeItemsInOrder)
{
    // Fills the name to 32 characters, which leaves no room for a terminator.
    std::string pcf32 = Pcf(std::string(32, 'N'));
    std::string badPcfSize = Pcf("X");
    // Changing the first byte is enough to have the image refused with a data error, while its
    // length stays right.
    badPcfSize[0] = 1;
    struct Case {
        const char* what;
        // A record's last member overrides the payload length written in its header. Empty braces
        // leave the payload's real size, while 0, 500 or 100000 there make a header that disagrees
        // with the payload.
        std::vector<PackageRecord> records;
        int result;
        std::vector<Shown> items;
        // Only the text before the closing package line, which the loop adds for a good load.
        std::string status;
        // Only the lines after the unsigned-package line, which the loop puts first.
        std::vector<std::string> log;
    };
    // A refused payload leaves its item out and loading goes on with result 0, but a bad payload
    // length ends it with result 1 and keeps the items already read. The offset 81 in those log
    // lines is where the failing record starts: 16 bytes of file header, 24 of record header and a
    // 41-byte gain table come before it. The last case sits on the size limits: 97 gain records
    // pass and 98 do not, 15 V-path records pass and 16 do not.
    const Case cases[] = {
        {"no records", {}, 0, {}, "", {}},
        {"every kind",
         {{1, "v3.02", Hex(4096, 0x5000), {}},
          {2, "G1", Gain({1}), {}},
          {3, "V1", VPath(1), {}},
          {4, "P1", Pcf("PROBE-A"), {}},
          {5, "L1", Language(500), {}},
          {6, "D1", {}, {}}},
         0,
         {{1, "v3.02", ""}, {2, "G1", ""}, {3, "V1", ""}, {4, "P1", "PROBE-A"}, {5, "L1", "V1"}, {6, "D1", ""}},
         "",
         {}},
        {"rejected firmware takes no number",
         {{3, "V1", VPath(1), {}}, {1, "F", Hex(256, 0x6000), {}}, {2, "G1", Gain({2}), {}}, {6, "D", {}, {}}},
         0,
         {{3, "V1", ""}, {2, "G1", ""}, {6, "D", ""}},
         "FIRMWARE : Address Error\n",
         {"LoadUpdateFile Start Address Error=0x6000"}},
        {"firmware larger than the bootloader takes",
         {{1, "F", PACKAGE_HexFromImage(std::vector<uint8_t>(524288 + 1, 0x5A), 0x5000), {}}, {6, "D", {}, {}}},
         0,
         {{6, "D", ""}},
         "FIRMWARE : HEX File Error\nThe firmware is larger than the bootloader takes (512 KiB, 524288 bytes)\n",
         {"LoadUpdateFile ReadIntelHexFile Error"}},
        {"firmware without data bytes",
         {{1, "F", ":020000040000FA\r\n:00000001FF\r\n", {}}, {6, "D", {}, {}}},
         0,
         {{6, "D", ""}},
         "FIRMWARE : HEX File Error\n",
         {"LoadUpdateFile ReadIntelHexFile Error"}},
        {"unknown type with no payload is skipped", {{7, "x", {}, 0}, {2, "G", Gain({1}), {}}}, 0, {{2, "G", ""}}, "", {}},
        {"delete-all-probes has no payload whatever its length says",
         {{6, "D", {}, 500}, {2, "G", Gain({1}), {}}},
         0,
         {{6, "D", ""}, {2, "G", ""}},
         "",
         {}},
        {"zero payload length ends loading",
         {{2, "G", Gain({1}), {}}, {3, "V", {}, 0}, {2, "H", Gain({1}), {}}},
         1,
         {{2, "G", ""}},
         "",
         {"LoadUpdateFile::Payload Length Error=0 at 81"}},
        {"payload longer than the file",
         {{2, "G", Gain({1}), {}}, {3, "V", VPath(1), 100000}},
         1,
         {{2, "G", ""}},
         "",
         {"LoadUpdateFile::Payload Length Error=100000 at 81"}},
        {"file ends inside a record header", {{2, "G", Gain({1}), {}}, {0, "", "", {}}}, 0, {{2, "G", ""}}, "", {}},
        {"version of 16 characters", {{6, "0123456789ABCDEFGH", {}, {}}}, 0, {{6, "0123456789ABCDEF", ""}}, "", {}},
        {"probe name of 32 characters", {{4, "P", pcf32, {}}}, 0, {{4, "P", std::string(32, 'N')}}, "", {}},
        {"rejections leave items out and loading goes on",
         {{1, "F", "not hex", {}},
          {2, "G", Gain({1}).substr(0, 20), {}},
          {3, "V", Gain({1}), {}},
          {4, "P", badPcfSize, {}},
          {4, "Q", Pcf("X").substr(0, 1000), {}},
          {5, "L", "ORV_TEXT_FILE 1 A B", {}},
          {5, "M", Language(65536), {}},
          {6, "D", {}, {}}},
         0,
         {{6, "D", ""}},
         "FIRMWARE : HEX File Error\nPROBE-G : Data Error\nPROBE-V : Data Error\nPCF : Data Error\nPCF : Data "
         "Error\nLanguage File : Data Error\nLanguage File : Data Error\n",
         {"LoadUpdateFile ReadIntelHexFile Error", "GAINUPDATE_LoadSettings:: Load Error", "LoadUpdateFile GainLoad Error",
          "VPATHUPDATE_LoadSettings:: Load Error", "LoadUpdateFile VPathLoad Error", "LoadUpdateFile PCF Load Error",
          "LoadUpdateFile PCF Load Error", "LoadUpdateFile Language File Load Error", "LoadUpdateFile Language File Load Error"}},
        {"tables too large for one frame are rejected",
         {{2, "G", Gain(std::vector<int32_t>(98, 1)), {}},
          {3, "V", VPath(16), {}},
          {2, "G97", Gain(std::vector<int32_t>(97, 1)), {}},
          {3, "V15", VPath(15), {}}},
         0,
         {{2, "G97", ""}, {3, "V15", ""}},
         "PROBE-G : Data Error\nPROBE-V : Data Error\n",
         {"GAINUPDATE_LoadSettings:: Load Error", "LoadUpdateFile GainLoad Error", "VPATHUPDATE_LoadSettings:: Load Error",
          "LoadUpdateFile VPathLoad Error"}},
    };
    for (const Case& c : cases) {
        // gtest runs SetUp once per test, not per row, so the row starts from an empty status box
        // and log only through this call.
        SetUp();
        // A copy, because the marker record may be popped below and the table is const.
        std::vector<PackageRecord> records = c.records;
        std::string name = "Case.zip";
        int result;
        // Type 0 in the last record is a marker for this loop, not a record to be written.
        if (!records.empty() && records.back().uiType == 0) {
            // A record header cut short: build the .dat by hand.
            records.pop_back();
            // Ten bytes are fewer than the 24 a record header takes, so the file ends inside it.
            // The loader treats that as the end of the list: result 0, with the item before it
            // kept.
            std::string dat = PACKAGE_BuildDat(records) + std::string(10, '\x02');
            // Zipped directly, because PACKAGE_WriteZip takes records and could not carry the
            // stray bytes. The entry must be Case.dat to match Case.zip.
            ASSERT_EQ(FILECOMPUTILS_ZipFiles((Outside() + "/" + name).c_str(), {{"Case.dat", dat}}), 0);
            result = UPDATELIST_LoadUpdateFile((Outside() + "/" + name).c_str());
        } else {
            result = Load(name, records);
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(Items(), c.items) << c.what;
        // A good load ends with the package's name and signature state.
        const std::string said = c.result == 0 ? "Package Case.zip unsigned: this station checks no signatures\n" : "";
        // Rejection messages come first and the package line last. A load that ends with result 1
        // adds no package line.
        EXPECT_EQ(StatusBoxText(), c.status + said) << c.what;
        // Every data file read is checked for a signature first; none is installed here.
        std::vector<std::string> log = {"LoadUpdateFile::Package Unsigned"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(LogMessages(), log) << c.what;
        // The data file must not stay behind in the data folder, whether the load succeeded or
        // failed.
        EXPECT_FALSE(fs::exists(TestDataFolder() + "/Case.dat")) << c.what;
    }
}

// Another program that holds the data folder's package lock for good costs the operator one
// bound, said while it is waited for: the start-up's clean-up and the load that follows share it,
// and the load ends with a cause of its own, not a package blamed. Let go, the next load loads.
TEST_F(UpdateList, AHeldDataFolderIsSaidAndCostsOneBound)
{
    GaugeSim clock(7, TestDataHome(), {}, GaugeSim::Cable::InProcess);  // its clock: the bound passes in no time
    const std::string package = Outside() + "/Held.zip";
    ASSERT_EQ(PACKAGE_WriteZip(package, {{UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(2, "G2")}), {}}}), 0);
    // O_CREAT, since the lock file need not exist yet.
    const int held = ::open((TestDataFolder() + "/package.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so a lock taken through this descriptor also
    // blocks another open of the same file within this process. That lets the test stand in for
    // another program.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const double start = Timer();
    UPDATELIST_RemoveLeftovers();  // the start-up's clean-up
    const double cleanedUp = Timer();
    // The clean-up spends the whole bound on the held lock. The figure is a lower limit on the
    // simulated clock, not on real time.
    EXPECT_GE(cleanedUp - start, 59.9);
    const int result = UPDATELIST_LoadUpdateFile(package.c_str());
    EXPECT_EQ(result, RESULT_FOLDER_BUSY);
    // The lock is still held here, so a load with a wait of its own would take about as long as
    // the clean-up did. Under one second shows that the bound was already used up.
    EXPECT_LT(Timer() - cleanedUp, 1.0) << "the load waited a bound of its own after the clean-up's";
    EXPECT_EQ(UPDATELIST_LoadResultCause(result, {}), Cause::DataFolderBusy);
    const std::string said = StatusBoxText();
    EXPECT_NE(said.find("Waiting for another program's use of the data folder"), std::string::npos) << said;
    EXPECT_NE(said.find("The data folder is in use by another program"), std::string::npos) << said;
    // A busy folder must not be reported as an unreadable archive, which would send the operator
    // after the wrong fault.
    EXPECT_EQ(said.find("Could not extract ZIP file!"), std::string::npos) << said;
    ::close(held);
    // Closing the descriptor released the lock. The same package now loads, so the spent bound
    // does not carry over to a folder that is free again.
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(package.c_str()), RESULT_OK);
}

TEST_F(UpdateList, HeaderRules)
{
    struct Case {
        const char* what;
        std::string dat;
        int result;
        std::string status;
        std::vector<std::string> log;
    };
    // A valid file with one delete record; the damaged variants below each differ from it in a
    // single byte.
    std::string good = PACKAGE_BuildDat({{6, "D", {}, {}}});
    std::string badSignature = good;
    // The signature 0xC4900005 is stored little-endian, so byte 0 is its low byte, 0x05.
    badSignature[0] = 0x06;
    std::string headerLength12 = good;
    // Byte 4 is the low byte of the header length, which goes from 16 to 12 while the file itself
    // keeps its size.
    headerLength12[4] = 12;
    // Version 5 is accepted and 6 is not. 0xFFFFFFFF would be -1 if read as signed and would slip
    // under an upper limit, so it has a row of its own. A full header with wrong contents gives 1;
    // fewer than its 16 bytes, as with 15 or none, gives 22.
    const Case cases[] = {
        {"format version 5", PACKAGE_BuildDat({{6, "D", {}, {}}}, 5), 0, "", {}},
        {"format version 6",
         PACKAGE_BuildDat({{6, "D", {}, {}}}, 6),
         1,
         "Error : Incompatible update file!",
         {"LoadUpdateFile::Header Error"}},
        {"format version 0xFFFFFFFF",
         PACKAGE_BuildDat({}, 0xFFFFFFFF),
         1,
         "Error : Incompatible update file!",
         {"LoadUpdateFile::Header Error"}},
        {"header length 12", headerLength12, 1, "Error : Incompatible update file!", {"LoadUpdateFile::Header Error"}},
        {"signature", badSignature, 1, "Error : Incompatible update file!", {"LoadUpdateFile::Header Error"}},
        {"15 bytes", good.substr(0, 15), 22, "Error : Unable to open update file!", {"LoadUpdateFile::Fread failed"}},
        {"empty file", "", 22, "Error : Unable to open update file!", {"LoadUpdateFile::Fread failed"}},
    };
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(FILECOMPUTILS_ZipFiles((Outside() + "/H.zip").c_str(), {{"H.dat", c.dat}}), 0);
        EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/H.zip").c_str()), c.result) << c.what;
        EXPECT_EQ(StatusBoxText(),
                  c.status + (c.result == 0 ? "Package H.zip unsigned: this station checks no signatures\n" : ""))
            << c.what;
        // The unsigned line is expected even for the empty file, because the signature is looked
        // for before the header is read.
        std::vector<std::string> log = {"LoadUpdateFile::Package Unsigned"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(LogMessages(), log) << c.what;
        // The accepted file holds one record; a refused header must leave no item at all.
        EXPECT_EQ(UPDATELIST_GetNumItems(), c.result == 0 ? 1 : 0) << c.what;
        EXPECT_FALSE(fs::exists(TestDataFolder() + "/H.dat")) << c.what;
    }
}

TEST_F(UpdateList, EachGainItemKeepsItsOwnPayloadButTheTableHoldsTheLast)
{
    std::string first = Gain({1, 2});
    std::string second = Gain({9});
    ASSERT_EQ(Load("Two.zip", {{2, "A", first, {}}, {2, "B", second, {}}}), 0);
    ASSERT_EQ(UPDATELIST_GetNumItems(), 2);
    UpdateItem item {};
    UPDATELIST_GetItem(&item, 1);
    // Payloads are binary and contain NULs, so they are compared by length and not as C strings.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.pcPayload), static_cast<std::size_t>(item.iPayloadSize)), first);
    UPDATELIST_GetItem(&item, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.pcPayload), static_cast<std::size_t>(item.iPayloadSize)), second);
    // Reading a gain payload replaces the shared gain table. The second table holds one record, so
    // the count is 1, not the first table's 2 or a sum of 3.
    EXPECT_EQ(GAIN_GetNumberItems(), 1);
}

TEST_F(UpdateList, PayloadsOfAnEarlierReadStayWhileMoreAreRead)
{
    const std::string first = Gain({1, 2});
    // UPDATELIST_ReadPackage adds to the list, unlike a load from a file, so the list has to be
    // emptied first for the counts to hold.
    UPDATELIST_ClearListAndFreeMem();
    ASSERT_EQ(UPDATELIST_ReadPackage(PACKAGE_BuildDat({{UPDATE_ITEM_GAIN, "A", first, {}}})), 0);
    // Many further reads make the list grow well past its first item. If growth moved or reused
    // payload memory, the first item's pointer would no longer lead to its own bytes.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(UPDATELIST_ReadPackage(PACKAGE_BuildDat({{UPDATE_ITEM_GAIN, "B", Gain({9}), {}}})), 0);
    // One item from the first read and 40 from the loop.
    ASSERT_EQ(UPDATELIST_GetNumItems(), 41);
    UpdateItem item {};
    UPDATELIST_GetItem(&item, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item.pcPayload), static_cast<std::size_t>(item.iPayloadSize)), first);
    UPDATELIST_ClearListAndFreeMem();
    EXPECT_EQ(UPDATELIST_GetNumItems(), 0);
}

TEST_F(UpdateList, NewLoadStartsAgainAtItemOne)
{
    ASSERT_EQ(Load("Big.zip", {{2, "A", Gain({1}), {}}, {3, "B", VPath(2), {}}, {6, "C", {}, {}}}), 0);
    ASSERT_EQ(UPDATELIST_GetNumItems(), 3);
    // A shorter package after a longer one: items 2 and 3 of the first would show up here if the
    // load did not clear the list.
    ASSERT_EQ(Load("Small.zip", {{5, "L", Language(100), {}}}), 0);
    EXPECT_EQ(Items(), (std::vector<Shown> {{5, "L", "V1"}}));
}

TEST_F(UpdateList, OverallResultAndReset)
{
    ASSERT_EQ(Load("R.zip", {{6, "A", {}, {}}, {6, "B", {}, {}}, {6, "C", {}, {}}}), 0);
    struct Case {
        std::vector<UpdateItemStatus> statuses;
        int result;
    };
    // The overall result is 0 only when the three items are all SENT. One failed or unstarted item
    // gives 1, and so does DONE, which does not count as sent.
    const Case cases[] = {
        {{UPDATE_STATUS_SENT, UPDATE_STATUS_SENT, UPDATE_STATUS_SENT}, 0},
        {{UPDATE_STATUS_SENT, UPDATE_STATUS_FAILED, UPDATE_STATUS_NOT_STARTED}, 1},
        {{UPDATE_STATUS_SENT, UPDATE_STATUS_SENT, UPDATE_STATUS_NOT_STARTED}, 1},
        {{UPDATE_STATUS_DONE, UPDATE_STATUS_SENT, UPDATE_STATUS_SENT}, 1},
    };
    for (const Case& c : cases) {
        for (int position = 1; position <= 3; ++position) {
            UpdateItem item {};
            // The item is a local copy, so the new status reaches the list only through
            // UPDATELIST_ReplaceItem.
            UPDATELIST_GetItem(&item, position);
            // List positions start at 1, vector indexes at 0.
            item.eStatus = c.statuses[static_cast<std::size_t>(position - 1)];
            UPDATELIST_ReplaceItem(&item, position);
        }
        EXPECT_EQ(UPDATELIST_GetOverallUpdateResult(), c.result);
    }
    // Items left from the last row are DONE or SENT, and Items expects them unstarted.
    UPDATELIST_ResetAllItemsStatus(UPDATE_STATUS_NOT_STARTED);
    Items();  // every item "Not Started"
    UPDATELIST_ClearListAndFreeMem();
    // An empty list has nothing unsent, so its result is 0.
    EXPECT_EQ(UPDATELIST_GetOverallUpdateResult(), 0);
}

TEST_F(UpdateList, ArchivesAreOutsideInput)
{
    const std::string dat = PACKAGE_BuildDat({{6, "D", {}, {}}});
    // The file that the climbing and absolute entries try to write, outside the data folder.
    const std::string victim = TestDataHome() + "/x.dat";
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        int result;
    };
    // A single regular entry whose name is not A.dat gives 24; the whole name counts, so sub/A.dat
    // does not match. An archive that cannot be taken at all gives 29: a link, no entry or more
    // than one, or an entry one byte over the unpacking limit. The link entry's contents are its
    // target, and the third member marks it as a link.
    const Case cases[] = {
        {"entry with a folder part", {{"sub/A.dat", dat}}, 24},
        {"entry climbing out", {{"../x.dat", dat}}, 24},
        {"absolute entry", {{victim, dat}}, 24},
        {"other name", {{"B.dat", dat}}, 24},
        {"symbolic link", {{"A.dat", victim, true}}, 29},
        {"two entries", {{"A.dat", dat}, {"B.dat", dat}}, 29},
        {"no entries", {}, 29},
        {"deflate bomb", {{"A.dat", std::string(kUnzipMaxEntryBytes + 1, '\0')}}, 29},
    };
    for (const Case& c : cases) {
        SetUp();
        // Removed before each row, so that a file found afterwards can only come from this row's
        // load. A missing file is no error here.
        fs::remove(victim);
        ASSERT_EQ(FILECOMPUTILS_ZipFiles((Outside() + "/A.zip").c_str(), c.entries), 0) << c.what;
        EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/A.zip").c_str()), c.result) << c.what;
        EXPECT_EQ(UPDATELIST_GetNumItems(), 0) << c.what;
        EXPECT_FALSE(fs::exists(victim)) << c.what;
        EXPECT_FALSE(fs::exists(TestDataFolder() + "/A.dat")) << c.what;
        EXPECT_FALSE(fs::exists(TestDataFolder() + "/sub")) << c.what;
        // With 24 the log is exactly these two lines. The unsigned line is absent because no data
        // file was opened for the signature check.
        if (c.result == 24) {
            EXPECT_EQ(LogMessages(),
                      (std::vector<std::string> {"FILECOMPUTILS_UnzipFile::the archive's file is not A.dat",
                                                 "LoadUpdateFile::Fopen DAT failed '" + TestDataFolder() + "/A.dat'"}));
        } else {
            // rfind with position 0 tests for a prefix; the reason that follows it differs from
            // row to row.
            EXPECT_EQ(StatusBoxText().rfind("Could not extract ZIP file!\nThe package cannot be read: ", 0), 0u)
                << c.what << ": " << StatusBoxText();
        }
        // Converted to std::string because comparing the char pointers would compare addresses.
        if (std::string(c.what) == "other name") {
            EXPECT_EQ(StatusBoxText(), "This package holds B.dat: rename the file to B.zip and load it again (its file must be "
                                       "named after it: A.dat)\n");
        }
    }
}

// A NAME.dat already in the data folder (left by a killed load, or planted) is never read as the
// package: an archive whose one file has another name gives 24, whatever lies there.
TEST_F(UpdateList, OnlyTheArchivesOwnFileIsRead)
{
    // A well-formed package under the very name the loader expects, so reading it by mistake would
    // succeed and give an item.
    WriteWholeFile(TestDataFolder() + "/A.dat", PACKAGE_BuildDat({{6, "STALE", {}, {}}}));
    ASSERT_EQ(FILECOMPUTILS_ZipFiles((Outside() + "/A.zip").c_str(), {{"B.dat", PACKAGE_BuildDat({{6, "D", {}, {}}})}}), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/A.zip").c_str()), 24);
    EXPECT_EQ(UPDATELIST_GetNumItems(), 0);
    // The planted file is gone too, even though the load failed.
    EXPECT_FALSE(fs::exists(TestDataFolder() + "/A.dat"));
}

// A package named comportnum.zip would hold comportnum.dat, the remembered port's file: it is
// refused, and the port file stays as it was.
TEST_F(UpdateList, APackageNamedAfterThePortFileLeavesItAlone)
{
    const std::string portFile = TestDataFolder() + "/comportnum.dat";
    // The length is given because the bytes contain NULs; without it the string would end after
    // the first byte.
    WriteWholeFile(portFile, std::string("\x07\x00\x00\x00", 4));
    const std::string package = Outside() + "/comportnum.zip";
    // The package is well formed and its entry matches its name, so the refusal below can only
    // come from the name itself.
    ASSERT_EQ(PACKAGE_WriteZip(package, {{6, "D", {}, {}}}), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(package.c_str()), 24);
    EXPECT_EQ(UPDATELIST_GetNumItems(), 0);
    EXPECT_EQ(ReadWholeFile(portFile), std::string("\x07\x00\x00\x00", 4));
    // Removed so that later tests do not find a remembered port.
    fs::remove(portFile);
}

// An archiver that writes NAME.DAT, or the name in another case (another system's habit), holds
// the package's file all the same.
TEST_F(UpdateList, TheDataFilesExtensionIsTakenInAnyCase)
{
    ASSERT_EQ(FILECOMPUTILS_ZipFiles((Outside() + "/E.zip").c_str(), {{"E.DAT", PACKAGE_BuildDat({{6, "D", {}, {}}})}}), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/E.zip").c_str()), 0);
    EXPECT_EQ(UPDATELIST_GetNumItems(), 1);
    ASSERT_EQ(FILECOMPUTILS_ZipFiles((Outside() + "/Fg.zip").c_str(), {{"fG.dat", PACKAGE_BuildDat({{6, "D", {}, {}}})}}), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/Fg.zip").c_str()), 0);  // the name too, in any case
    ASSERT_EQ(FILECOMPUTILS_ZipFiles((Outside() + "/G.zip").c_str(), {{"H.dat", PACKAGE_BuildDat({{6, "D", {}, {}}})}}), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/G.zip").c_str()), 24);  // another name is not
}

TEST_F(UpdateList, NotAZipIsRefused)
{
    // Starts with the signature of a ZIP local file header, so a check of the first four bytes
    // alone would let it through.
    WriteWholeFile(Outside() + "/N.zip", "PK\x03\x04 but not really an archive");
    EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/N.zip").c_str()), 29);
    EXPECT_EQ(StatusBoxText(), "Could not extract ZIP file!\nThe package cannot be read: not a readable ZIP archive\n");
    std::vector<std::string> log = LogMessages();
    // Asserted, because calling back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "LoadUpdateFile::Could not extract ZIP file");
    // A file that does not exist gives the same result as one that is no archive.
    EXPECT_EQ(UPDATELIST_LoadUpdateFile((Outside() + "/Missing.zip").c_str()), 29);
}

// Loads archives made by the system's zip program rather than by the tool's own writer, so the
// reader is not tested only against its own counterpart. The zip command has to be installed for
// this test to pass.
TEST_F(UpdateList, InfoZipArchivesLoad)
{
    const std::string dat = PACKAGE_BuildDat({{2, "G", Gain({3, 1}), {}}, {6, "D", {}, {}}});
    const std::string folder = Outside() + "/infozip";
    fs::create_directories(folder);
    WriteWholeFile(folder + "/Z.dat", dat);
    struct Case {
        const char* what;
        const char* options;
        int result;
    };
    // Stored and deflated entries both load; an entry encrypted with a password is refused as
    // unreadable.
    for (Case c : {Case {"stored", "-0", 0}, Case {"deflated", "-9", 0}, Case {"encrypted", "-P secret", 29}}) {
        SetUp();
        // The cd keeps the folder out of the entry's name, which has to be plain Z.dat. The old
        // archive is deleted first because zip would otherwise update it instead of starting a new
        // one.
        std::string command = "cd '" + folder + "' && rm -f Z.zip && zip -q " + c.options + " Z.zip Z.dat";
        // The commands are joined with &&, so a failure in any of them shows as a non-zero status.
        ASSERT_EQ(std::system(command.c_str()), 0) << c.what;
        EXPECT_EQ(UPDATELIST_LoadUpdateFile((folder + "/Z.zip").c_str()), c.result) << c.what;
        EXPECT_EQ(UPDATELIST_GetNumItems(), c.result == 0 ? 2 : 0) << c.what;
    }
}

TEST(FileNames, ExtractFilename)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // The name is what follows the last separator. It is empty when there is no separator, when
    // nothing follows it, or when the only one is the first character: "ab/c" gives "c", but
    // "/A.zip" gives "".
    for (Case c : {Case {"/home/op/A1.zip", "A1.zip"}, Case {"/A.zip", ""}, Case {"ab/c", "c"}, Case {"abc", ""},
                   Case {"noseparator.zip", ""}, Case {"/x/y/", ""}})
        EXPECT_STREQ(MYFILEUTILS_ExtractFilename(c.path), c.name) << c.path;
}
