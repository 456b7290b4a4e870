// tarvik-pkg as the people who make packages use it: create from files, list, refuse bad input.
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "package/updatelist.h"
#include "platform/helpers.h"
#include "tests/support/runner.h"
#include "tests/support/testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What one run of the tool left behind. The exit code is -1 when the process ended by a signal
// instead of exiting, and text holds stdout and stderr in the order they were written, since both
// go to one pipe.
struct Output {
    int exitCode;
    std::string text;
};

// Runs the tool through the shell, so the arguments are one string that the shell splits and
// interprets: a path in them must hold no spaces or shell characters. Tests that need exact
// arguments, an environment of their own or odd bytes in a name use Runner with a list instead.
Output Tool(const std::string& arguments)
{
    // Stderr is folded into stdout because the checks look for messages without caring which
    // stream carried them. It also means that JSON read from this text parses only if nothing else
    // was printed.
    std::string command = std::string(TARVIK_PKG_PATH) + " " + arguments + " 2>&1";
    Output out {0, ""};
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.text.append(buffer, got);
        // pclose gives a wait status, not an exit code. It has to be unpacked, or an exit code of
        // 1 would read as 256.
        int status = ::pclose(pipe);
        out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return out;
}

}  // namespace

// What tarvik-pkg says on stderr names paths and reasons with their control characters as codes:
// an escape sequence in a file's name neither retitles nor clears the terminal.
TEST(TarvikPkg, SaysNoControlCharacterRaw)
{
    // ESC ] 0 ; text BEL is the sequence that sets a terminal's window title. In the literal, each
    // hex escape ends at the first character that is not a hex digit, here ] and the dot.
    const std::string hostile = TestDataHome() + "/Q\x1b]0;owned\x07.zip";
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>> {{"sample", hostile}, {"list", hostile}, {"verify", hostile}, {"show", hostile}}) {
        // The arguments go as a list, so the control bytes reach the tool without a shell's
        // quoting in between.
        Runner runner(arguments, {}, TARVIK_PKG_PATH);
        EXPECT_NE(runner.Wait(30), 0) << arguments[0];
        EXPECT_EQ(runner.Output().find('\x1b'), std::string::npos) << arguments[0] << "\n" << runner.Output();
        // Dropping the control characters would pass the check above but not this one: the name
        // has to stay recognisable, with byte 0x1B written as the four characters \x1B, upper-case
        // digits included.
        EXPECT_NE(runner.Output().find("\\x1B]0;owned\\x07"), std::string::npos) << arguments[0] << "\n" << runner.Output();
    }
}

// Builds one input file for each kind of item that needs one, then takes them through create, list
// and verify. The values put in here (model 417, address 0x5000, probe name MY-PROBE, 3000 bytes)
// are the ones the listing must show again, so a change to an input needs the same change in the
// expected texts.
TEST(TarvikPkg, CreateThenList)
{
    const std::string dir = TestDataHome() + "/pkg";
    std::filesystem::create_directories(dir);
    WriteWholeFile(dir + "/app.hex", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(4096, 417), 0x5000));
    WriteWholeFile(dir + "/gain.tbl", PACKAGE_GainStream({PACKAGE_GainRecord(2, "G2")}));
    WriteWholeFile(dir + "/vpath.tbl", PACKAGE_VPathStream({PACKAGE_VPathRecord(1, "V1")}));
    std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("MY-PROBE", 2);
    WriteWholeFile(dir + "/probe.pcf", std::string(pcf.begin(), pcf.end()));
    WriteWholeFile(dir + "/eng.txt", PACKAGE_LanguageFile(3, "ENG", "V1", 3000));
    WriteWholeFile(dir + "/bad.tbl", "not a table at all");

    // Each item is kind@version=file, and delete-all-probes has no file. The string starts with a
    // space because it is appended straight after the archive's name. It holds six items, which is
    // the count the listing is checked for.
    const std::string items = " firmware@v3.02=" + dir + "/app.hex gain@G1=" + dir + "/gain.tbl vpath@V1=" + dir +
                              "/vpath.tbl pcf@P1=" + dir + "/probe.pcf language@L1=" + dir + "/eng.txt delete-all-probes@D1";
    // An item that the updater would reject: nothing is written, and the reason is said.
    Output refused = Tool("create " + dir + "/Qn7.zip" + items + " gain@BAD=" + dir + "/bad.tbl");
    EXPECT_EQ(refused.exitCode, 1) << refused.text;
    EXPECT_NE(refused.text.find("PROBE-G : Data Error"), std::string::npos) << refused.text;
    // This has to be checked before the next create, which writes the same path.
    EXPECT_FALSE(std::filesystem::exists(dir + "/Qn7.zip"));
    Output created = Tool("create " + dir + "/Qn7.zip" + items);
    ASSERT_EQ(created.exitCode, 0) << created.text;
    // A package that holds a rejected item all the same (made by other means) lists as failing.
    std::vector<PackageRecord> withBad = {{UPDATE_ITEM_GAIN, "BAD", "not a table at all", {}}};
    // PACKAGE_WriteZip takes the record as given, where create has just refused the same content.
    // That makes it the way to get such a package for list and verify.
    ASSERT_EQ(PACKAGE_WriteZip(dir + "/WithBad.zip", withBad), 0);
    Output badListed = Tool("list " + dir + "/WithBad.zip");
    EXPECT_EQ(badListed.exitCode, 1) << badListed.text;
    EXPECT_NE(badListed.text.find("Rejected: 1 item"), std::string::npos) << badListed.text;
    Output verified = Tool("verify " + dir + "/WithBad.zip");
    EXPECT_EQ(verified.exitCode, 1) << verified.text;
    EXPECT_NE(verified.text.find("PROBE-G : Data Error"), std::string::npos) << verified.text;
    // list only counts the rejected items here, while verify must give both the reason for the
    // item and a verdict on the whole package.
    EXPECT_NE(verified.text.find("Verdict: the updater would not send it whole"), std::string::npos) << verified.text;

    Output listed = Tool("list " + dir + "/Qn7.zip");
    EXPECT_EQ(listed.exitCode, 0) << listed.text;
    // These are searched for one by one, anywhere in the text, so the layout and order of the
    // listing can change without breaking the test.
    for (const char* expected : {"Result 0 (loaded)", "Items: 6", "Firmware", "v3.02", "C417", "0x5000", "MY-PROBE", "Language",
                                 "Delete All Probes", "3000 bytes"})
        EXPECT_NE(listed.text.find(expected), std::string::npos) << expected << "\n" << listed.text;

    ASSERT_EQ(Tool("create " + dir + "/Good.zip firmware@v3.02=" + dir + "/app.hex delete-all-probes@D1").exitCode, 0);
    Output good = Tool("list " + dir + "/Good.zip");
    EXPECT_EQ(good.exitCode, 0) << good.text;
    // A listing with nothing rejected must not mention the word at all, not even as a count of
    // zero.
    EXPECT_EQ(good.text.find("Rejected"), std::string::npos) << good.text;
}

// A package can be readable and still have nothing to send, either because its only item is
// rejected or because it has no records. Both must exit with 1, but each with its own message, so
// that a maker can tell them apart.
TEST(TarvikPkg, ListFailsWithoutItemsToSend)
{
    const std::string dir = TestDataHome() + "/pkg";
    std::filesystem::create_directories(dir);
    struct Case {
        std::vector<PackageRecord> records;
        const char* says;
    };
    // The first case holds one record whose content is no gain table. The second has an empty
    // record list, written as the inner empty braces.
    const Case cases[] = {{{{UPDATE_ITEM_GAIN, "BAD", "not a table at all", {}}}, "Rejected: 1 item"}, {{}, "No items to send"}};
    for (const Case& c : cases) {
        // Both cases use the same path, so the second write must replace the first archive.
        // Otherwise the rejected item would still be listed instead of the message about no items.
        ASSERT_EQ(PACKAGE_WriteZip(dir + "/Empty.zip", c.records), 0);
        Output listed = Tool("list " + dir + "/Empty.zip");
        EXPECT_EQ(listed.exitCode, 1) << listed.text;
        EXPECT_NE(listed.text.find(c.says), std::string::npos) << c.says << "\n" << listed.text;
    }
}

// Fixes the meaning of the exit codes that scripts rely on: 2 for a command line that is wrong in
// itself, 1 for a proper command that fails on its files or contents, and 0 for help.
TEST(TarvikPkg, RefusesWhatIsWrong)
{
    const std::string dir = TestDataHome() + "/pkg";
    std::filesystem::create_directories(dir);
    WriteWholeFile(dir + "/Broken.zip", "no archive");
    struct Case {
        std::string arguments;
        int exitCode;
    };
    // Wrong usage covers an item without its file, an unknown kind, a version of 17 characters, a
    // missing archive name and a name that does not end in .zip. The long version points at a file
    // that exists but is no gain table, so exit code 2 instead of 1 shows that the version is
    // judged first. A create without items counts as a failure, 1, not as wrong usage.
    for (const Case& c :
         {Case {"list " + dir + "/Broken.zip", 1}, Case {"list " + dir + "/Missing.zip", 1},
          Case {"create " + dir + "/X.zip firmware@v1", 2}, Case {"create " + dir + "/X.zip sound@v1=" + dir + "/Broken.zip", 2},
          Case {"create " + dir + "/X.zip gain@12345678901234567=" + dir + "/Broken.zip", 2},
          Case {"create " + dir + "/X.zip gain@v=" + dir + "/none.tbl", 1}, Case {"create " + dir + "/Empty.zip", 1},
          Case {"list", 2}, Case {"list a.txt", 2}, Case {"--help", 0}}) {
        Output out = Tool(c.arguments);
        EXPECT_EQ(out.exitCode, c.exitCode) << c.arguments << "\n" << out.text;
    }
}

// show: each item in detail, as the updater's readers see it.
TEST(TarvikPkg, ShowTellsWhatEachItemHolds)
{
    const std::string dir = TestDataHome() + "/pkg";
    std::filesystem::create_directories(dir);
    // Kept in a variable because it is used twice: as the firmware's content and as the input of
    // the CRC worked out below.
    const std::vector<uint8_t> image = PACKAGE_FirmwareImage(4096, 417);
    // The gain records are stored with probe type 7 before type 2, so the check for type 7 also
    // shows that records are not looked up by position.
    ASSERT_EQ(PACKAGE_WriteZip(
                  dir + "/Show.zip",
                  {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(image, kFirmwareStartAddress), {}},
                   {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(7, "P7"), PACKAGE_GainRecord(2, "P2")}), {}}}),
              0);
    uint32_t crc = 0xFFFFFFFF;  // the ZIP CRC-32 of the image, worked out here on its own
    for (uint8_t byte : image) {
        crc ^= byte;
        // Takes the byte bit by bit, lowest bit first, which is why the polynomial is in its
        // reflected form and the shift goes right. If the first byte is 0x00, the start value
        // 0xFFFFFFFF has its low bit set, so the first step gives 0x7FFFFFFF ^ 0xEDB88320 =
        // 0x92477CDF.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    char expectedCrc[32];
    // The CRC-32 used by ZIP ends by inverting all bits, hence ~crc. The text takes 17 characters
    // and its terminator, so it fits the buffer.
    std::snprintf(expectedCrc, sizeof expectedCrc, "CRC-32 0x%08X", ~crc);
    Output all = Tool("show " + dir + "/Show.zip");
    EXPECT_EQ(all.exitCode, 0) << all.text;
    for (const std::string& expected :
         std::vector<std::string> {"Item 1: Firmware", "Version: C417 v3.02", "Model: C417", "Start address: 0x5000",
                                   "Image: 4096 bytes", expectedCrc, "Item 2: Gain", "Records: 2", "probe type 7, P7"})
        EXPECT_NE(all.text.find(expected), std::string::npos) << expected << "\n" << all.text;
    // Item numbers count from 1, as in the headings. Asking for one item must leave the others
    // out.
    Output second = Tool("show " + dir + "/Show.zip 2");
    EXPECT_EQ(second.exitCode, 0) << second.text;
    EXPECT_EQ(second.text.find("Item 1"), std::string::npos) << second.text;
    // A number past the last item is a failure with this package, 1, and not wrong usage, 2,
    // because only the package's contents tell that it is too high.
    EXPECT_EQ(Tool("show " + dir + "/Show.zip 3").exitCode, 1);
}

// verify of a hostile or damaged package says why the updater refuses it, in its status texts and
// in the reasons the load logged; --json carries the same.
TEST(TarvikPkg, VerifySaysWhyEachDamagedPackageIsRefused)
{
    const std::string dir = TestDataHome() + "/pkg";
    std::filesystem::create_directories(dir);
    // The sound package that the damaged ones are made from. Each differs from it in one respect,
    // so the reason reported can be tied to that one damage.
    const std::string good = PACKAGE_BuildDat({{UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}});
    std::string badSignature = good;
    // XOR with a value other than zero changes the byte whatever it held, so this does not depend
    // on what the signature is.
    badSignature[0] ^= 0x55;
    std::string newerFormat = good;
    // The format version is at byte 8 of the header. One above the highest known version is the
    // smallest step that must be refused.
    newerFormat[8] = static_cast<char>(kPackageMaxFormatVersion + 1);
    // One record over the limit. The expected message names 1001, so the limit is 1000, and
    // changing the constant means changing that text too.
    std::vector<PackageRecord> tooMany(kMaxRecordsPerPackage + 1, PackageRecord {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}});
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;  // none: the bytes "no archive"
        const char* says;
    };
    // The cases go from the outside in: the archive, the number, name and type of its files, the
    // header, the number of records, a payload's length and at last a table's content. The
    // expected name P.dat follows from the archive being P.zip. In the length case the record
    // claims 5000 bytes, more than its payload has, and the message repeats that claim.
    const Case cases[] = {
        {"not an archive", {}, "not a readable ZIP archive"},
        {"two files", {{"P.dat", good}, {"Q.dat", good}}, "the archive must hold exactly one file"},
        {"misnamed file", {{"Q.dat", good}}, "the archive's file is not P.dat"},
        {"symbolic link", {{"P.dat", "/etc/passwd", true}}, "LoadUpdateFile::Could not extract ZIP file"},
        {"shorter than a header", {{"P.dat", good.substr(0, 10)}}, "LoadUpdateFile::Fread failed"},
        {"wrong signature", {{"P.dat", badSignature}}, "LoadUpdateFile::Header Error"},
        {"newer format", {{"P.dat", newerFormat}}, "LoadUpdateFile::Header Error"},
        {"too many records", {{"P.dat", PACKAGE_BuildDat(tooMany)}}, "LoadUpdateFile::Too Many Items=1001"},
        {"payload cut short",
         {{"P.dat", PACKAGE_BuildDat({{UPDATE_ITEM_GAIN, "G", PACKAGE_GainStream({PACKAGE_GainRecord(1, "P1")}), 5000u}})}},
         "LoadUpdateFile::Payload Length Error=5000 at 16"},
        {"rejected table",
         {{"P.dat", PACKAGE_BuildDat({{UPDATE_ITEM_GAIN, "BAD", "not a table at all", {}}})}},
         "PROBE-G : Data Error"},
    };
    for (const Case& c : cases) {
        const std::string archive = dir + "/P.zip";
        // All cases share one path, so the archive of the case before is removed first and cannot
        // be what verify reads.
        std::filesystem::remove(archive);
        if (c.entries.empty())
            WriteWholeFile(archive, "no archive");
        else
            ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), c.entries), 0) << c.what;
        Output text = Tool("verify " + archive);
        EXPECT_EQ(text.exitCode, 1) << c.what << "\n" << text.text;
        EXPECT_NE(text.text.find(c.says), std::string::npos) << c.what << "\n" << text.text;
        // The reason differs from case to case, but the verdict must be the same for all of them,
        // whether the archive could be opened or not.
        EXPECT_NE(text.text.find("Verdict: the updater would not send it whole"), std::string::npos) << c.what;

        // The option stands before the command here and after it in the listing test, so both
        // places have to keep working.
        Output json = Tool("--json verify " + archive);
        EXPECT_EQ(json.exitCode, 1) << c.what;
        QJsonParseError error {};
        const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(json.text), &error).object();
        // The text includes stderr, so this also fails if a warning or log line is printed next to
        // the JSON. It has to stop the test here, because a failed parse gives an empty object in
        // which whole would read as false and pass the next check.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.what << "\n" << json.text;
        EXPECT_FALSE(report["whole"].toBool()) << c.what;
        // Some reasons are log lines and others are status texts, so finding the reason in either
        // field is enough. A field that is absent reads as an empty array and leaves this false.
        bool said = false;
        for (const char* field : {"log", "statusTexts"})
            for (const QJsonValue line : report[field].toArray())
                said = said || line.toString().contains(c.says);
        EXPECT_TRUE(said) << c.what << "\n" << json.text;
    }
}

// The machine-readable listing and details carry what the text shows.
TEST(TarvikPkg, JsonListAndShow)
{
    const std::string dir = TestDataHome() + "/pkg";
    std::filesystem::create_directories(dir);
    // The second version holds a quotation mark, which JSON must escape, and the byte 0xFF, which
    // never occurs in UTF-8.
    ASSERT_EQ(
        PACKAGE_WriteZip(dir + "/J.zip",
                         {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(4096, 417), 0x5000), {}},
                          {UPDATE_ITEM_VPATH, "V\"1\xff", PACKAGE_VPathStream({PACKAGE_VPathRecord(3, "P3")}), {}}}),
        0);
    // Shared by both outputs below. It uses EXPECT because gtest's ASSERT macros return without a
    // value and cannot be used in a function that returns one. After a failed parse the caller
    // goes on with an empty object.
    auto parse = [](const Output& out) {
        QJsonParseError error {};
        QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(out.text), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.text;
        return object;
    };
    const Output listed = Tool("list --json " + dir + "/J.zip");
    EXPECT_EQ(listed.exitCode, 0) << listed.text;
    const QJsonObject list = parse(listed);
    EXPECT_TRUE(list["whole"].toBool());
    const QJsonArray items = list["items"].toArray();
    // Stops here on a wrong count, since the checks below index into the array.
    ASSERT_EQ(items.size(), 2) << listed.text;
    EXPECT_EQ(items[0].toObject()["kind"].toString(), "Firmware");
    EXPECT_EQ(items[0].toObject()["model"].toInt(), 417);
    EXPECT_EQ(items[0].toObject()["startAddress"].toInt(), 0x5000);
    // A version that is not UTF-8 still makes valid JSON (its byte read as Latin-1).
    EXPECT_EQ(items[1].toObject()["version"].toString(), QString::fromUtf8("V\"1\u00ff"));
    // The CRC is left out of the list's items; the text form of show is where it is tested.
    EXPECT_FALSE(items[0].toObject().contains("crc32"));

    const QJsonObject shown = parse(Tool("show --json " + dir + "/J.zip 2"));
    ASSERT_EQ(shown["items"].toArray().size(), 1);
    const QJsonObject vpath = shown["items"].toArray()[0].toObject();
    // The array holds one item, yet its number is 2: the number is the item's place in the
    // package, not in the output, so it can be passed back to show.
    EXPECT_EQ(vpath["number"].toInt(), 2);
    EXPECT_EQ(vpath["records"].toArray()[0].toObject()["probeType"].toInt(), 3);
    EXPECT_EQ(vpath["records"].toArray()[0].toObject()["name"].toString(), "P3");
    // create has no JSON form, so the option is refused as wrong usage instead of being ignored.
    EXPECT_EQ(Tool("--json create " + dir + "/K.zip delete-all-probes@D").exitCode, 2);
}

// extract writes what create takes: create of the extracted files makes the same package, byte for
// byte, when both are made at the same SOURCE_DATE_EPOCH.
TEST(TarvikPkg, ExtractThenCreateRoundTrips)
{
    const std::string dir = TestDataHome() + "/roundtrip";
    std::filesystem::create_directories(dir + "/again");
    // An archive records times, so two made at different moments would differ in their bytes. The
    // sample and the remade package both get this fixed time.
    const std::vector<std::pair<std::string, std::string>> epoch = {{"SOURCE_DATE_EPOCH", "1767225600"}};
    Runner sample({"sample", dir + "/Qn7.zip"}, epoch, TARVIK_PKG_PATH);
    ASSERT_EQ(sample.Wait(), 0) << sample.Output();
    Runner extract({"extract", dir + "/Qn7.zip", dir + "/items"}, {}, TARVIK_PKG_PATH);
    ASSERT_EQ(extract.Wait(), 0) << extract.Output();
    std::ifstream list(dir + "/items/items.txt");
    // The remade archive goes to another folder but keeps its name, because the file inside is
    // named after the archive: P.zip must hold P.dat. Another name would change the bytes.
    std::vector<std::string> arguments = {"create", dir + "/again/Qn7.zip"};
    // Each line of items.txt is one complete argument of create. Passing the lines as a list keeps
    // a line whole even if it has spaces.
    for (std::string line; std::getline(list, line);)
        arguments.push_back(line);
    // The command and the archive's name, plus one argument for each of the sample's six items.
    EXPECT_EQ(arguments.size(), 8u) << extract.Output();
    Runner create(arguments, epoch, TARVIK_PKG_PATH, dir + "/items");
    ASSERT_EQ(create.Wait(), 0) << create.Output();
    auto bytes = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    };
    const std::string original = bytes(dir + "/Qn7.zip");
    // A file that cannot be opened reads as empty, so without this check two missing archives
    // would compare as equal.
    EXPECT_FALSE(original.empty());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary archives.
    EXPECT_TRUE(original == bytes(dir + "/again/Qn7.zip"));
    // A package that does not load whole is not extracted.
    WriteWholeFile(dir + "/Broken.zip", "no archive");
    Runner broken({"extract", dir + "/Broken.zip", dir + "/broken"}, {}, TARVIK_PKG_PATH);
    EXPECT_EQ(broken.Wait(), 1);
    // Not even the target folder may be left behind, so the package has to be judged before
    // anything is created.
    EXPECT_FALSE(std::filesystem::exists(dir + "/broken"));
}

// keygen, sign and create --key: the secret key is the owner's alone and never overwritten;
// signing changes the archive's comment alone; verify says who signed and whether that key is
// trusted here.
TEST(TarvikPkg, KeysAndSigning)
{
    const std::string dir = TestDataHome() + "/signing";
    const std::string home = TestDataHome() + "/signing-home";
    std::filesystem::create_directories(dir);
    // A data folder of its own gives these runs a set of trusted keys that starts out empty and
    // that the test fills when it needs to. Each run that has to see that set must be given this
    // environment.
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", home}};
    Runner keygen({"keygen", "--no-password", dir + "/maker"}, env, TARVIK_PKG_PATH);
    ASSERT_EQ(keygen.Wait(), 0) << keygen.Output();
    // The mode must be exactly 0600: read and write for the owner and nothing else. The mask drops
    // the file type and leaves the mode bits to compare.
    EXPECT_EQ(std::filesystem::status(dir + "/maker.key").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string publicKey = ReadWholeFile(dir + "/maker.pub");
    Runner again({"keygen", "--no-password", dir + "/maker"}, env, TARVIK_PKG_PATH);
    EXPECT_EQ(again.Wait(), 1);
    // A second keygen for the same name must fail before it writes anything. A new pair would have
    // another public key, so the unchanged text shows that the first pair was kept.
    EXPECT_EQ(ReadWholeFile(dir + "/maker.pub"), publicKey);

    ASSERT_EQ(PACKAGE_WriteZip(dir + "/P.zip", {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}}}), 0);
    // The names end in an underscore because signed and unsigned are C++ keywords.
    const std::string unsigned_ = ReadWholeFile(dir + "/P.zip");
    Runner sign({"sign", dir + "/P.zip", "--key", dir + "/maker.key"}, env, TARVIK_PKG_PATH);
    ASSERT_EQ(sign.Wait(), 0) << sign.Output();
    const std::string signed_ = ReadWholeFile(dir + "/P.zip");
    // All but the end record's comment length is as it was; the comment follows.
    ASSERT_GT(signed_.size(), unsigned_.size());
    // A ZIP file ends with a two-byte comment length when it has no comment. Those two bytes are
    // the only old ones that signing may change, so the comparison stops just before them. The
    // search below starts right after them, where the comment begins.
    EXPECT_TRUE(signed_.compare(0, unsigned_.size() - 2, unsigned_, 0, unsigned_.size() - 2) == 0);
    EXPECT_NE(signed_.find("trusted comment: timestamp:", unsigned_.size()), std::string::npos);

    // Gives only the signature part of the report. The exit code is not looked at, because this is
    // called for archives whose signer is known here and for ones whose signer is not.
    auto verify = [&](const std::string& archive) {
        Runner run({"--json", "verify", archive}, env, TARVIK_PKG_PATH);
        run.Wait();
        return QJsonDocument::fromJson(QByteArray::fromStdString(run.Output())).object()["signature"].toObject();
    };
    // The key ID is the 16 characters after "public key " (11 characters) in the file's comment
    // line, as CF341CD59BE5499A is in a line ending "minisign public key CF341CD59BE5499A".
    const std::string keyId = publicKey.substr(publicKey.find("public key ") + 11, 16);
    QJsonObject signature = verify(dir + "/P.zip");
    // With no trusted key in the data folder there is nothing to check the signature against. The
    // state is then unchecked, not an error, and the signer's key ID can still be read.
    EXPECT_EQ(signature["state"].toString(), "unchecked");
    EXPECT_EQ(signature["keyId"].toString().toStdString(), keyId);
    EXPECT_FALSE(signature["trusted"].toBool());

    // The same archive is verified again after this. Only the trusted-keys folder has changed, so
    // the new state comes from the key put there.
    std::filesystem::create_directories(home + "/Tarvik/trusted-keys");
    WriteWholeFile(home + "/Tarvik/trusted-keys/maker.pub", publicKey);
    signature = verify(dir + "/P.zip");
    EXPECT_EQ(signature["state"].toString(), "verified");
    EXPECT_TRUE(signature["trusted"].toBool());
    // Made and signed at once; an unsigned package is now refused, with its reason.
    Runner created({"create", dir + "/Q.zip", "delete-all-probes@D2", "--key", dir + "/maker.key"}, env, TARVIK_PKG_PATH);
    ASSERT_EQ(created.Wait(), 0) << created.Output();
    EXPECT_EQ(verify(dir + "/Q.zip")["state"].toString(), "verified");
    ASSERT_EQ(PACKAGE_WriteZip(dir + "/R.zip", {{UPDATE_ITEM_DELETE_ALL_PROBES, "D3", {}, {}}}), 0);
    Runner refused({"verify", dir + "/R.zip"}, env, TARVIK_PKG_PATH);
    EXPECT_EQ(refused.Wait(), 1);
    // The refusal has to appear in three forms: the updater's status text, its log line and the
    // plain explanation that verify adds.
    for (const char* says : {"Error : Package signature not valid!", "Signature Refused=unsigned package",
                             "the updater refuses it here: the package has no signature"})
        EXPECT_NE(refused.Output().find(says), std::string::npos) << says << "\n" << refused.Output();
    // Signing without naming a key is wrong usage, 2; no key is picked by default.
    Runner noKey({"sign", dir + "/R.zip"}, env, TARVIK_PKG_PATH);
    EXPECT_EQ(noKey.Wait(), 2);
    // A key others can read is used, with a warning.
    std::filesystem::permissions(dir + "/maker.key", std::filesystem::perms::group_read, std::filesystem::perm_options::add);
    Runner warned({"sign", dir + "/R.zip", "--key", dir + "/maker.key"}, env, TARVIK_PKG_PATH);
    EXPECT_EQ(warned.Wait(), 0) << warned.Output();
    EXPECT_NE(warned.Output().find("warning: the secret key " + dir + "/maker.key can be read by others"), std::string::npos)
        << warned.Output();
    // Puts the key back to owner-only for the signing runs that follow.
    std::filesystem::permissions(dir + "/maker.key", std::filesystem::perms::group_read, std::filesystem::perm_options::remove);

    // Signing is deterministic: a signed package made again from what extract wrote, at the same
    // SOURCE_DATE_EPOCH, is the same package, signature and all.
    std::vector<std::pair<std::string, std::string>> epoch = env;
    // The signature's trusted comment carries a timestamp, so the time has to be fixed for the
    // signature as well as for the archive.
    epoch.emplace_back("SOURCE_DATE_EPOCH", "1767225600");
    std::filesystem::create_directories(dir + "/again");
    Runner first({"create", dir + "/S.zip", "delete-all-probes@D4", "--key", dir + "/maker.key"}, epoch, TARVIK_PKG_PATH);
    ASSERT_EQ(first.Wait(), 0) << first.Output();
    Runner extracted({"extract", dir + "/S.zip", dir + "/S"}, epoch, TARVIK_PKG_PATH);
    ASSERT_EQ(extracted.Wait(), 0) << extracted.Output();
    Runner remade({"create", dir + "/again/S.zip", "delete-all-probes@D4", "--key", dir + "/maker.key"}, epoch, TARVIK_PKG_PATH);
    ASSERT_EQ(remade.Wait(), 0) << remade.Output();
    // The remade package above was given this item as a literal. This check ties the literal to
    // what extract wrote, so the comparison below really covers the round trip.
    EXPECT_EQ(ReadWholeFile(dir + "/S/items.txt"), "delete-all-probes@D4\n");
    EXPECT_TRUE(ReadWholeFile(dir + "/S.zip") == ReadWholeFile(dir + "/again/S.zip"));
}

namespace {

// The minisign program given its password on standard input, as a script would: its exit code,
// or nothing where it is not installed.
std::optional<int> MinisignWithPassword(const std::string& arguments, const std::string& password)
{
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
        return std::nullopt;
    // The password is sent on two lines, which also serves a command that asks for it a second
    // time. It is an argument of printf and not part of its format, so % and backslashes in it
    // stay as they are, but it must not hold a single quote.
    const int status = std::system(
        ("printf '%s\\n%s\\n' '" + password + "' '" + password + "' | minisign " + arguments + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A key pair that minisign -G made (minisign 0.11), its secret key protected by the password
// "pass word" at minisign's own scrypt cost. Made once rather than in each run: a key derivation
// at that cost takes seconds of a core, and the test of the other way makes two more.
constexpr char kMinisignProtectedKey[] =
    "untrusted comment: minisign encrypted secret key\n"
    "RWRTY0Iy+337g9IbvlxBdv8Udl7DT23ZaY53lv8ZcMCDesGxqCYAAAACAAAAAAAAAEAAAAAAiP/huAZmRCztXt2Tdf7nzs/jfZtfq080HH78wVEx0pZVGKLHY"
    "KSlD1wyuCgjxSwaOtRcBSKAcioKecG3ZFYOBufEdsllurbf41810K5Ci17zFk4d1BvA+P9qhmuToqsfi0V5/uIKRwg=\n";
// The public half of the key above. minisign -V checks with it what the tool signed using the
// secret half, so the two constants can only be replaced together.
constexpr char kMinisignProtectedKeysPublic[] = "untrusted comment: minisign public key CF341CD59BE5499A\n"
                                                "RWSaSeWb1Rw0z1zTp7q1AvU7KkLEi8/tIiGuafiy/fP6GSAKUCp+KNhI\n";

// A key from minisign -G, protected by a password, signs through sign --password-file and
// minisign -V checks it; without a terminal or a password file nothing waits.
void AMinisignProtectedKeySignsHere()
{
    // Its own folders, separate from those of the other direction, because the two functions run
    // at the same time and use some of the same file names.
    const std::string dir = TestDataHome() + "/protected";
    const std::string home = TestDataHome() + "/protected-home";
    std::filesystem::create_directories(dir);
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", home}};
    // The password is "pass word" without the newline, so the line end has to be dropped when the
    // file is read while the space is kept.
    WriteWholeFile(dir + "/password", "pass word\n");

    Runner noTerminal({"keygen", dir + "/none"}, env, TARVIK_PKG_PATH);
    // The short limit is part of the test: a keygen that sat waiting for a password nobody can
    // type would not finish with 1.
    EXPECT_EQ(noTerminal.Wait(10), 1);
    EXPECT_NE(noTerminal.Output().find("give --password-file FILE, or --no-password"), std::string::npos) << noTerminal.Output();
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.key"));
    Runner both({"keygen", "--no-password", "--password-file", dir + "/password", dir + "/none"}, env, TARVIK_PKG_PATH);
    // Asking for no password and giving one contradict each other, so this is wrong usage, 2,
    // where the missing terminal was a failure, 1.
    EXPECT_EQ(both.Wait(10), 2);

    WriteWholeFile(dir + "/theirs.key", kMinisignProtectedKey);
    WriteWholeFile(dir + "/theirs.pub", kMinisignProtectedKeysPublic);
    const std::vector<PackageRecord> records = {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}}};
    ASSERT_EQ(PACKAGE_WriteZip(dir + "/P.zip", records), 0);
    Runner withoutPassword({"sign", dir + "/P.zip", "--key", dir + "/theirs.key"}, env, TARVIK_PKG_PATH);
    EXPECT_EQ(withoutPassword.Wait(10), 1);
    EXPECT_NE(withoutPassword.Output().find("no terminal to ask the password on: give --password-file FILE"), std::string::npos)
        << withoutPassword.Output();
    Runner sign({"sign", dir + "/P.zip", "--key", dir + "/theirs.key", "--password-file", dir + "/password"}, env,
                TARVIK_PKG_PATH);
    ASSERT_EQ(sign.Wait(), 0) << sign.Output();
    std::string comment;
    // The archive's comment is the complete minisign signature, so it can be written out as it is
    // and given to minisign.
    ASSERT_EQ(FILECOMPUTILS_ReadArchiveComment((dir + "/P.zip").c_str(), kSignatureMaxBytes, &comment), 0);
    // The signature covers the file inside the archive, not the ZIP around it. Building it again
    // from the same records gives the bytes that were signed.
    WriteWholeFile(dir + "/P.dat", PACKAGE_BuildDat(records));
    // minisign looks for the signature beside the message under the message's name plus .minisig,
    // so this name must match the file given with -m.
    WriteWholeFile(dir + "/P.dat.minisig", comment);
    EXPECT_EQ(std::system(("minisign -V -p " + dir + "/theirs.pub -m " + dir + "/P.dat >/dev/null 2>&1").c_str()), 0);
}

// A key that keygen protects with a password signs with minisign -S, and the signature verifies.
void AProtectedKeyFromKeygenSignsWithMinisign()
{
    const std::string dir = TestDataHome() + "/protected-ours";
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", TestDataHome() + "/protected-ours-home"}};
    std::filesystem::create_directories(dir);
    WriteWholeFile(dir + "/password", "pass word\n");
    Runner keygen({"keygen", "--password-file", dir + "/password", dir + "/maker"}, env, TARVIK_PKG_PATH);
    ASSERT_EQ(keygen.Wait(), 0) << keygen.Output();
    // Shows that the password was really used to protect the key. The signing below could not
    // tell, as minisign would also sign with an unprotected key.
    EXPECT_NE(ReadWholeFile(dir + "/maker.key").find("encrypted secret key"), std::string::npos);
    const std::vector<PackageRecord> records = {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}}};
    const std::string dat = PACKAGE_BuildDat(records);
    WriteWholeFile(dir + "/P.dat", dat);
    // minisign writes the signature to P.dat.minisig beside the message, where the check below
    // reads it. Where minisign is missing the helper returns nothing, which does not equal 0.
    ASSERT_EQ(MinisignWithPassword("-S -s " + dir + "/maker.key -m " + dir + "/P.dat", "pass word"), 0);
    PublicKey key;
    std::string why;
    ASSERT_TRUE(SIGNATURE_ParsePublicKey(ReadWholeFile(dir + "/maker.pub"), &key, &why)) << why;
    // The maker's key is the only one offered, so Verified means that minisign's signature matches
    // the key pair keygen made.
    EXPECT_EQ(
        SIGNATURE_Check(reinterpret_cast<const uint8_t*>(dat.data()), dat.size(), ReadWholeFile(dir + "/P.dat.minisig"), {key})
            .state,
        SignatureState::Verified);
}

}  // namespace

// Secret keys protected by a password, both ways with minisign. The two ways spend three key
// derivations at minisign's cost (seconds of a core each), so they run side by side.
TEST(TarvikPkg, ProtectedKeysGoBothWaysWithMinisign)
{
    // Checked once before the thread starts, since both directions run minisign.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "minisign is not installed";
    std::thread theirs(AMinisignProtectedKeySignsHere);
    // Runs on this thread while the other direction runs on its own. A failed ASSERT inside
    // returns from that function only, so the join below is still reached; destroying a
    // std::thread that was not joined would end the whole program.
    AProtectedKeyFromKeygenSignsWithMinisign();
    theirs.join();
}

namespace {

// The Unix modes of an archive's entries, read from its central directory.
std::vector<unsigned> EntryModes(const std::string& zip)
{
    std::vector<unsigned> modes;
    // Finds each central directory header by its four-byte signature. The fixed part of a header
    // is 46 bytes long, so a match with fewer bytes left is not read, which keeps all offsets used
    // below inside the string.
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos && at + 46 <= zip.size();
         at = zip.find("PK\x01\x02", at + 4)) {
        // Goes through uint8_t first, because char may be signed and a byte such as 0xA4 would
        // otherwise turn into a huge number and spoil the bits joined below.
        const auto byte = [&](std::size_t offset) { return static_cast<unsigned>(static_cast<uint8_t>(zip[at + offset])); };
        const unsigned madeBy = byte(5);  // 3: Unix
        // The external attributes are four bytes, lowest first, and a Unix system keeps the file's
        // mode in the upper 16 bits. Bytes 00 00 A4 81 give 0x81A40000, and shifted right by 16
        // that is 0x81A4, or 0100644 in octal. Archives made on other systems give 0 here.
        const unsigned external = byte(38) | byte(39) << 8 | byte(40) << 16 | byte(41) << 24;
        modes.push_back(madeBy == 3 ? external >> 16 : 0);
    }
    return modes;
}

}  // namespace

// What an admin revokes by, a package's entries as any unzip would make them, and a protected
// key's password from a pipe or standard input as well as a file.
TEST(TarvikPkg, ContentHashEntryModesAndPasswordsFromPipes)
{
    const std::string dir = TestDataHome() + "/content";
    std::filesystem::create_directories(dir);
    const std::vector<PackageRecord> records = {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}}};
    // Built here from the same item that create is given, so the expected hash does not come from
    // the tool's own output.
    const std::string dat = PACKAGE_BuildDat(records);
    Output created = Tool("create " + dir + "/C.zip delete-all-probes@D1");
    ASSERT_EQ(created.exitCode, 0) << created.text;
    const std::vector<unsigned> modes = EntryModes(ReadWholeFile(dir + "/C.zip"));
    ASSERT_EQ(modes.size(), 1u);
    // A regular file that its owner can write and everyone can read. An entry without a mode would
    // come out of some unzip programs with no permissions.
    EXPECT_EQ(modes[0], 0100644u);
    Output shown = Tool("show " + dir + "/C.zip");
    // This hash is of the file inside the archive. Signing changes only the archive's comment, so
    // the content hash stays the same for a signed and an unsigned copy, while the hash of the
    // archive does not.
    EXPECT_NE(shown.text.find("Content SHA-256: " + SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(dat.data()), dat.size()) +
                              " (revoke by this)"),
              std::string::npos)
        << shown.text;
    Output json = Tool("--json show " + dir + "/C.zip");
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.text)).object();
    EXPECT_EQ(object["contentSha256"].toString().toStdString(),
              SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(dat.data()), dat.size()));
    // Read before the signing below, which changes the archive and with it this hash.
    const std::string archive = ReadWholeFile(dir + "/C.zip");
    EXPECT_EQ(object["archiveSha256"].toString().toStdString(),
              SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()));

    SecretKey secret;
    PublicKey key;
    SIGNATURE_GenerateKeys(&secret, &key);
    WriteWholeFile(dir + "/k.key", SIGNATURE_SecretKeyText(secret, "pw from a pipe", kScryptInteractive));
    const std::string sign = std::string(TARVIK_PKG_PATH) + " sign " + dir + "/C.zip --key " + dir + "/k.key";
    // The first command gives the password on standard input, ending in a newline; the second
    // gives it through a pipe that has a path, without a newline. Both must yield the same
    // password. <( ) is a feature of bash, and system() runs sh, hence the bash -c.
    for (const std::string& command : {"printf 'pw from a pipe\\n' | " + sign + " --password-file -",
                                       "bash -c \"" + sign + " --password-file <(printf 'pw from a pipe')\""}) {
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
    const int wrong = std::system(("printf 'not it\\n' | " + sign + " --password-file - >/dev/null 2>&1").c_str());
    // A wrong password must be a clean exit with 1, not a crash, so the way the process ended is
    // checked as well as the code.
    EXPECT_TRUE(WIFEXITED(wrong) && WEXITSTATUS(wrong) == 1);
}

// Ctrl-C at the password prompt leaves the terminal as it was: echo on.
TEST(TarvikPkg, CtrlCAtThePasswordPromptRestoresTheTerminal)
{
    const std::string dir = TestDataHome() + "/prompt";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(PACKAGE_WriteZip(dir + "/P.zip", {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}}}), 0);
    SecretKey secret;
    PublicKey key;
    SIGNATURE_GenerateKeys(&secret, &key);
    WriteWholeFile(dir + "/k.key", SIGNATURE_SecretKeyText(secret, "typed", kScryptInteractive));
    // A pseudo-terminal stands in for the user's: the test holds the master side and the tool runs
    // on the other. O_NOCTTY keeps it from becoming the controlling terminal of the test program
    // itself.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other side can be opened only after grantpt and unlockpt, in this order.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a buffer it may reuse, so the name is copied, and this is done before the
    // fork so that the child has it ready.
    const std::string slave = ::ptsname(master);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child needs a session of its own before it opens the terminal. Only a session leader
    // without a controlling terminal gets one by opening it, and without one Ctrl-C would reach no
    // process.
    if (child == 0) {
        ::setsid();
        const int terminal = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
        ::dup2(terminal, 0), ::dup2(terminal, 1), ::dup2(terminal, 2);
        ::execl(TARVIK_PKG_PATH, TARVIK_PKG_PATH, "sign", (dir + "/P.zip").c_str(), "--key", (dir + "/k.key").c_str(), nullptr);
        // Reached only if execl fails. _Exit ends the child at once; otherwise a second copy of
        // the test program would run on from here.
        std::_Exit(127);
    }
    std::string seen;
    char buffer[256];
    // Gathers output until the prompt appears, as it may arrive in pieces. With 500 tries of up to
    // 20 ms each, the wait ends after about 10 seconds at the latest, even if the tool prints
    // nothing.
    for (int tries = 0; tries < 500 && seen.find("Password: ") == std::string::npos; ++tries) {
        pollfd ready {master, POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0)
                seen.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ASSERT_NE(seen.find("Password: "), std::string::npos) << seen;
    termios during {};
    ASSERT_EQ(::tcgetattr(master, &during), 0);
    // Checked as soon as the prompt is seen, so the tool has to turn echo off before it prints the
    // prompt. The other order would fail here now and then, and could show the first characters
    // typed.
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    // Writing to the master is like typing. The terminal turns byte 3 into SIGINT for the process
    // in its foreground, which works only while the prompt leaves signal keys switched on.
    ASSERT_EQ(::write(master, "\x03", 1), 1);  // Ctrl-C
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The tool must end by the signal itself and not by an ordinary exit code, so that a shell or
    // script which started it can tell that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    termios after {};
    // Read after waitpid, when the child can no longer change anything, so this is the state that
    // a user's shell would be left with.
    ASSERT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    ::close(master);
}
