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

struct KeyPair {
    SecretKey secret;
    PublicKey key;
    KeyPair() { SIGNATURE_GenerateKeys(&secret, &key); }
    std::string Id() const { return SIGNATURE_KeyIdText(key.id); }
};

class Signatures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_GT(LoadMainPanel(), 0); }
    void SetUp() override
    {
        ResetTextBox(ghPanel, PANEL_STATUS_TEXT, "");
        RemoveLog();
        std::error_code ignored;
        fs::remove_all(UserKeys(), ignored);
        fs::remove_all(SystemKeys(), ignored);
        fs::create_directories(Outside());
    }
    static std::string Outside() { return TestDataHome() + "/packages"; }
    static std::string UserKeys() { return TestDataFolder() + "/trusted-keys"; }
    static std::string SystemKeys() { return TestDataHome() + "/system-keys"; }
    static void Trust(const std::string& folder, const PublicKey& key, const std::string& name = "maker.pub")
    {
        fs::create_directories(folder);
        WriteWholeFile(folder + "/" + name, SIGNATURE_PublicKeyText(key));
    }
};

const std::vector<PackageRecord> kRecords = {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}},
                                             {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(2, "P2")}), {}}};

}  // namespace

TEST_F(Signatures, WhatLoadsAndWhatIsRefused)
{
    const KeyPair maker, stranger;
    const std::string dat = PACKAGE_BuildDat(kRecords);
    std::string changed = dat;
    changed.back() ^= 0x01;
    const std::string good = PACKAGE_Signature(dat, "P.dat", maker.secret);
    std::string otherComment = good;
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
    const Case cases[] = {
        {"unsigned, no trusted key", Trusted::None, {{"P.dat", dat}}, "", 0, "LoadUpdateFile::Package Unsigned"},
        {"signed, no trusted key", Trusted::None, {{"P.dat", dat}}, good, 0,
         "LoadUpdateFile::Package Signed Key=" + maker.Id() + " Not Checked (no trusted key)"},
        {"signed by a key the user trusts", Trusted::User, {{"P.dat", dat}}, good, 0,
         "LoadUpdateFile::Signature Verified Key=" + maker.Id()},
        {"signed by a key the system trusts", Trusted::System, {{"P.dat", dat}}, good, 0,
         "LoadUpdateFile::Signature Verified Key=" + maker.Id()},
        {"unsigned", Trusted::User, {{"P.dat", dat}}, "", 30, "LoadUpdateFile::Signature Refused=unsigned package"},
        {"data changed after signing", Trusted::User, {{"P.dat", changed}}, good, 30,
         "LoadUpdateFile::Signature Refused=bad signature Key=" + maker.Id()},
        {"trusted comment changed", Trusted::User, {{"P.dat", dat}}, otherComment, 30,
         "LoadUpdateFile::Signature Refused=bad signature Key=" + maker.Id()},
        {"another key", Trusted::User, {{"P.dat", dat}}, PACKAGE_Signature(dat, "P.dat", stranger.secret), 30,
         "LoadUpdateFile::Signature Refused=unknown key Key=" + stranger.Id()},
        {"garbage", Trusted::User, {{"P.dat", dat}}, std::string("\x01\xff\0garbage\n\n\n\n\n", 14), 30,
         "LoadUpdateFile::Signature Refused=bad signature (not the four lines of a signature)"},
        {"truncated", Trusted::User, {{"P.dat", dat}}, good.substr(0, good.size() - 30), 30,
         "LoadUpdateFile::Signature Refused=bad signature (no global signature on its fourth line)"},
        {"over-long", Trusted::User, {{"P.dat", dat}}, good + std::string(kSignatureMaxBytes, 'x'), 30,
         "LoadUpdateFile::Signature Refused=bad signature (longer than a signature)"},
        {"second line not base64", Trusted::User, {{"P.dat", dat}},
         "untrusted comment: x\nRUQ!!!!\ntrusted comment: y\nAAAA\n", 30,
         "LoadUpdateFile::Signature Refused=bad signature (no Ed25519 signature on its second line)"},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.trusted != Trusted::None)
            Trust(c.trusted == Trusted::User ? UserKeys() : SystemKeys(), maker.key);
        const std::string archive = Outside() + "/P.zip";
        // The comment is written in its place, the archive's last bytes, whatever bytes it holds.
        ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), c.entries, std::string(c.comment.size(), 'x')), 0) << c.what;
        std::string bytes = ReadWholeFile(archive);
        bytes.replace(bytes.size() - c.comment.size(), c.comment.size(), c.comment);
        WriteWholeFile(archive, bytes);
        EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), c.result) << c.what;
        const std::vector<std::string> log = LogMessages();
        EXPECT_NE(std::find(log.begin(), log.end(), c.log), log.end()) << c.what << "\n" << ::testing::PrintToString(log);
        if (c.result == 0) {
            EXPECT_EQ(UPDATELIST_GetNumItems(), 2) << c.what;
        } else {
            // Refused before any record is read: nothing loaded, nothing of the records logged.
            EXPECT_EQ(UPDATELIST_GetNumItems(), 0) << c.what;
            EXPECT_EQ(StatusBoxText(), "Error : Package signature not valid!") << c.what;
            EXPECT_EQ(log.size(), 1u) << c.what << "\n" << ::testing::PrintToString(log);
        }
        if (c.log.find("Verified") != std::string::npos) {
            EXPECT_EQ(StatusBoxText(), "Package signed by key " + maker.Id()) << c.what;
        }
        EXPECT_FALSE(fs::exists(TestDataFolder() + "/P.dat")) << c.what;
    }
}

// A second entry stays refused by the one-entry rule, signed or not; a key file that is no key is
// skipped with its reason, and does not make the updater refuse unsigned packages.
TEST_F(Signatures, TheArchiveRulesStandAndBadKeyFilesAreSkipped)
{
    const KeyPair maker;
    const std::string dat = PACKAGE_BuildDat(kRecords);
    Trust(UserKeys(), maker.key);
    const std::string archive = Outside() + "/P.zip";
    ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), {{"P.dat", dat}, {"Q.dat", dat}}, PACKAGE_Signature(dat, "P.dat", maker.secret)), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), 29);
    EXPECT_EQ(UPDATELIST_GetNumItems(), 0);

    SetUp();
    fs::create_directories(UserKeys());
    WriteWholeFile(UserKeys() + "/broken.pub", "untrusted comment: x\nnot a key\n");
    ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), {{"P.dat", dat}}), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), 0);
    EXPECT_EQ(LogMessages(), (std::vector<std::string> {"LoadUpdateFile::Trusted Key Skipped " + UserKeys() +
                                                            "/broken.pub: not an Ed25519 public key of minisign's format",
                                                        "LoadUpdateFile::Package Unsigned"}));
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
    const std::string secretText = SIGNATURE_SecretKeyText(pair.secret);
    ASSERT_TRUE(SIGNATURE_ParseSecretKey(secretText, &secret, &why)) << why;
    EXPECT_EQ(secret.key, pair.secret.key);
    // One character of the key changed: its checksum and its halves no longer agree.
    std::string damaged = secretText;
    const std::size_t at = damaged.find('\n') + 120;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    SecretKey refused;
    EXPECT_FALSE(SIGNATURE_ParseSecretKey(damaged, &refused, &why));
    for (const std::string& text : {std::string(), std::string("untrusted comment: x\n"), std::string(5000, 'R'),
                                    std::string("untrusted comment: a\nRWQ\nextra\n")})
        EXPECT_FALSE(SIGNATURE_ParsePublicKey(text, &key, &why)) << text.substr(0, 40);
}

namespace {

// The minisign program, where it is installed: its exit code.
std::optional<int> Minisign(const std::string& arguments)
{
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
        return std::nullopt;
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
    fs::remove(dir + "/P.dat.minisig");
    ASSERT_EQ(Minisign("-G -W -p " + dir + "/theirs.pub -s " + dir + "/theirs.key"), 0);
    ASSERT_EQ(Minisign("-S -s " + dir + "/theirs.key -m " + dir + "/P.dat"), 0);
    fs::create_directories(UserKeys());
    fs::copy_file(dir + "/theirs.pub", UserKeys() + "/theirs.pub");
    const std::string archive = Outside() + "/P.zip";
    ASSERT_EQ(FILECOMPUTILS_ZipFiles(archive.c_str(), {{"P.dat", dat}}, ReadWholeFile(dir + "/P.dat.minisig")), 0);
    EXPECT_EQ(UPDATELIST_LoadUpdateFile(archive.c_str()), 0);
    EXPECT_EQ(UPDATELIST_Signature().check.state, SignatureState::Verified);
    SecretKey theirs;
    std::string why;
    ASSERT_TRUE(SIGNATURE_ParseSecretKey(ReadWholeFile(dir + "/theirs.key"), &theirs, &why)) << why;
    WriteWholeFile(dir + "/P.dat.minisig", PACKAGE_Signature(dat, "P.dat", theirs));
    EXPECT_EQ(Minisign("-V -p " + dir + "/theirs.pub -m " + dir + "/P.dat"), 0);
}
