// The station's signature policy through the real runner: a row per case of what the system's and
// the user's key folders, trust.conf and revoked hold, and the package offered. Each row says
// whether the package loads, the words that say why, and that a refused package sends nothing.
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "platform/helpers.h"
#include "sim/gaugesim.h"
#include "tests/support/keypair.h"
#include "tests/support/runner.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The two items here are what the rows expecting "Package P.zip: 2 items" count, so adding a
// record means changing those texts. With no firmware record, the rows that test a model's floor
// need WithFirmware() instead.
const std::vector<PackageRecord> kRecords = {{UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}},
                                             {UPDATE_ITEM_GAIN, "G1", PACKAGE_GainStream({PACKAGE_GainRecord(2, "P2")}), {}}};

// The model-floor rows need a package that belongs to a model. The added firmware record supplies
// it, and the refusal then speaks of model C300. It works on a copy, so the other rows still get
// two items.
std::vector<PackageRecord> WithFirmware()
{
    std::vector<PackageRecord> records = kRecords;
    records.push_back({UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(1024, 300), 0x5000), {}});
    return records;
}

// The system's policy folder for these tests, kept under the test's own data home. trust.conf,
// revoked and the key folder all sit in it, so removing this one folder clears the system's whole
// policy.
std::string SystemFolder()
{
    return TestDataHome() + "/etc-tarvik";
}
std::string SystemKeys()
{
    return SystemFolder() + "/trusted-keys";
}
// The user's keys live under another root than the system's, so clearing the system folder leaves
// them in place and SetUp() has to remove them by themselves.
std::string UserKeys()
{
    return TestDataFolder() + "/trusted-keys";
}
std::string Packages()
{
    return TestDataHome() + "/policy-packages";
}

// Creates the folder as well as the file, and that side effect matters: a trusted-keys folder that
// exists puts a policy in force even when it holds no key. Installing trust.conf or revoked makes
// the system folder but no key folder, which the rows about a policy with no key rely on.
void Install(const std::string& folder, const std::string& name, const std::string& text)
{
    fs::create_directories(folder);
    WriteWholeFile(folder + "/" + name, text);
}

// Writes a signed package and returns its path. The default counter of -1 stands for a package
// without a release counter, which the refusal text words differently from a counter that is too
// low. Packages() must exist already, since SetUp() makes it and this function does not.
std::string Signed(const std::string& name, const KeyPair& by, long long counter = -1,
                   const std::vector<PackageRecord>& records = kRecords)
{
    const std::string path = Packages() + "/" + name;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns a string.
    EXPECT_EQ(PACKAGE_WriteZip(path, records, &by.secret, counter), 0);
    return path;
}

// The same records as Signed() writes by default, but with no key handed over, so a row using it
// differs from its signed neighbour in the signature alone.
std::string Unsigned(const std::string& name)
{
    const std::string path = Packages() + "/" + name;
    EXPECT_EQ(PACKAGE_WriteZip(path, kRecords), 0);
    return path;
}

// P.zip's data file signed by the key, renamed Q.dat and zipped again as Q.zip with that signature.
std::string RenamedAndZippedAgain(const KeyPair& by)
{
    // The data bytes stay as they were signed; only the file's name differs from the one given to
    // PACKAGE_Signature. A refusal of Q.zip therefore shows that the signature covers the name as
    // well as the content.
    const std::string dat = PACKAGE_BuildDat(kRecords);
    const std::string path = Packages() + "/Q.zip";
    EXPECT_EQ(FILECOMPUTILS_ZipFiles(path.c_str(), {{"Q.dat", dat}}, PACKAGE_Signature(dat, "P.dat", by.secret)), 0);
    return path;
}

// Hashes the package file as it lies on disk, archive bytes included. That is a different value
// from the hash of the data file inside, and the revoked list is tested with both.
std::string Sha256Of(const std::string& path)
{
    long long bytes = 0;
    std::string sha;
    EXPECT_TRUE(SIGNATURE_HashFile(path, &bytes, &sha));
    return sha;
}

// The effective user id is the one that counts, as it decides both whether permission bits stop a
// read and who owns a new file.
bool Root()
{
    return ::geteuid() == 0;
}

// One row of the table. prepare runs only when the row's turn comes, after the folders have been
// cleared, while says is built with the table and so can hold only what is known beforehand, such
// as key ids and paths.
struct PolicyCase {
    const char* what;
    std::function<std::string()> prepare;  // sets the folders up and returns the package
    // Also picks the command: a row that loads is only listed, a refused one is offered for a real
    // update. The expected exit code follows from it too, 0 or 2.
    bool loads;
    // Searched for as a substring, so a row may give just the start or the middle of the message.
    std::string says;         // on the runner's output
    bool onlyAsRoot = false;  // root reads what others cannot, and owns what it makes
    // For rows that take away read permission: mode bits do not stop root from reading, so the
    // refusal they expect would not come.
    bool notAsRoot = false;
};

// Gives each test, and each row of a table, empty folders. The table tests call SetUp() and
// TearDown() themselves around every row they run, so both must stand being called repeatedly
// within one test.
class TrustPolicyTable : public ::testing::Test {
protected:
    // Clearing happens here and not in TearDown(), so leftovers of an earlier row or an aborted
    // run cannot decide the next one. Calling it after a package has been written would delete
    // that package.
    void SetUp() override
    {
        // Passing an error code keeps a failed removal from throwing.
        std::error_code ignored;
        fs::remove_all(SystemFolder(), ignored);
        fs::remove_all(UserKeys(), ignored);
        fs::remove_all(Packages(), ignored);
        fs::create_directories(Packages());
        RemoveLog();
    }
    void TearDown() override
    {
        // What a row made unreadable is made readable again, so that it can be removed.
        std::error_code ignored;
        // Only the folder needs its rights back: emptying it means listing it, while deleting an
        // unreadable file takes rights on its folder and not on the file. The existence check
        // covers rows that never made a key folder.
        if (fs::exists(SystemKeys(), ignored))
            fs::permissions(SystemKeys(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
};

}  // namespace

// Runs the table against one simulated gauge: clear the folders, prepare, run the real runner,
// then compare exit code and output. Rows share nothing but the keys and the gauge, so their order
// does not matter.
TEST_F(TrustPolicyTable, EachCaseLoadsOrIsRefusedWithItsCause)
{
    // Made before the table because the expected texts contain their ids. The rows' lambdas
    // capture them by reference, so they must live until the loop ends.
    const KeyPair maker, user, stranger, twin;
    // Only its public half is used, installed as twin.pub in the last row.
    KeyPair sameId;
    sameId.key.id = maker.key.id;  // another key carrying the maker's id
    const std::string makerPub = SIGNATURE_PublicKeyText(maker.key);
    // The common start of the runner's refusal. Rows append the cause, so a package refused for
    // the wrong reason fails its row.
    const std::string refused = "did not load (30): its signature is refused here: ";
    const std::vector<PolicyCase> cases = {
        {"no key anywhere, unsigned", [] { return Unsigned("P.zip"); }, true,
         "Package P.zip: 2 items, unsigned: this station checks no signatures"},
        {"no key anywhere, signed", [&] { return Signed("P.zip", maker); }, true,
         "signed by key " + maker.Id() + ", not checked: this station checks no signatures"},
        {"signed by the system's key",
         [&] {
             // A single readable key in the system's folder is enough to switch checking on; the
             // rows after this one use the same start and vary one thing.
             Install(SystemKeys(), "maker.pub", makerPub);
             return Signed("P.zip", maker);
         },
         true, "Package P.zip: 2 items, signed by key " + maker.Id() + " (system key)"},
        {"unsigned under the system's key",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             return Unsigned("P.zip");
         },
         false, refused + "the package has no signature"},
        {"signed by a stranger",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             return Signed("P.zip", stranger);
         },
         false, refused + "it is signed by key " + stranger.Id() + ", which this station does not trust"},
        // Rotating keys, or a careless admin: the policy stays in force with no key to trust.
        {"the last key deleted",
         [&] {
             // Installing and then removing the key leaves trusted-keys behind as an empty folder.
             // Were that folder to stop counting as a policy, deleting the last key would make the
             // station accept unsigned packages.
             Install(SystemKeys(), "maker.pub", makerPub);
             fs::remove(SystemKeys() + "/maker.pub");
             return Unsigned("P.zip");
         },
         false, refused + "no trusted key is installed (" + SystemKeys() + " holds none)"},
        {"the last key renamed aside",
         [&] {
             // The name now ends in .bak, so it is no key file any more. The package is signed by
             // that very key and is still refused.
             Install(SystemKeys(), "maker.pub", makerPub);
             fs::rename(SystemKeys() + "/maker.pub", SystemKeys() + "/maker.pub.bak");
             return Signed("P.zip", maker);
         },
         false, refused + "no trusted key is installed"},
        {"the last key moved into a subfolder",
         [&] {
             // Installing into old/ creates trusted-keys on the way, so the policy is in force,
             // but a key below a subfolder is not found.
             Install(SystemKeys() + "/old", "maker.pub", makerPub);
             return Unsigned("P.zip");
         },
         false, refused + "no trusted key is installed"},
        {"the key folder removed, trust.conf left",
         [&] {
             // Here trusted-keys is never made; trust.conf alone holds the policy in force. The
             // missing key is the cause reported, not the floor the unsigned package would also
             // miss.
             Install(SystemFolder(), "trust.conf", "minimum-counter = 1\n");
             return Unsigned("P.zip");
         },
         false, refused + "no trusted key is installed"},
        {"an empty system folder sets no policy",
         [&] {
             // The contrast to the rows above: the system folder without trusted-keys, trust.conf
             // or revoked in it is no policy, and packages load unchecked.
             fs::create_directories(SystemFolder());
             return Unsigned("P.zip");
         },
         true, "this station checks no signatures"},
        {"an empty key file alone",
         [] {
             // A key file that exists but cannot be used gives another cause than having no key
             // file at all, so the admin is told to look at the file.
             Install(SystemKeys(), "maker.pub", "");
             return Unsigned("P.zip");
         },
         false, refused + "none of this station's trusted keys can be used"},
        {"a folder named maker.pub alone",
         [] {
             // A folder whose name ends in .pub is counted as a key file that cannot be used, not
             // passed over as a subfolder.
             fs::create_directories(SystemKeys() + "/maker.pub");
             return Unsigned("P.zip");
         },
         false, refused + "none of this station's trusted keys can be used"},
        {"a key that is no key, beside nothing else",
         [] {
             // Two lines as in a real key file, the second no key. This row checks the warning
             // that names the file; the refusal itself is still checked by the exit code and the
             // error line in the loop.
             Install(SystemKeys(), "maker.pub", "untrusted comment: x\nnope\n");
             return Unsigned("P.zip");
         },
         false, "Warning : trusted key file skipped: " + SystemKeys() + "/maker.pub: not an Ed25519 public key"},
        {"an unreadable key file alone",
         [] {
             // The content does not matter, as the row is about a file that cannot be opened. It
             // ends in the same cause as an empty one.
             Install(SystemKeys(), "maker.pub", "x");
             fs::permissions(SystemKeys() + "/maker.pub", fs::perms::none);
             return Unsigned("P.zip");
         },
         false, refused + "none of this station's trusted keys can be used", false, true},
        {"an unreadable key folder",
         [&] {
             // A folder that cannot be listed is not taken for an empty one: the runner cannot
             // know which keys it holds, so the policy itself counts as unusable.
             Install(SystemKeys(), "maker.pub", makerPub);
             fs::permissions(SystemKeys(), fs::perms::none);
             return Signed("P.zip", maker);
         },
         false, refused + "this station's signature policy cannot be used: the system's key folder", false, true},
        {"a key with a byte order mark and a trailing blank line",
         [&] {
             // The three bytes are the UTF-8 byte order mark. The literal ends right after them
             // because a hex escape swallows any hex digits that follow it.
             Install(SystemKeys(), "maker.pub", "\xEF\xBB\xBF" + makerPub + "\n");
             return Signed("P.zip", maker);
         },
         true, "(system key)"},
        {"a key named maker.pub.txt is no key file",
         [&] {
             // The last extension decides. The folder exists, so the result is a policy with no
             // key and not an unchecked load.
             Install(SystemKeys(), "maker.pub.txt", makerPub);
             return Signed("P.zip", maker);
         },
         false, refused + "no trusted key is installed"},
        {"a key that links to root's file",
         [&] {
             // The link's target lies beside trusted-keys and not in it, so the key is found
             // through the link alone. The key folder is made separately, since this Install()
             // creates only the system folder.
             Install(SystemFolder(), "maker.key.pub", makerPub);
             fs::create_directories(SystemKeys());
             fs::create_symlink(SystemFolder() + "/maker.key.pub", SystemKeys() + "/maker.pub");
             return Signed("P.zip", maker);
         },
         true, "(system key)", true},
        {"a key that links to a file root does not own",
         [&] {
             Install(SystemFolder(), "maker.key.pub", makerPub);
             // Ownership changes on the target while the link stays root's, which shows that the
             // rule follows links. The number is just a user other than root; it needs no account
             // and comes back in the expected message.
             EXPECT_EQ(::chown((SystemFolder() + "/maker.key.pub").c_str(), 4321, 4321), 0);
             fs::create_directories(SystemKeys());
             fs::create_symlink(SystemFolder() + "/maker.key.pub", SystemKeys() + "/maker.pub");
             return Signed("P.zip", maker);
         },
         false,
         "maker.pub leads to " + SystemFolder() + "/maker.key.pub, and " + SystemFolder() +
             "/maker.key.pub is not owned by root (its owner is uid 4321)",
         true},
        {"the valid key past 300 others: sorted, then capped, and said",
         [&] {
             // The fillers are a1000.pub to a1299.pub, which all sort before maker.pub. The good
             // key is therefore the last of 301 and falls beyond the cap, so the package is
             // refused. Without sorting, the order of the directory would decide whether it loads.
             for (int i = 0; i < 300; ++i)
                 Install(SystemKeys(), "a" + std::to_string(1000 + i) + ".pub", "");
             Install(SystemKeys(), "maker.pub", makerPub);
             return Signed("P.zip", maker);
         },
         false, "more trusted key files skipped (tarvik-pkg keys lists them)"},
        {"the user's key under the system's policy",
         [&] {
             // Once the system sets a policy, the user's keys add nothing to it: the package is
             // refused as if mine.pub were not there.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(UserKeys(), "mine.pub", SIGNATURE_PublicKeyText(user.key));
             return Signed("P.zip", user);
         },
         false, refused + "it is signed by key " + user.Id() + ", which this station does not trust"},
        {"the user's key where the system sets nothing",
         [&] {
             // The same user key does count when the system folder is absent, and the output says
             // that it came from the user.
             Install(UserKeys(), "mine.pub", SIGNATURE_PublicKeyText(user.key));
             return Signed("P.zip", user);
         },
         true, "signed by key " + user.Id() + " (user key)"},
        {"a signed package renamed and zipped again",
         [&] {
             // The key is trusted and the data unchanged, so the name is the sole reason left for
             // refusing.
             Install(SystemKeys(), "maker.pub", makerPub);
             return RenamedAndZippedAgain(maker);
         },
         false, refused + "it is signed for another file (P.dat), not for Q.dat"},
        {"a release below the floor",
         [&] {
             // Counter 4 against a floor of 5: the signature is good and the key trusted, yet the
             // release is refused as too old.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter = 5\n");
             return Signed("P.zip", maker, 4);
         },
         false, refused + "it is older than this station allows (release counter 4, at least 5 is needed)"},
        {"a release without a counter below the floor",
         [&] {
             // Signed() is called without a counter here. A missing counter fails even the lowest
             // floor tested, 1, so leaving it out is no way past a floor.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter = 1\n");
             return Signed("P.zip", maker);
         },
         false, refused + "it is older than this station allows (it carries no release counter, at least 1 is needed)"},
        {"a release at the floor",
         [&] {
             // The floor is inclusive: counter 5 meets a minimum of 5. The first line also shows
             // that a # comment in trust.conf is skipped.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "# floor\nminimum-counter = 5\n");
             return Signed("P.zip", maker, 5);
         },
         true, "(system key)"},
        {"a release above the floor",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter = 5\n");
             return Signed("P.zip", maker, 6);
         },
         true, "(system key)"},
        {"a release below its model's floor",
         [&] {
             // Counter 6 passes the general floor of 5 but not the 7 set for C300, so the model's
             // own floor must be applied for this row to be refused.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter = 5\nminimum-counter.C300 = 7\n");
             return Signed("P.zip", maker, 6, WithFirmware());
         },
         false, refused + "it is older than this station allows for model C300 (release counter 6, at least 7 is needed)"},
        {"another model's floor does not apply",
         [&] {
             // Counter 6 would fail a floor of 7, but that floor is for model 301 and the firmware
             // is for 300. There is no general floor here, so nothing else limits the package.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter.301 = 7\n");
             return Signed("P.zip", maker, 6, WithFirmware());
         },
         true, "(system key)"},
        {"a trust.conf that cannot be read right",
         [&] {
             // The setting's name is unknown, and an unknown line spoils the whole policy instead
             // of being skipped. Otherwise a typing mistake would silently drop the floor the
             // admin meant to set; counter 6 would have loaded.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-count = 5\n");
             return Signed("P.zip", maker, 6);
         },
         false,
         refused + "this station's signature policy cannot be used: " + SystemFolder() +
             "/trust.conf cannot be used (line 1: unknown setting \"minimum-count\")"},
        {"a revoked key id",
         [&] {
             // The key stays installed as trusted, so the row shows that revocation wins over
             // trust.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "revoked", "# old key\n" + maker.Id() + "\n");
             return Signed("P.zip", maker);
         },
         false, refused + "the key " + maker.Id() + " that signed it is revoked on this station"},
        {"a revoked key fingerprint",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             // No line end is added after the fingerprint, so a last line without one has to count
             // as well.
             Install(SystemFolder(), "revoked", SIGNATURE_Fingerprint(maker.key));
             return Signed("P.zip", maker);
         },
         false, refused + "the key " + maker.Id() + " that signed it is revoked on this station"},
        {"a revoked package",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             // The package must be written first, because its hash goes into revoked.
             const std::string path = Signed("P.zip", maker);
             Install(SystemFolder(), "revoked", Sha256Of(path) + "\n");
             return path;
         },
         false, refused + "this package is revoked on this station"},
        {"a revoked package where no key is installed",
         [&] {
             // The package is unsigned and no key is installed, yet the cause given is the
             // revocation. A revoked package is named as such before the missing key is.
             const std::string path = Unsigned("P.zip");
             Install(SystemFolder(), "revoked", Sha256Of(path) + "\n");
             return path;
         },
         false, refused + "this package is revoked on this station"},
        {"a package revoked by its content hash, zipped again",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             // Built again from the records so that its hash can be revoked without any archive
             // existing yet.
             const std::string dat = PACKAGE_BuildDat(kRecords);
             Install(SystemFolder(), "revoked",
                     SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(dat.data()), dat.size()) + "\n");
             // The same data and signature zipped twice at other times: other archive bytes.
             const std::string comment = PACKAGE_Signature(dat, "P.dat", maker.secret);
             // Both archives are called P.zip, so they need separate folders, and the name cannot
             // be what makes them differ.
             const std::string first = Packages() + "/first/P.zip", path = Packages() + "/P.zip";
             fs::create_directories(Packages() + "/first");
             ::setenv("SOURCE_DATE_EPOCH", "1600000000", 1);
             // SOURCE_DATE_EPOCH fixes the time stamped into the archive. Two values far apart
             // give different archive bytes without waiting for the clock; the variable is unset
             // afterwards so that it does not leak into later rows.
             EXPECT_EQ(FILECOMPUTILS_ZipFiles(first.c_str(), {{"P.dat", dat}}, comment), 0);
             ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
             EXPECT_EQ(FILECOMPUTILS_ZipFiles(path.c_str(), {{"P.dat", dat}}, comment), 0);
             ::unsetenv("SOURCE_DATE_EPOCH");
             // Guards the row's meaning: if both archives had the same bytes, a refusal would not
             // show that the content hash is what was matched.
             EXPECT_NE(Sha256Of(first), Sha256Of(path));
             return path;
         },
         false, refused + "this package is revoked on this station"},
        {"the same key in two files is one key",
         [&] {
             // Two files with the same key do not clash. Compare the last row, where two different
             // keys share an id and the package is refused.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemKeys(), "maker-copy.pub", makerPub);
             return Signed("P.zip", maker);
         },
         true, "(system key)"},
        {"trust.conf alone: a policy with no key",
         [&] {
             // Counter 5 satisfies the floor of 1, so what refuses the package is the lack of a
             // key.
             Install(SystemFolder(), "trust.conf", "minimum-counter = 1\n");
             return Signed("P.zip", maker, 5);
         },
         false, refused + "no trusted key is installed"},
        {"revoked alone: a policy with no key",
         [&] {
             // The id listed belongs to no key used here; the file's presence is what puts a
             // policy in force.
             Install(SystemFolder(), "revoked", "0123456789ABCDEF\n");
             return Unsigned("P.zip");
         },
         false, refused + "no trusted key is installed"},
        {"an empty key folder refuses every package",
         [&] {
             fs::create_directories(SystemKeys());
             return Unsigned("P.zip");
         },
         false, refused + "no trusted key is installed"},
        {"a setting given twice in trust.conf",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter = 5\n\nminimum-counter = 0\n");
             return Signed("P.zip", maker, 6);
         },
         false,
         refused + "this station's signature policy cannot be used: " + SystemFolder() +
             "/trust.conf cannot be used (line 3: \"minimum-counter\" is set again (first on line 1))"},
        {"a model's floor given twice, once with its C",
         [&] {
             // C300 and 300 name the same model. With counter 6 the first floor, 7, would refuse
             // and the second, 1, would accept, so picking either one silently would change the
             // outcome.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter.C300 = 7\nminimum-counter.300 = 1\n");
             return Signed("P.zip", maker, 6, WithFirmware());
         },
         false, "/trust.conf cannot be used (line 2: \"minimum-counter.300\" is set again (first on line 1))"},
        {"two trusted keys with one id",
         [&] {
             // Different keys under one id leave it open which of them an id refers to, so the
             // package is refused although the maker's real key is among them.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemKeys(), "twin.pub", SIGNATURE_PublicKeyText(sameId.key));
             return Signed("P.zip", maker);
         },
         false, refused + "two of this station's trusted keys carry the key id " + maker.Id()},
    };
    // One gauge serves all rows, on the port the refused rows pass to the runner. What it has
    // received by the end therefore speaks for every refused row at once.
    GaugeSim gauge(4, TestDataHome());
    gauge.SwitchOn();
    std::size_t ran = 0;
    for (const PolicyCase& c : cases) {
        if ((c.onlyAsRoot && !Root()) || (c.notAsRoot && Root()))
            continue;
        // The framework calls SetUp() once per test, not per row, so the loop does it. It must
        // come before prepare, as it deletes the packages folder.
        SetUp();
        const std::string package = c.prepare();
        // Listing needs no gauge, so rows that load send nothing. Refused rows ask for a real
        // update, which is what gives the check on the gauge after the loop its meaning.
        Runner runner(c.loads ? std::vector<std::string> {"--list", package} : std::vector<std::string> {"--port", "4", package});
        const int code = runner.Wait(30);
        // Comes only after the runner has ended, since it gives back the permissions whose absence
        // the row is testing.
        TearDown();
        EXPECT_EQ(code, c.loads ? 0 : 2) << c.what << "\n" << runner.Output();
        EXPECT_NE(runner.Output().find(c.says), std::string::npos) << c.what << "\n" << runner.Output();
        // The general error line must be there in addition to the row's own cause.
        if (!c.loads) {
            EXPECT_NE(runner.Output().find("Error : Package signature not valid!"), std::string::npos) << c.what;
        }
        ++ran;
    }
    // Two rows need root and two must not have it, so either way two are skipped. The bound leaves
    // room for one more and fails if the table is mostly passed over.
    EXPECT_GE(ran, cases.size() - 3);
    // Nothing refused reached the gauge.
    EXPECT_FALSE(gauge.UpdateCommandReceived());
    EXPECT_TRUE(gauge.SettingsFrames().empty());
}

// Each kind of refusal carries its stable code in the runner's package event (the event's shape
// held to the shipped schema), and tarvik-pkg's report carries the same.
TEST_F(TrustPolicyTable, EachRefusalCarriesItsCode)
{
    const KeyPair maker, stranger;
    const std::string makerPub = SIGNATURE_PublicKeyText(maker.key);
    struct CodeCase {
        // Compared as a whole string, unlike the messages in the table above: a changed code fails
        // here even if the wording stays.
        const char* code;
        std::function<std::string()> prepare;
    };
    const std::vector<CodeCase> cases = {
        {"signature-missing",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             return Unsigned("P.zip");
         }},
        {"signature-untrusted",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             return Signed("P.zip", stranger);
         }},
        {"signature-invalid",
         [&] {
             // The key is trusted, so this is not "signature-untrusted": a signature made for
             // another file name counts as invalid.
             Install(SystemKeys(), "maker.pub", makerPub);
             return RenamedAndZippedAgain(maker);
         }},
        {"signature-revoked",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "revoked", maker.Id() + "\n");
             return Signed("P.zip", maker);
         }},
        {"below-floor",
         [&] {
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-counter = 5\n");
             return Signed("P.zip", maker, 4);
         }},
        {"policy-unusable",
         [&] {
             // Counter 9 would clear the floor that was meant, so the code must come from the
             // unusable trust.conf and not from the floor.
             Install(SystemKeys(), "maker.pub", makerPub);
             Install(SystemFolder(), "trust.conf", "minimum-count = 5\n");
             return Signed("P.zip", maker, 9);
         }},
    };
    for (const CodeCase& c : cases) {
        SetUp();
        const std::string package = c.prepare();
        // No simulated gauge is switched on in this test. The runner gets a port all the same, and
        // the refusal is expected before a gauge is needed.
        Runner runner({"--json", "--port", "4", package});
        EXPECT_EQ(runner.Wait(30), 2) << c.code << "\n" << runner.Output();
        // Judges the same package under the same folders, so it has to run before TearDown(). Its
        // exit code for a refusal is 1, where the runner's is 2.
        Runner report({"--json", "verify", package}, {}, TARVIK_PKG_PATH);
        EXPECT_EQ(report.Wait(30), 1) << c.code << "\n" << report.Output();
        TearDown();
        QJsonObject event;
        // The runner writes one JSON object per line. A line that is not JSON parses to an empty
        // object and is passed over; with no package event at all, event stays empty and the code
        // comparison fails.
        for (const QString& line : QString::fromStdString(runner.Output()).split('\n'))
            if (const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object(); object["event"] == "package")
                event = object;
        EXPECT_EQ(event["code"].toString().toStdString(), c.code) << runner.Output();
        EXPECT_FALSE(event["cause"].toString().isEmpty()) << c.code;
        // Unlike the runner's output, the report is a single JSON document and is parsed whole.
        const QJsonObject verified = QJsonDocument::fromJson(QByteArray::fromStdString(report.Output())).object();
        EXPECT_EQ(verified["code"].toString().toStdString(), c.code) << report.Output();
        EXPECT_EQ(verified["signature"].toObject()["code"].toString().toStdString(), c.code) << report.Output();
    }
}

// Root's rule for the system's files: every file of the policy and every folder on its path must
// be root's alone (here: this user's, up to the test's own folder). Each row breaks it once, for a
// package that would otherwise load, and the runner then refuses every package, naming the file
// and why; a row whose file must belong to another user runs only where the test may chown.
TEST_F(TrustPolicyTable, OnlyFilesThatRootAloneMayWriteAreTrusted)
{
    const KeyPair maker;
    const std::string makerPub = SIGNATURE_PublicKeyText(maker.key);
    // Lies outside the system folder so that links can lead out of it. SetUp() does not know of
    // it, so this test removes it itself.
    const std::string elsewhere = TestDataHome() + "/elsewhere";
    // The complete policy under which the package loads: key, floor of 1 and a revoked file with
    // only a comment. Most rows start from it and then spoil one thing, so that thing alone
    // explains the refusal.
    auto good = [&] {
        Install(SystemKeys(), "maker.pub", makerPub);
        Install(SystemFolder(), "trust.conf", "minimum-counter = 1\n");
        Install(SystemFolder(), "revoked", "# none yet\n");
    };
    // Replaces the whole mode instead of adding to it, so the result does not depend on the umask.
    // Rows pass the normal mode plus one bit: 0644 with group write gives 0664, 0755 with write
    // for others gives 0757.
    auto mode = [](const std::string& path, fs::perms perms) { fs::permissions(path, perms); };
    // lchown changes the path itself and does not follow a link, so a row gives away exactly what
    // it names.
    auto give = [](const std::string& path) { EXPECT_EQ(::lchown(path.c_str(), 4321, 4321), 0) << path; };
    // Makes trusted-keys itself a link. It cannot be combined with good(), which creates a real
    // folder of that name and would make creating the link fail.
    auto keysLinkTo = [&](const std::string& target) {
        fs::create_directories(target);
        WriteWholeFile(target + "/maker.pub", makerPub);
        fs::create_directories(SystemFolder());
        fs::create_directory_symlink(target, SystemKeys());
    };
    using P = fs::perms;
    const P file = P::owner_read | P::owner_write | P::group_read | P::others_read;                   // 0644
    const P folder = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;  // 0755
    struct Row {
        const char* what;
        std::function<void()> prepare;
        std::string says;  // empty: the package loads
        bool onlyAsRoot = false;
    };
    const std::vector<Row> rows = {
        {"all root's", good, ""},
        {"a key that links to root's file in another of root's folders",
         [&] {
             // Swaps the installed key for a link to the same key elsewhere. Links as such are
             // allowed, as long as what they lead to keeps the rule.
             good();
             fs::remove(SystemKeys() + "/maker.pub");
             fs::create_directories(elsewhere);
             WriteWholeFile(elsewhere + "/maker.pub", makerPub);
             fs::create_symlink(elsewhere + "/maker.pub", SystemKeys() + "/maker.pub");
         },
         ""},
        {"a key file writable by others", [&] { good(), mode(SystemKeys() + "/maker.pub", file | P::others_write); },
         SystemKeys() + "/maker.pub is writable by others"},
        {"a key file writable by its group", [&] { good(), mode(SystemKeys() + "/maker.pub", file | P::group_write); },
         SystemKeys() + "/maker.pub is writable by its group"},
        {"a key file the operator owns", [&] { good(), give(SystemKeys() + "/maker.pub"); },
         SystemKeys() + "/maker.pub is not owned by root (its owner is uid 4321)", true},
        {"trusted-keys/ writable by others", [&] { good(), mode(SystemKeys(), folder | P::others_write); },
         SystemKeys() + " is writable by others"},
        {"trusted-keys/ a link to a folder the operator owns",
         [&] {
             // Only the folder is given away; the key file in it and the link keep their owner.
             // The rule thus covers the folder a link leads to, and the message names both ends.
             keysLinkTo(elsewhere);
             give(elsewhere);
         },
         SystemKeys() + " leads to " + elsewhere + ", and " + elsewhere + " is not owned by root (its owner is uid 4321)", true},
        {"trusted-keys/ a link to a folder anybody may write",
         [&] {
             // Mode 0777 lets the group write as well, but the expected message speaks of others.
             keysLinkTo(elsewhere);
             mode(elsewhere, P::all);
         },
         SystemKeys() + " leads to " + elsewhere + ", and " + elsewhere + " is writable by others"},
        {"trust.conf writable by others", [&] { good(), mode(SystemFolder() + "/trust.conf", file | P::others_write); },
         SystemFolder() + "/trust.conf is writable by others"},
        {"trust.conf the operator owns", [&] { good(), give(SystemFolder() + "/trust.conf"); },
         SystemFolder() + "/trust.conf is not owned by root (its owner is uid 4321)", true},
        {"revoked writable by its group", [&] { good(), mode(SystemFolder() + "/revoked", file | P::group_write); },
         SystemFolder() + "/revoked is writable by its group"},
        {"revoked the operator owns", [&] { good(), give(SystemFolder() + "/revoked"); },
         SystemFolder() + "/revoked is not owned by root (its owner is uid 4321)", true},
        {"the system folder writable by its group", [&] { good(), mode(SystemFolder(), folder | P::group_write); },
         SystemFolder() + " is writable by its group"},
        {"a folder on the system folder's path writable by others", [&] { good(), mode(TestDataHome(), P::all); },
         TestDataHome() + " is writable by others"},
    };
    // Longer than the prefix in the first table, since every refusal in this one is about the
    // policy itself and not about the package.
    const std::string refused =
        "did not load (30): its signature is refused here: this station's signature policy cannot be used: ";
    for (const Row& row : rows) {
        // Passes over the row alone with a printed note; the framework's own skip would end the
        // whole test.
        if (row.onlyAsRoot && !Root()) {
            std::printf("[  SKIPPED ] %s: only root may give a file to another user here\n", row.what);
            continue;
        }
        SetUp();
        std::error_code ignored;
        // Clearing the system folder removes a link in it but not what the link leads to, so the
        // target needs its own removal before the next row.
        fs::remove_all(elsewhere, ignored);
        row.prepare();
        // Counter 5 is well over the floor of 1 and the signer is the installed key, so the
        // package gives no reason of its own to be refused.
        const std::string package = Signed("P.zip", maker, 5);
        Runner runner({"--list", package});
        const int code = runner.Wait(30);
        // Runs while the row's fault is still in place, because its verdict is compared with the
        // runner's below.
        Runner keys({"keys"}, {}, TARVIK_PKG_PATH);
        const int keysCode = keys.Wait(30);
        // Undoes the row that opens the data home to everybody. That folder is on the path of
        // every policy file, so left open it would make later rows fail for the wrong reason. It
        // is done before the checks, since the rows that load leave the loop body early.
        fs::permissions(TestDataHome(), P::owner_all);
        TearDown();
        // Rows that load are the control: they show that the policy good() builds is accepted,
        // without which the refusals would prove nothing.
        if (row.says.empty()) {
            EXPECT_EQ(code, 0) << row.what << "\n" << runner.Output();
            EXPECT_NE(runner.Output().find("(system key)"), std::string::npos) << row.what << "\n" << runner.Output();
            continue;
        }
        EXPECT_EQ(code, 2) << row.what << "\n" << runner.Output();
        // Prefix and cause are searched as one string, so the named path and its fault must follow
        // directly.
        EXPECT_NE(runner.Output().find(refused + row.says), std::string::npos) << row.what << "\n" << runner.Output();
        // tarvik-pkg keys says the same, and fails: no package can load.
        EXPECT_EQ(keysCode, 1) << row.what << "\n" << keys.Output();
        EXPECT_NE(keys.Output().find("Refused: every package, because " + row.says), std::string::npos) << row.what << "\n"
                                                                                                        << keys.Output();
    }
    std::error_code ignored;
    fs::remove_all(elsewhere, ignored);
}

// The shipped runner takes its trust folder from its build alone: pointed at a folder of the
// test's whose policy refuses every package, it loads the package exactly as it does without the
// variable (whatever the machine's own policy makes of it), while the tests' build refuses it.
TEST_F(TrustPolicyTable, TheShippedRunnerIgnoresTheEnvironment)
{
    // A trust.conf that makes the policy unusable refuses every package, which makes it easy to
    // see whether a runner has read this folder.
    Install(SystemFolder(), "trust.conf", "not a setting\n");
    const std::string package = Unsigned("P.zip");
    // The control: the tests' build does read the folder and refuses, so the file works as bait
    // for the runs below.
    Runner tests({"--list", package});
    EXPECT_EQ(tests.Wait(30), 2) << tests.Output();
    EXPECT_NE(tests.Output().find("trust.conf cannot be used"), std::string::npos) << tests.Output();
    // The baseline. The machine may have a policy of its own, so the exit code is recorded and not
    // fixed in advance.
    Runner plain({"--list", package}, {{"TARVIK_TEST_TRUST_FOLDER", ""}}, TARVIK_SHIPPED_CLI_PATH);
    const int plainCode = plain.Wait(30);
    // The same shipped runner, now with both variables pointing at the test's folders. Only the
    // environment differs from the baseline.
    Runner pointed({"--list", package}, {{"TARVIK_TEST_TRUST_FOLDER", SystemFolder()}, {"TARVIK_TRUSTED_KEYS_DIR", SystemKeys()}},
                   TARVIK_SHIPPED_CLI_PATH);
    EXPECT_EQ(pointed.Wait(30), plainCode) << pointed.Output();
    // Equal exit codes alone could come from two different refusals, so the output must also show
    // no trace of the test's trust.conf or its folder.
    EXPECT_EQ(pointed.Output().find("trust.conf cannot be used"), std::string::npos) << pointed.Output();
    EXPECT_EQ(pointed.Output().find(SystemFolder()), std::string::npos) << pointed.Output();
}

// tarvik-pkg keys: the policy in force, each key, each file skipped, the floors and revocations.
TEST_F(TrustPolicyTable, KeysSaysThePolicyInForce)
{
    // Runs before anything is installed, on the folders SetUp() has just cleared. No policy is a
    // valid state and gives exit code 0.
    Runner none({"keys"}, {}, TARVIK_PKG_PATH);
    EXPECT_EQ(none.Wait(30), 0);
    EXPECT_NE(none.Output().find("Policy: none: no trusted key is installed, so packages load unchecked"), std::string::npos)
        << none.Output();

    // One station that shows everything at once: a usable key, an empty key file, a user key that
    // is ignored, both kinds of floor and a revocation.
    const KeyPair maker, user;
    Install(SystemKeys(), "maker.pub", SIGNATURE_PublicKeyText(maker.key));
    Install(SystemKeys(), "broken.pub", "");
    Install(UserKeys(), "mine.pub", SIGNATURE_PublicKeyText(user.key));
    Install(SystemFolder(), "trust.conf", "minimum-counter = 3\nminimum-counter.C300 = 9\n");
    // Written in lower case, while the reports below are expected to show it in capitals.
    Install(SystemFolder(), "revoked", "0123456789abcdef\n");
    Runner text({"keys"}, {}, TARVIK_PKG_PATH);
    EXPECT_EQ(text.Wait(30), 0);
    // Each text is searched with a line end after it, so "Trusted keys: 1" cannot pass for 10 or
    // more. The plain literals are wrapped in std::string because all elements of the list must
    // have one type.
    for (const std::string& line :
         {"Policy: system keys, from " + SystemKeys() + ": only packages signed by one of them load",
          std::string("Trusted keys: 1"),
          "  " + maker.Id() + "  " + SIGNATURE_Fingerprint(maker.key) + "  " + SystemKeys() + "/maker.pub",
          "Skipped: " + SystemKeys() + "/broken.pub: empty",
          "Ignored: the keys in " + UserKeys() + " (the system's policy is in force)", std::string("  every package 3"),
          std::string("  C300 9"), std::string("  0123456789ABCDEF")})
        EXPECT_NE(text.Output().find(line + "\n"), std::string::npos) << line << "\n" << text.Output();

    Runner json({"keys", "--json"}, {}, TARVIK_PKG_PATH);
    EXPECT_EQ(json.Wait(30), 0);
    const QJsonObject policy = QJsonDocument::fromJson(QByteArray::fromStdString(json.Output())).object();
    EXPECT_EQ(policy["policy"].toString(), "system");
    EXPECT_FALSE(policy["refusesAll"].toBool());
    // Fatal, because the next line takes the first element and there must be one. The count also
    // shows that neither the empty file nor the user's key is listed as a key.
    ASSERT_EQ(policy["keys"].toArray().size(), 1);
    const QJsonObject key = policy["keys"].toArray()[0].toObject();
    EXPECT_EQ(key["keyId"].toString().toStdString(), maker.Id());
    EXPECT_EQ(key["fingerprint"].toString().toStdString(), SIGNATURE_Fingerprint(maker.key));
    EXPECT_EQ(key["source"].toString(), "system");
    ASSERT_EQ(policy["skipped"].toArray().size(), 1);
    EXPECT_EQ(policy["skipped"].toArray()[0].toObject()["why"].toString(), "empty");
    EXPECT_EQ(policy["minimumCounter"].toInt(), 3);
    // The file says C300; the JSON gives the model as the plain number 300.
    EXPECT_EQ(policy["modelMinimumCounters"].toArray()[0].toObject()["model"].toInt(), 300);
    EXPECT_EQ(policy["revoked"].toArray()[0].toString(), "0123456789ABCDEF");
    EXPECT_EQ(policy["userKeysIgnored"].toString().toStdString(), UserKeys());

    // With no usable key the policy refuses every package, and says so.
    fs::remove(SystemKeys() + "/maker.pub");
    Runner refusing({"keys"}, {}, TARVIK_PKG_PATH);
    // Exit code 1 now, where the same command gave 0 with a usable key, so a script can tell a
    // station that refuses everything.
    EXPECT_EQ(refusing.Wait(30), 1);
    EXPECT_NE(refusing.Output().find("Refused: every package, because no trusted key can be used"), std::string::npos)
        << refusing.Output();
}

// The package event and the run's record keep the signature as the load found it: the state,
// the signer's fingerprint, the counter and the data file's hash.
TEST_F(TrustPolicyTable, TheRecordKeepsTheSignature)
{
    const KeyPair maker;
    Install(SystemKeys(), "maker.pub", SIGNATURE_PublicKeyText(maker.key));
    // Counter 8 is given so that the event and the record have a value to carry; no floor is set
    // in this test.
    const std::string package = Signed("P.zip", maker, 8);
    GaugeBehaviour application;
    application.bootloader = false;
    GaugeSim gauge(4, TestDataHome(), application);
    gauge.SwitchOn();
    Runner run({"--json", "--port", "4", package});
    // Fatal, since without a finished run there would be no event and no record worth comparing.
    ASSERT_EQ(run.Wait(60), 0) << run.Output();
    QJsonObject event;
    // Looks through the output line by line, one JSON object each, and keeps the package event.
    for (const QByteArray& line : QByteArray::fromStdString(run.Output()).split('\n'))
        if (QJsonDocument::fromJson(line).object()["event"].toString() == "package")
            event = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(event["signature"].toString(), "verified");
    EXPECT_EQ(event["keyId"].toString().toStdString(), maker.Id());
    EXPECT_EQ(event["fingerprint"].toString().toStdString(), SIGNATURE_Fingerprint(maker.key));
    EXPECT_EQ(event["counter"].toInt(), 8);

    // A separate process reads the record back, so it must have been stored and not merely printed
    // by the run.
    Runner records({"records", "--json", "--limit", "1"});
    ASSERT_EQ(records.Wait(30), 0) << records.Output();
    const QJsonObject record =
        QJsonDocument::fromJson(QByteArray::fromStdString(records.Output())).object()["runs"].toArray()[0].toObject();
    // The record uses other names than the event for the same facts: keyFingerprint for
    // fingerprint and signatureCounter for counter.
    EXPECT_EQ(record["outcome"].toString(), "passed");
    EXPECT_EQ(record["signature"].toString(), "verified");
    EXPECT_EQ(record["keyId"].toString().toStdString(), maker.Id());
    EXPECT_EQ(record["keyFingerprint"].toString().toStdString(), SIGNATURE_Fingerprint(maker.key));
    EXPECT_EQ(record["signatureCounter"].toInt(), 8);
    // Rebuilt from the same records, which relies on PACKAGE_BuildDat giving the same bytes each
    // time. The hash is of the data file inside the package, while packageSha256 below is of the
    // archive around it.
    const std::string dat = PACKAGE_BuildDat(kRecords);
    EXPECT_EQ(record["dataSha256"].toString().toStdString(),
              SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(dat.data()), dat.size()));
    EXPECT_EQ(record["packageSha256"].toString().toStdString(), Sha256Of(package));
}

// show and extract send nothing to a gauge: they read a package whatever the station's policy,
// and say how it stands under it; list and verify judge it as the updater would.
TEST_F(TrustPolicyTable, ExtractAndShowReadAnyPackage)
{
    const KeyPair maker;
    // With this key installed the unsigned package is one the updater refuses, so reading it shows
    // that extract and show do not depend on the policy.
    Install(SystemKeys(), "maker.pub", SIGNATURE_PublicKeyText(maker.key));
    const std::string package = Unsigned("P.zip");
    // The output goes below the packages folder, so the next SetUp() clears it away.
    Runner extract({"extract", package, Packages() + "/out"}, {}, TARVIK_PKG_PATH);
    EXPECT_EQ(extract.Wait(30), 0) << extract.Output();
    EXPECT_TRUE(fs::exists(Packages() + "/out/items.txt"));
    Runner show({"show", package}, {}, TARVIK_PKG_PATH);
    // Exit code 0 although the package would be refused: showing it succeeded, and the refusal is
    // only part of the text.
    EXPECT_EQ(show.Wait(30), 0) << show.Output();
    EXPECT_NE(show.Output().find("Signature: none (unsigned); the updater refuses it here: the package has no signature"),
              std::string::npos)
        << show.Output();
    // The same package and policy as above, but verify turns the refusal into exit code 1.
    Runner verify({"verify", package}, {}, TARVIK_PKG_PATH);
    EXPECT_EQ(verify.Wait(30), 1) << verify.Output();
}
