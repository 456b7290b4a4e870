// What was checked is what runs, in the window: a package loaded, then replaced at its path by
// another validly signed package before Start, still sends the bytes loaded; a policy changed
// after the load (a key revoked) refuses the package at Start, before anything is sent.
#include "app/applogic.h"
#include "app/recording.h"
#include "package/packagebuilder.h"
#include "package/signature.h"
#include "platform/ui.h"
#include "tests/support/keypair.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"
#include "tests/support/updaterun.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

class PinnedPackage : public UpdateRun {
protected:
    void SetUp() override
    {
        UpdateRun::SetUp();
        std::error_code ignored;
        fs::remove_all(System(), ignored);
        fs::create_directories(System() + "/trusted-keys");
        WriteWholeFile(System() + "/trusted-keys/maker.pub", SIGNATURE_PublicKeyText(maker.key));
    }
    void TearDown() override
    {
        UpdateRun::TearDown();
        std::error_code ignored;
        fs::remove_all(System(), ignored);
    }
    static std::string System() { return TestDataHome() + "/etc-tarvik"; }
    std::string Path() const { return TestDataHome() + "/packages/Update.zip"; }

    // A signed release with a firmware of its own: its archive's bytes.
    std::string Release(const char* version, std::size_t firmwareBytes, long long counter)
    {
        const std::vector<uint8_t> firmware = PACKAGE_FirmwareImage(firmwareBytes, 300);
        // Every release is an Update.zip: its data file is Update.dat.
        fs::create_directories(TestDataHome() + "/releases");
        const std::string path = TestDataHome() + "/releases/Update.zip";
        EXPECT_EQ(PACKAGE_WriteZip(path,
                                   {{UPDATE_ITEM_FIRMWARE, version, PACKAGE_HexFromImage(firmware, 0x5000), {}},
                                    {UPDATE_ITEM_DELETE_ALL_PROBES, "D1", {}, {}}},
                                   &maker.secret, counter),
                  0);
        const std::string bytes = ReadWholeFile(path);
        fs::remove(path);
        images[bytes] = firmware;
        return bytes;
    }

    // The package loaded and the gauge's port opened, as the operator does.
    void LoadAndOpen(const std::string& bytes)
    {
        PlugInGauge();
        WriteWholeFile(Path(), bytes);
        uiseam::AnswerNextFileSelection(Path());
        ASSERT_TRUE(Click("PANEL_LOAD_FILE"));
        ASSERT_EQ(APPLOGIC_GetState(), APP_STATE_READY) << StatusBoxText();
        SetComPortValue(kGaugePort);
        ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    }

    // Replaces the file at the path whole, as a copy or a download over it does.
    void Swap(const std::string& bytes)
    {
        WriteWholeFile(Path() + ".new", bytes);
        fs::rename(Path() + ".new", Path());
    }

    static std::string Sha256(const std::string& bytes)
    {
        return SIGNATURE_Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    KeyPair maker;
    std::map<std::string, std::vector<uint8_t>> images;
};

}  // namespace

TEST_F(PinnedPackage, AFileSwappedAfterLoadChangesNothingSent)
{
    const std::string v302 = Release("v3.02", 2 * 1024 + 7, 302), v250 = Release("v2.50", 1024 + 3, 250);
    LoadAndOpen(v302);
    Swap(v250);  // older, but signed by the same key: it would load
    Run();
    EXPECT_TRUE(Green()) << StatusBoxText();
    EXPECT_EQ(gauge->Firmware(), images[v302]);
    EXPECT_NE(StatusBoxText().find("Package Update.zip changed on disk since it was loaded: the loaded one runs; Load again "
                                   "to take the new one"),
              std::string::npos)
        << StatusBoxText();
    ASSERT_TRUE(RecordsWritten());
    EXPECT_EQ(RECORDING_LastRun().packageSha256, Sha256(v302));
    EXPECT_EQ(RECORDING_LastRun().signatureCounter, 302);

    // The same bytes copied over the file again are no change.
    Click("PANEL_RESET_NEXT");
    Swap(v302);
    Run();
    EXPECT_TRUE(Green());
    EXPECT_EQ(StatusBoxText().find("changed on disk"), std::string::npos) << StatusBoxText();
}

// Each row changes the policy after the load; Start then refuses the package with its cause.
TEST_F(PinnedPackage, APolicyChangedAfterLoadRefusesAtStart)
{
    struct Row {
        const char* what;
        std::function<void()> change;
        std::string cause;
    };
    const std::vector<Row> rows = {
        {"its key revoked", [&] { WriteWholeFile(System() + "/revoked", maker.Id() + "\n"); },
         "the key " + maker.Id() + " that signed it is revoked on this station"},
        {"its key removed, another left",
         [&] {
             const KeyPair other;
             fs::remove(System() + "/trusted-keys/maker.pub");
             WriteWholeFile(System() + "/trusted-keys/other.pub", SIGNATURE_PublicKeyText(other.key));
         },
         "it is signed by key " + maker.Id() + ", which this station does not trust"},
        {"the floor raised", [&] { WriteWholeFile(System() + "/trust.conf", "minimum-counter = 303\n"); },
         "it is older than this station allows (release counter 302, at least 303 is needed)"},
        {"the floor made writable by others",
         [&] {
             WriteWholeFile(System() + "/trust.conf", "minimum-counter = 1\n");
             fs::permissions(System() + "/trust.conf", fs::perms::others_write, fs::perm_options::add);
         },
         "this station's signature policy cannot be used: " + System() + "/trust.conf is writable by others"},
    };
    for (const Row& row : rows) {
        SetUp();
        LoadAndOpen(Release("v3.02", 1024, 302));
        row.change();
        ASSERT_TRUE(Click("PANEL_START_UPDATE"));
        EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_NO_FILE) << row.what;
        EXPECT_NE(StatusBoxText().find("Error : Package signature not valid!\nRefused at the start: " + row.cause),
                  std::string::npos)
            << row.what << "\n"
            << StatusBoxText();
        EXPECT_FALSE(PanelButton("PANEL_START_UPDATE")->isEnabled()) << row.what;
        EXPECT_FALSE(gauge->UpdateCommandReceived()) << row.what;
        EXPECT_TRUE(gauge->SettingsFrames().empty()) << row.what;
        TearDown();
    }
}
