// The gain and V-path tables are one design with two record layouts; each behaviour is checked
// for both through the same typed test.
#include "package/gain.h"
#include "package/packagebuilder.h"
#include "package/vpath.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs one set of typed tests over the gain and V-path tables by hiding their C functions behind
// two structs with identical member names. Each test builds a byte stream with the package
// builder, feeds it to the table through a stream or a file, and then compares the table's probe
// types, in order, with a list. The tables behind these calls are global, so their contents
// outlive a test; a test therefore starts by reading its own stream. The check for a table that
// was never loaded depends on running before any such read.
struct Gain {
    using Record = ProbeGainSettings;
    static constexpr int kRecordBytes = 29;
    static constexpr int kKind = 34;
    static constexpr int kOtherKind = 51;
    static constexpr int kMaxRecords = 97;
    static Record Make(int32_t type) { return PACKAGE_GainRecord(type, std::string("G") + std::to_string(type)); }
    static std::string Stream(const std::vector<Record>& records) { return PACKAGE_GainStream(records); }
    static int Read(const std::string& s)
    {
        return GAIN_ReadFromStream(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    }
    static int Load(const uint8_t* p, int n) { return GAINUPDATE_LoadSettings(p, n); }
    static int ReadFile(const std::string& path) { return GAIN_ReadFromFile(path.c_str()); }
    static int WriteFile(const std::string& path) { return GAIN_WriteToFile(path.c_str()); }
    static int Count() { return GAIN_GetNumberItems(); }
    static int ByIndex(int i, Record* r) { return GAIN_GetProbeGainSettingsByIndex(i, r); }
    static int ByType(int32_t t, Record* r) { return GAIN_GetProbeGainSettingsByProbeType(t, r); }
    static int Replace(const Record* r) { return GAIN_ReplaceProbeGainSettingsInList(r); }
    static int Add(Record* r) { return GAIN_AddProbeGainSettingsToList(r); }
    static void SortByType() { GAIN_SortByProbeType(); }
    static void SortByName() { GAIN_SortByProbeName(); }
    static int Init() { return GAIN_InitList(); }
    static void Encode(const Record& r, uint8_t* b) { GAIN_EncodeRecord(r, b); }
    static const char* LoadErrorLog() { return "GAINUPDATE_LoadSettings:: Load Error"; }
};

// Must offer every name that Gain offers, with matching signatures, because the typed tests
// compile against both. kOtherKind here is Gain's kKind and the reverse, so the wrong-kind cases
// present the header of the sister table and not just a random number.
struct VPath {
    using Record = ProbeVPathSettings;
    static constexpr int kRecordBytes = 143;
    static constexpr int kKind = 51;
    static constexpr int kOtherKind = 34;
    static constexpr int kMaxRecords = 15;
    static Record Make(int32_t type) { return PACKAGE_VPathRecord(type, std::string("V") + std::to_string(type)); }
    static std::string Stream(const std::vector<Record>& records) { return PACKAGE_VPathStream(records); }
    static int Read(const std::string& s)
    {
        return VPATH_ReadFromStream(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    }
    static int Load(const uint8_t* p, int n) { return VPATHUPDATE_LoadSettings(p, n); }
    static int ReadFile(const std::string& path) { return VPATH_ReadFromFile(path.c_str()); }
    static int WriteFile(const std::string& path) { return VPATH_WriteToFile(path.c_str()); }
    static int Count() { return VPATH_GetNumberItems(); }
    static int ByIndex(int i, Record* r) { return VPATH_GetProbeVPathSettingsByIndex(i, r); }
    static int ByType(int32_t t, Record* r) { return VPATH_GetProbeVPathSettingsByProbeType(t, r); }
    static int Replace(const Record* r) { return VPATH_ReplaceProbeVPathSettingsInList(r); }
    static int Add(Record* r) { return VPATH_AddProbeVPathSettingsToList(r); }
    static void SortByType() { VPATH_SortByProbeType(); }
    static void SortByName() { VPATH_SortByProbeName(); }
    static int Init() { return VPATH_InitList(); }
    static void Encode(const Record& r, uint8_t* b) { VPATH_EncodeRecord(r, b); }
    static const char* LoadErrorLog() { return "VPATHUPDATE_LoadSettings:: Load Error"; }
};

template <typename T>
class SettingsTableTest : public ::testing::Test {
protected:
    using Record = typename T::Record;
    // Indexes run from 1 to the count inclusive. The order of the result is the table's present
    // order, so the same helper serves to check stream order and both sorts.
    static std::vector<int32_t> Types()
    {
        std::vector<int32_t> types;
        for (int i = 1; i <= T::Count(); ++i) {
            Record record {};
            T::ByIndex(i, &record);
            types.push_back(record.iProbeType);
        }
        return types;
    }
    // Encodes into a buffer of exactly kRecordBytes. Comparing these bytes covers every encoded
    // field at once and leaves out struct padding, which a memcmp of two records would include.
    static std::string Bytes(const Record& record)
    {
        std::string bytes(T::kRecordBytes, '\0');
        T::Encode(record, reinterpret_cast<uint8_t*>(bytes.data()));
        return bytes;
    }
    // Takes the 12-byte header of an empty stream and swaps bytes 4 to 7 for the given kind: one
    // low byte and three zeros, so the kind must fit in a byte. Length (bytes 0 to 3) and version
    // (bytes 8 to 11) stay right, which leaves the kind as the sole reason for a refusal.
    static std::string Header(int kind)
    {
        return T::Stream({}).substr(0, 4) + std::string(1, static_cast<char>(kind)) + std::string(3, '\0') +
               T::Stream({}).substr(8, 4);
    }
    std::string Path(const char* name) const { return TestDataFolder() + "/" + name; }
};

using Layouts = ::testing::Types<Gain, VPath>;
// Each TYPED_TEST below runs once per layout. The fixture is then a base class that depends on the
// type, so its helpers have to be reached through this->.
TYPED_TEST_SUITE(SettingsTableTest, Layouts);

}  // namespace

// Runs first: no table exists before the first load.
TEST(SettingsTables, NoListBeforeAnyLoad)
{
    // Once a read has run in the same process a list exists, and the 13s below would no longer
    // come back.
    ProbeGainSettings gain {};
    ProbeVPathSettings vpath {};
    EXPECT_EQ(GAIN_GetNumberItems(), 0);
    // The two codes differ in meaning: 12 says that no such entry was found, 13 that there is no
    // list to change. With a list present, replacing an absent type gives 12 instead.
    EXPECT_EQ(GAIN_GetProbeGainSettingsByIndex(1, &gain), 12);
    EXPECT_EQ(GAIN_AddProbeGainSettingsToList(&gain), 13);
    EXPECT_EQ(VPATH_GetProbeVPathSettingsByIndex(1, &vpath), 12);
    EXPECT_EQ(VPATH_ReplaceProbeVPathSettingsInList(&vpath), 13);
}

TYPED_TEST(SettingsTableTest, StreamsAreReadUpToTheFirstBadRecord)
{
    using T = TypeParam;
    // A size field one byte off is enough to make a record bad; the rest of it is valid.
    auto bad = T::Make(8);
    bad.iRecordSize = T::kRecordBytes - 1;
    struct Case {
        const char* what;
        std::string stream;
        int result;
        std::vector<int32_t> types;
    };
    // For Gain, the cut-off case keeps 12 + 29 + 5 = 46 bytes: record 1 is whole and stays, the 5
    // bytes of record 2 give result 1. The largest table is 12 + 97 * 29 = 2825 bytes for Gain and
    // 12 + 15 * 143 = 2157 for VPath. One record more is refused as a whole, so not even the first
    // record is kept.
    const Case cases[] = {
        {"header only", T::Stream({}), 0, {}},
        {"two records in stream order", T::Stream({T::Make(4), T::Make(2)}), 0, {4, 2}},
        {"other table kind", this->Header(T::kOtherKind) + this->Bytes(T::Make(1)), 1, {}},
        {"header length 16", std::string("\x10\0\0\0", 4) + T::Stream({T::Make(1)}).substr(4), 1, {}},
        {"version 2", T::Stream({}).substr(0, 8) + std::string("\2\0\0\0", 4), 1, {}},
        {"second record bad", T::Stream({T::Make(1), bad, T::Make(3)}), 1, {1}},
        {"shorter than a header", T::Stream({}).substr(0, 11), 1, {}},
        {"last piece shorter than a record", T::Stream({T::Make(1), T::Make(2)}).substr(0, 12 + T::kRecordBytes + 5), 1, {1}},
        {"largest table for one frame", T::Stream(std::vector<typename T::Record>(T::kMaxRecords, T::Make(6))), 0,
         std::vector<int32_t>(T::kMaxRecords, 6)},
        {"one record more than a frame holds", T::Stream(std::vector<typename T::Record>(T::kMaxRecords + 1, T::Make(6))), 1, {}},
    };
    // The cases share one table, so an empty list after a refused header also shows that the
    // records of the case before were dropped.
    for (const Case& c : cases) {
        EXPECT_EQ(T::Read(c.stream), c.result) << c.what;
        EXPECT_EQ(this->Types(), c.types) << c.what;
    }
}

TYPED_TEST(SettingsTableTest, RecordsKeepEveryFieldThroughStreamAndFile)
{
    using T = TypeParam;
    auto first = T::Make(9);
    // A negative type shows that the sign survives the encoding.
    auto second = T::Make(-3);
    ASSERT_EQ(T::Read(T::Stream({first, second})), 0);
    ASSERT_EQ(T::WriteFile(this->Path("table.bin")), 0);
    EXPECT_EQ(ReadWholeFile(this->Path("table.bin")), T::Stream({first, second}));
    EXPECT_EQ(std::filesystem::file_size(this->Path("table.bin")), 12u + 2 * T::kRecordBytes);
    // Starts a new list, so the records found afterwards can only have come from the file.
    T::Init();
    ASSERT_EQ(T::ReadFile(this->Path("table.bin")), 0);
    typename T::Record back {};
    ASSERT_EQ(T::ByIndex(2, &back), 0);
    EXPECT_EQ(this->Bytes(back), this->Bytes(second));
}

TYPED_TEST(SettingsTableTest, FileReadingSkipsBadRecordsAndReportsTheLast)
{
    using T = TypeParam;
    auto bad = T::Make(2);
    // Unlike a stream, a file is read on past a bad record, and the result is that of the last
    // whole record: bad in the middle gives 0 with types 1 and 3 kept, bad at the end gives 1.
    bad.iRecordSize = 0;
    struct Case {
        const char* what;
        std::string file;
        int result;
        std::vector<int32_t> types;
    };
    const Case cases[] = {
        {"middle record bad", T::Stream({T::Make(1), bad, T::Make(3)}), 0, {1, 3}},
        {"last record bad", T::Stream({T::Make(1), bad}), 1, {1}},
        {"header too short", T::Stream({}).substr(0, 8), 22, {}},
        {"other kind", this->Header(T::kOtherKind), 1, {}},
        {"short last piece is ignored", T::Stream({T::Make(5)}) + "abc", 0, {5}},
    };
    for (const Case& c : cases) {
        WriteWholeFile(this->Path("in.bin"), c.file);
        EXPECT_EQ(T::ReadFile(this->Path("in.bin")), c.result) << c.what;
        EXPECT_EQ(this->Types(), c.types) << c.what;
    }
    // The last case left one record behind, so the count of 0 shows that a file that can't be
    // opened empties the table too.
    EXPECT_EQ(T::ReadFile(this->Path("missing.bin")), 24);
    EXPECT_EQ(T::Count(), 0);
    EXPECT_EQ(T::WriteFile((this->Path("no-such-folder") + "/x.bin").c_str()), 24);
}

TYPED_TEST(SettingsTableTest, SortFindReplaceAndAdd)
{
    using T = TypeParam;
    ASSERT_EQ(T::Read(T::Stream({T::Make(7), T::Make(2), T::Make(5)})), 0);
    T::SortByType();
    EXPECT_EQ(this->Types(), (std::vector<int32_t> {2, 5, 7}));

    typename T::Record found {};
    EXPECT_EQ(T::ByType(5, &found), 0);
    EXPECT_EQ(found.iProbeType, 5);
    EXPECT_EQ(T::ByType(6, &found), 12);

    auto changed = T::Make(5);
    // Turns "G5" or "V5" into "Z5", which moves type 5 to the end when the table is sorted by name
    // further down.
    changed.acProbeName[0] = 'Z';
    changed.iRecordSize = 1;  // replaced as given
    EXPECT_EQ(T::Replace(&changed), 0);
    EXPECT_EQ(T::ByType(5, &found), 0);
    EXPECT_EQ(found.acProbeName[0], 'Z');
    EXPECT_EQ(found.iRecordSize, 1);
    // Replace finds its entry by probe type and doesn't append when there is none.
    auto absent = T::Make(99);
    EXPECT_EQ(T::Replace(&absent), 12);
    EXPECT_EQ(this->Types(), (std::vector<int32_t> {2, 5, 7}));

    auto added = T::Make(1);
    // Add writes the right size into the caller's own record, which is why it takes a non-const
    // pointer; Replace stores the size it is given.
    added.iRecordSize = 0;
    EXPECT_EQ(T::Add(&added), 0);
    EXPECT_EQ(added.iRecordSize, T::kRecordBytes);
    T::SortByName();  // "G1"/"V1" < "G2" < "G7" < "Z5"
    EXPECT_EQ(this->Types(), (std::vector<int32_t> {1, 2, 7, 5}));
}

TYPED_TEST(SettingsTableTest, LoadSettingsLogsARejection)
{
    using T = TypeParam;
    RemoveLog();
    ASSERT_EQ(T::Read(T::Stream({T::Make(3)})), 0);
    // The length of 40 is not used to read anything when the pointer is null: the call reports
    // success and logs nothing, as the single log line expected at the end confirms.
    EXPECT_EQ(T::Load(nullptr, 40), 0);
    EXPECT_EQ(T::Count(), 1);  // a missing payload leaves the table alone
    std::string stream = this->Header(T::kOtherKind);
    EXPECT_EQ(T::Load(reinterpret_cast<const uint8_t*>(stream.data()), static_cast<int>(stream.size())), 1);
    EXPECT_EQ(LogMessages(), std::vector<std::string> {T::LoadErrorLog()});
}

TEST(SettingsTables, AreSeparate)
{
    // The counts differ on purpose, 2 against 1. Both tables are loaded before either is counted,
    // so storage shared between them would show up as a wrong gain count.
    std::string gain = PACKAGE_GainStream({PACKAGE_GainRecord(1, "A"), PACKAGE_GainRecord(2, "B")});
    std::string vpath = PACKAGE_VPathStream({PACKAGE_VPathRecord(1, "A")});
    ASSERT_EQ(GAIN_ReadFromStream(reinterpret_cast<const uint8_t*>(gain.data()), static_cast<int>(gain.size())), 0);
    ASSERT_EQ(VPATH_ReadFromStream(reinterpret_cast<const uint8_t*>(vpath.data()), static_cast<int>(vpath.size())), 0);
    EXPECT_EQ(GAIN_GetNumberItems(), 2);
    EXPECT_EQ(VPATH_GetNumberItems(), 1);
}
