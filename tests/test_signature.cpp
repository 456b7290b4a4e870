// Signed packages: which packages load with and without trusted keys, what a refusal says, and
// that signatures and keys are minisign's own (checked with the minisign program where it is
// installed).
#include "app/startup.h"
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "package/updatelist.h"
#include "panel/MainPanelUI.h"
#include "panel/panelwindow.h"
#include "platform/helpers.h"
#include "platform/ui.h"
#include "platform/utility.h"
#include "tests/support/keypair.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Checks package signatures from both ends: through the loader, with a signature carried as the
// zip archive's comment, and directly through the functions that parse, write, sign and check. The
// fixture's tests put public keys into the user or system key folder, build an archive, load it,
// and then read the result code, the log, the status box and the update list. Those folders, the
// log and the box are shared state, so SetUp has to clear them before each load that is judged on
// its own. Where the minisign program is installed, signatures are also exchanged with it.
class Signatures : public ::testing::Test {
protected:
    // The panel is loaded once for the suite, and before the first SetUp, which writes to the
    // panel's status box.
    static void SetUpTestSuite() { ASSERT_GT(LoadMainPanel(), 0); }
    // Tests also call this themselves between loads, to get back to a station with no trusted keys
    // and an empty log. It doesn't touch the update list.
    void SetUp() override
    {
        ResetTextBox(ghPanel, PANEL_STATUS_TEXT, "");
        RemoveLog();
        // With an error code passed in, a removal that fails doesn't throw out of the fixture.
        std::error_code ignored;
        fs::remove_all(UserKeys(), ignored);
        fs::remove_all(SystemKeys(), ignored);
        fs::create_directories(Outside());
    }
    static std::string Outside() { return TestDataHome() + "/packages"; }
    static std::string UserKeys() { return TestDataFolder() + "/trusted-keys"; }
    static std::string SystemKeys() { return TestDataHome() + "/etc-tarvik/trusted-keys"; }
    // Putting a key file in either folder changes the loader's policy as well: from then on an
    // unsigned package is refused instead of loaded.
    static void Trust(const std::string& folder, const PublicKey& key, const std::string& name = "maker.pub")
    {
        fs::create_directories(folder);
        WriteWholeFile(folder + "/" + name, SIGNATURE_PublicKeyText(key));
    }
};

// Two records, so a full load is recognised by an item count of 2.
const std::vector<PackageRecord> kRecords = {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}},
                                             {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(2, "P2")}), {}}};

}  // namespace

TEST_F(Signatures, WhatLoadsAndWhatIsRefused)
{
    // Only the maker's key is ever put in a trusted folder. The stranger's signature is valid in
    // itself and fails solely because its key is not known here.
    const KeyPair maker, stranger;
    const std::string dat = PACKAGE_BuildDat(kRecords);
    std::string changed = dat;
    // Flips one bit of the last byte; the length stays the same.
    changed.back() ^= 0x01;
    const std::string good = PACKAGE_Signature(dat, "P.dat", maker.secret);
    std::string otherComment = good;
    // Both names have 10 characters, so nothing else in the text moves. The signature over the
    // data still fits, and only the global signature, which covers the trusted comment, can expose
    // the change.
    otherComment.replace(otherComment.find("file:P.dat"), 10, "file:Q.dat");
    enum class Trusted { None, User, System };
    struct Case {
        const char* what;
        Trusted trusted;
        std::vector<ZipEntry> entries;
        std::string comment;
        int result;
        std::string log;  // the signature's log line
    };
    // Without a trusted key every package here loads and the log only says what it carried; with
    // one, only a good signature by that key gives 0 and the rest give 30. The garbage string is
    // given a length because it holds a zero byte, where a plain literal would end. The truncated
    // one loses its last 30 characters, which lie in the fourth line, since a 64-byte signature
    // takes 88 characters in base64. That is why the refusal names the global signature.
    const Case cases[] = {
        {"unsigned, no trusted key", Trusted::None, {{"P.dat", dat}}, "", 0, "LoadUpdateFile::Package Unsigned"},
        {"signed, no trusted key",
         Trusted::None,
         {{"P.dat", dat}},
         good,
         0,
         "LoadUpdateFile::Package Signed Key=" + maker.Id() + " Not Checked (no trusted key)"},
        {"signed by a key the user trusts",
         Trusted::User,
         {{"P.dat", dat}},
         good,
         0,
         "LoadUpdateFile::Signature Verified Key=" + maker.Id()},
        {"signed by a key the system trusts",
         Trusted::System,
         {{"P.dat", dat}},
         good,
         0,
         "LoadUpdateFile::Signature Verified Key=" + maker.Id()},
        {"unsigned", Trusted::User, {{"P.dat", dat}}, "", 30, "LoadUpdateFile::Signature Refused=unsigned package"},
        {"data changed after signing",
         Trusted::User,
         {{"P.dat", changed}},
         good,
         30,
         "LoadUpdateFile::Signature Refused=bad signature Key=" + maker.Id()},
        {"trusted comment changed",
         Trusted::User,
         {{"P.dat", dat}},
         otherComment,
         30,
         "LoadUpdateFile::Signature Refused=bad signature Key=" + maker.Id()},
        {"another key",
         Trusted::User,
         {{"P.dat", dat}},
         PACKAGE_Signature(dat, "P.dat", stranger.secret),
         30,
         "LoadUpdateFile::Signature Refused=unknown key Key=" + stranger.Id()},
        {"garbage",
         Trusted::User,
         {{"P.dat", dat}},
         std::string("\x01\xff\0garbage\n\n\n\n\n", 14),
         30,
         "LoadUpdateFile::Signature Refused=bad signature (not the four lines of a signature)"},
        {"truncated",
         Trusted::User,
         {{"P.dat", dat}},
         good.substr(0, good.size() - 30),
         30,
         "LoadUpdateFile::Signature Refused=bad signature (no global signature on its fourth line)"},
        {"over-long",
         Trusted::User,
         {{"P.dat", dat}},
         good + std::string(kSignatureMaxBytes, 'x'),
         30,
         "LoadUpdateFile::Signature Refused=bad signature (longer than a signature)"},
        {"second line not base64",
         Trusted::User,
         {{"P.dat", dat}},
         "untrusted comment: x\nRUQ!!!!\ntrusted comment: y\nAAAA\n",
         30,
         "LoadUpdateFile::Signature Refused=bad signature (no Ed25519 signature on its second line)"},
    };
    for (const Case& c : cases) {
        // Without this, a key trusted in one case would still be there in the next, and the check
        // for a single log line would count older lines.
        SetUp();
        if (c.trusted != Trusted::None)
            Trust(c.trusted == Trusted::User ? UserKeys() : SystemKeys(), maker.key);
        const std::string archive = Outside() + "/P.zip";
        // The comment is written in its place, the archive's last bytes, whatever bytes it holds.
        ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), c.entries, std::string(c.comment.size(), 'x')), 0) << c.what;
        std::string bytes = ReadWholeFile(archive);
        // The archive was made with a filler comment of the same length, so the length stored in
        // the zip already fits. For an unsigned case the comment is empty, and this replaces zero
        // bytes at the end.
        bytes.replace(bytes.size() - c.comment.size(), c.comment.size(), c.comment);
        WriteWholeFile(archive, bytes);
        EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), c.result) << c.what;
        const std::vector<std::string> log = LogMessages();
        EXPECT_NE(std::find(log.begin(), log.end(), c.log), log.end()) << c.what << "\n" << ::testing::PrintToString(log);
        // The list is not cleared between cases. The first refused case follows one that loaded 2
        // items, so a count of 0 there shows that a refused load also drops the earlier list.
        if (c.result == 0) {
            EXPECT_EQ(UPDATELIST_GetNumItems(), 2) << c.what;
        } else {
            // Refused before any record is read: nothing loaded, nothing of the records logged.
            EXPECT_EQ(UPDATELIST_GetNumItems(), 0) << c.what;
            EXPECT_EQ(StatusBoxText().rfind("Error : Package signature not valid!\nRefused: ", 0), 0u)
                << c.what << StatusBoxText();
            EXPECT_EQ(log.size(), 1u) << c.what << "\n" << ::testing::PrintToString(log);
        }
        // The status box also names where the trust comes from, the user's folder or the system's.
        if (c.log.find("Verified") != std::string::npos) {
            EXPECT_EQ(StatusBoxText(), "Package P.zip signed by " + maker.Id() +
                                           (c.trusted == Trusted::User ? " (user key)\n" : " (system key)\n"))
                << c.what;
        }
        // Holds after a load as well as after a refusal: the unpacked data file must not stay in
        // the data folder.
        EXPECT_FALSE(fs::exists(TestDataFolder() + "/P.dat")) << c.what;
    }
}

// A second entry stays refused by the one-entry rule, signed or not; a key file that is no key is
// skipped with its reason, and with no usable key left every package is refused.
TEST_F(Signatures, TheArchiveRulesStandAndBadKeyFilesAreSkipped)
{
    const KeyPair maker;
    const std::string dat = PACKAGE_BuildDat(kRecords);
    Trust(UserKeys(), maker.key);
    const std::string archive = Outside() + "/P.zip";
    // The signature is good and its key trusted, so 29 can only come from the second entry.
    ASSERT_EQ(
        FILECOMPUTILS_ZipFiles(archive.c_str(), {{"P.dat", dat}, {"Q.dat", dat}}, PACKAGE_Signature(dat, "P.dat", maker.secret)),
        0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), 29);
    EXPECT_EQ(UPDATELIST_GetNumItems(), 0);

    SetUp();
    fs::create_directories(UserKeys());
    // A key file that can't be used still counts as a wish to check signatures. This unsigned
    // package would load with no key file at all, but here it gets 30, so a damaged key file
    // doesn't quietly switch the check off.
    WriteWholeFile(UserKeys() + "/broken.pub", "untrusted comment: x\nnot a key\n");
    ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), {{"P.dat", dat}}), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), 30);
    const std::string skipped = UserKeys() + "/broken.pub: not an Ed25519 public key of minisign's format";
    EXPECT_EQ(LogMessages(), (std::vector<std::string> {"LoadUpdateFile::Trusted Key Skipped " + skipped,
                                                        "LoadUpdateFile::Signature Refused=no usable trusted key"}));
    EXPECT_EQ(StatusBoxText(), "Warning : trusted key file skipped: " + skipped +
                                   "\nError : Package signature not valid!\nRefused: none of this station's trusted keys can be "
                                   "used (tarvik-pkg keys says why)\n");
}

// Key files written and read back; a damaged secret key is refused.
TEST(SignatureKeys, KeyFilesRoundTrip)
{
    const KeyPair pair;
    PublicKey key;
    std::string why;
    ASSERT_TRUE(SIGNATURE_ParsePublicKey(SIGNATURE_PublicKeyText(pair.key), &key, &why)) << why;
    EXPECT_EQ(key.id, pair.key.id);
    EXPECT_EQ(key.key, pair.key.key);
    SecretKey secret;
    // An empty password stores the key unprotected, so reading it back takes an empty password
    // too.
    const std::string secretText = SIGNATURE_SecretKeyText(pair.secret, "");
    ASSERT_TRUE(SIGNATURE_ParseSecretKey(secretText, "", &secret, &why)) << why;
    EXPECT_EQ(secret.key, pair.secret.key);
    // One character of the key changed: its checksum and its halves no longer agree.
    std::string damaged = secretText;
    // This is index 119 of the key line, counted from 0. Four base64 characters hold three bytes,
    // so it falls in byte 89 of the decoded data. In minisign's layout the 64 key bytes start at
    // byte 62, which puts the change inside the key and not in the salt or the checksum.
    const std::size_t at = damaged.find('\n') + 120;
    // Swapping A and B guarantees a real change and keeps the text valid base64, so the refusal
    // has to come from the contents.
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    SecretKey refused;
    EXPECT_FALSE(SIGNATURE_ParseSecretKey(damaged, "", &refused, &why));
    // In turn: nothing at all, a comment without a key, a text far too long, and a key that is too
    // short with a line after it.
    for (const std::string& text : {std::string(), std::string("untrusted comment: x\n"), std::string(5000, 'R'),
                                    std::string("untrusted comment: a\nRWQ\nextra\n")})
        EXPECT_FALSE(SIGNATURE_ParsePublicKey(text, &key, &why)) << text.substr(0, 40);
}

namespace {

// The minisign program, where it is installed: its exit code.
std::optional<int> Minisign(const std::string& arguments)
{
    // An empty result means that minisign is absent. It also compares unequal to 0, so callers
    // have to rule it out first, or their checks for a failing exit code would pass with nothing
    // run.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
        return std::nullopt;
    // Input comes from /dev/null, so a question from minisign can't hang the test. The status from
    // system() is a wait status and has to be unpacked; a program that did not exit normally gives
    // -1.
    const int status = std::system(("minisign " + arguments + " >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// What this tool signs, minisign verifies; what minisign signs, with its own keys, this tool
// verifies and signs with.
TEST_F(Signatures, MinisignAgrees)
{
    const std::string dir = TestDataHome() + "/minisign";
    fs::create_directories(dir);
    const KeyPair maker;
    WriteWholeFile(dir + "/maker.pub", SIGNATURE_PublicKeyText(maker.key));
    const std::string dat = PACKAGE_BuildDat(kRecords);
    WriteWholeFile(dir + "/P.dat", dat);
    // minisign looks for the signature beside the data file, under the same name with .minisig
    // added, so this name is not free to change.
    WriteWholeFile(dir + "/P.dat.minisig", PACKAGE_Signature(dat, "P.dat", maker.secret));
    const std::optional<int> verified = Minisign("-V -p " + dir + "/maker.pub -m " + dir + "/P.dat");
    if (!verified)
        GTEST_SKIP() << "minisign is not installed";
    EXPECT_EQ(*verified, 0);
    std::string tampered = dat;
    tampered[20] ^= 0x01;
    WriteWholeFile(dir + "/P.dat", tampered);
    EXPECT_NE(Minisign("-V -p " + dir + "/maker.pub -m " + dir + "/P.dat"), 0);

    // minisign's key pair (without a password) and signature.
    WriteWholeFile(dir + "/P.dat", dat);
    // The signature left from the first half is this tool's own; removing it makes sure that the
    // one read below was written by minisign.
    fs::remove(dir + "/P.dat.minisig");
    ASSERT_EQ(Minisign("-G -W -p " + dir + "/theirs.pub -s " + dir + "/theirs.key"), 0);
    ASSERT_EQ(Minisign("-S -s " + dir + "/theirs.key -m " + dir + "/P.dat"), 0);
    fs::create_directories(UserKeys());
    fs::copy_file(dir + "/theirs.pub", UserKeys() + "/theirs.pub");
    const std::string archive = Outside() + "/P.zip";
    // The .minisig text goes into the archive comment unchanged: the loader takes the same four
    // lines that minisign writes.
    ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), {{"P.dat", dat}}, ReadWholeFile(dir + "/P.dat.minisig")), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), 0);
    EXPECT_EQ(UPDATELIST_Signature().check.state, SignatureState::Verified);
    // The reverse direction: minisign's secret key file is read here, signs here, and minisign
    // checks the result with its own public key.
    SecretKey theirs;
    std::string why;
    ASSERT_TRUE(SIGNATURE_ParseSecretKey(ReadWholeFile(dir + "/theirs.key"), "", &theirs, &why)) << why;
    WriteWholeFile(dir + "/P.dat.minisig", PACKAGE_Signature(dat, "P.dat", theirs));
    EXPECT_EQ(Minisign("-V -p " + dir + "/theirs.pub -m " + dir + "/P.dat"), 0);
}

// What editors and package tools do to a key file does no harm; what changes the key does.
TEST(SignatureKeys, HarmlessFormattingOfAKeyFileIsTaken)
{
    const KeyPair pair;
    const std::string text = SIGNATURE_PublicKeyText(pair.key);
    const std::string comment = text.substr(0, text.find('\n'));
    // The 2 stands for the two line ends, the one after the comment and the one closing the text.
    // For "c\nK\n" the size is 4 and the first line end is at 1, so this takes 4 - 1 - 2 = 1
    // character from index 2: "K".
    const std::string line = text.substr(text.find('\n') + 1, text.size() - text.find('\n') - 2);
    // Blanks, line ends and a byte order mark around the lines are dropped, and the comment line
    // may be missing. A key line one character longer or shorter is refused, not trimmed or padded
    // to fit.
    const struct {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        {"as written", text, true},
        {"byte order mark", "\xEF\xBB\xBF" + text, true},
        {"CRLF", comment + "\r\n" + line + "\r\n", true},
        {"trailing blanks", comment + "  \n" + line + " \t\n", true},
        {"trailing blank lines", text + "\n\n \n", true},
        {"no final line end", comment + "\n" + line, true},
        {"the key line alone", line + "\n", true},
        {"empty", "", false},
        {"a character added to the key", comment + "\n" + line + "A\n", false},
        {"a character taken off", comment + "\n" + line.substr(0, line.size() - 1) + "\n", false},
        {"a third line", text + "more\n", false},
    };
    for (const auto& c : cases) {
        PublicKey key;
        std::string why;
        EXPECT_EQ(SIGNATURE_ParsePublicKey(c.text, &key, &why), c.taken) << c.what << ": " << why;
        // The key is compared only where parsing succeeded; a refused text makes no promise about
        // what is in it.
        if (c.taken) {
            EXPECT_EQ(key.key, pair.key.key) << c.what;
        }
    }
}

// A secret key protected by a password reads back with it, and only with it (at scrypt's quick
// cost: a key's own cost is read from its file).
TEST(SignatureKeys, AProtectedSecretKeyNeedsItsPassword)
{
    const KeyPair pair;
    const std::string text = SIGNATURE_SecretKeyText(pair.secret, "correct horse", kScryptInteractive);
    EXPECT_TRUE(SIGNATURE_SecretKeyIsProtected(text));
    EXPECT_FALSE(SIGNATURE_SecretKeyIsProtected(SIGNATURE_SecretKeyText(pair.secret, "")));
    EXPECT_EQ(text.find(SIGNATURE_SecretKeyText(pair.secret, "").substr(60, 40)), std::string::npos) << "stored in the clear";
    SecretKey secret;
    std::string why;
    // A missing password has a message of its own, so a caller can tell when to ask for one. A
    // wrong password and a damaged file share a message, because both show up only as a key that
    // doesn't check out after decryption.
    EXPECT_FALSE(SIGNATURE_ParseSecretKey(text, "", &secret, &why));
    EXPECT_EQ(why, "the key is protected by a password, and none was given");
    EXPECT_FALSE(SIGNATURE_ParseSecretKey(text, "wrong horse", &secret, &why));
    EXPECT_EQ(why, "wrong password (or a damaged key file)");
    ASSERT_TRUE(SIGNATURE_ParseSecretKey(text, "correct horse", &secret, &why)) << why;
    EXPECT_EQ(secret.key, pair.secret.key);
    EXPECT_EQ(secret.id, pair.secret.id);
}

// minisign's legacy signature (over the data itself) verifies, and the same with one character
// added to its signature line is refused by both.
TEST_F(Signatures, ALegacySignatureIsDecodedStrictly)
{
    const std::string dir = TestDataHome() + "/legacy";
    fs::create_directories(dir);
    const std::string dat = PACKAGE_BuildDat(kRecords);
    WriteWholeFile(dir + "/P.dat", dat);
    // This asks only whether minisign is there, not whether it made the keys. A failed key
    // generation leaves no k.key, and the signing step below then stops the test.
    if (!Minisign("-G -W -p " + dir + "/k.pub -s " + dir + "/k.key"))
        GTEST_SKIP() << "minisign is not installed";
    // The -l option signs the data itself; minisign's present default signs a hash of it.
    ASSERT_EQ(Minisign("-S -l -s " + dir + "/k.key -m " + dir + "/P.dat"), 0);
    const std::string legacy = ReadWholeFile(dir + "/P.dat.minisig");
    PublicKey key;
    std::string why;
    ASSERT_TRUE(SIGNATURE_ParsePublicKey(ReadWholeFile(dir + "/k.pub"), &key, &why)) << why;
    // Only this one key is offered, so the state returned depends on the signature text alone.
    const auto check = [&](const std::string& signature) {
        return SIGNATURE_Check(reinterpret_cast<const uint8_t*>(dat.data()), dat.size(), signature, {key}).state;
    };
    EXPECT_EQ(check(legacy), SignatureState::Verified);
    std::vector<std::string> lines = SplitLines(legacy);
    ASSERT_EQ(lines.size(), 4u);
    // The line starts with the algorithm's two letters in base64. "Ed" gives "RW" and the hashed
    // form "ED" gives "RU", so this prefix proves that the old form is being tested.
    ASSERT_EQ(lines[1].rfind("RW", 0), 0u) << "not a legacy signature (\"Ed\"): " << lines[1];
    // The line holds 2 + 8 + 64 = 74 bytes, which is 100 base64 characters ending in padding. The
    // added A makes 101. A decoder that stopped at the padding would still find the right 74
    // bytes, so only a strict one refuses.
    const std::string trailing = lines[0] + "\n" + lines[1] + "A\n" + lines[2] + "\n" + lines[3] + "\n";
    EXPECT_EQ(check(trailing), SignatureState::Malformed);
    WriteWholeFile(dir + "/P.dat.minisig", trailing);
    EXPECT_NE(Minisign("-V -p " + dir + "/k.pub -m " + dir + "/P.dat"), 0);
}

// A trusted comment up to minisign's 8,192 bytes is signed and verified; the trusted comment's
// fields are read by name.
TEST(SignatureKeys, LongTrustedCommentsAndTheirFields)
{
    const KeyPair maker;
    const std::string data = "data";
    // The fields in front, with their tabs, take 11 + 1 + 10 + 1 + 9 + 1 + 6 + 1 = 40 characters,
    // so the filler brings the comment to exactly the limit.
    const std::string comment = "timestamp:1\tfile:P.dat\tcounter:7\thashed\t" + std::string(8192 - 40, 'x');
    ASSERT_EQ(comment.size(), 8192u);
    const std::string signature =
        SIGNATURE_Sign(reinterpret_cast<const uint8_t*>(data.data()), data.size(), maker.secret, comment);
    const SignatureCheck check =
        SIGNATURE_Check(reinterpret_cast<const uint8_t*>(data.data()), data.size(), signature, {maker.key});
    EXPECT_EQ(check.state, SignatureState::Verified) << check.why;
    EXPECT_EQ(check.fingerprint, SIGNATURE_Fingerprint(maker.key));
    EXPECT_EQ(check.fingerprint.size(), 64u);
    std::string value;
    EXPECT_TRUE(SIGNATURE_CommentField(check.trustedComment, "file", &value));
    EXPECT_EQ(value, "P.dat");
    EXPECT_TRUE(SIGNATURE_CommentField(check.trustedComment, "counter", &value));
    EXPECT_EQ(value, "7");
    // "count" is the beginning of "counter", so this fails unless the whole field name has to
    // match.
    EXPECT_FALSE(SIGNATURE_CommentField(check.trustedComment, "count", &value));
    // At 8193 bytes signing still returns a text; the limit shows when that text is checked, and
    // as a malformed signature, not as a wrong one.
    const std::string longer =
        SIGNATURE_Sign(reinterpret_cast<const uint8_t*>(data.data()), data.size(), maker.secret, comment + "x");
    EXPECT_EQ(SIGNATURE_Check(reinterpret_cast<const uint8_t*>(data.data()), data.size(), longer, {maker.key}).state,
              SignatureState::Malformed);
}
