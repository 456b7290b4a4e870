/*
 * Gives the fuzz targets a data home per process and a signing key pair that is the same in every
 * run. Each is made on first use and kept in a function static, so later calls return the same
 * object.
 */
#include "fuzz/fuzzdata.h"

#include "app/startup.h"
#include "package/signature.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sodium.h>
#include <unistd.h>

namespace fs = std::filesystem;

const std::string& FUZZ_DataHome()
{
    static std::string sHome;
    if (!sHome.empty())
        return sHome;
    sHome = (fs::temp_directory_path() / ("tarvik-fuzz-" + std::to_string(getpid()))).string();
    fs::create_directories(sHome + "/Tarvik/logfile.txt");  // a folder: log entries are dropped
    setenv("XDG_DATA_HOME", sHome.c_str(), 1);
    setenv("TARVIK_TEST_TRUST_FOLDER", (sHome + "/etc-tarvik").c_str(), 1);
    // Its files are held to root's rule up to that folder, with this user as root.
    setenv("TARVIK_TEST_TRUST_TOP", sHome.c_str(), 1);
    setenv("TARVIK_TEST_TRUST_OWNER", std::to_string(::geteuid()).c_str(), 1);
    std::snprintf(gacAppDataPath, sizeof gacAppDataPath, "%s/Tarvik", sHome.c_str());
    // Registered after sHome is constructed, so it runs before that string is destroyed. The error
    // code keeps a failed removal from throwing during exit.
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(sHome, ignored);
    });
    return sHome;
}

namespace {

struct FixedKeys {
    SecretKey secret;
    PublicKey key;
    FixedKeys()
    {
        // The key pair follows from the seed alone, so signatures stored in a kept corpus still
        // verify in later runs.
        std::array<uint8_t, crypto_sign_SEEDBYTES> seed {};
        seed.fill(0x5A);
        crypto_sign_seed_keypair(key.key.data(), secret.key.data(), seed.data());
        secret.id.fill(0x42);
        key.id = secret.id;
    }
};

const FixedKeys& Keys()
{
    static const FixedKeys sKeys;
    return sKeys;
}

}  // namespace

const SecretKey& FUZZ_SigningSecret()
{
    return Keys().secret;
}

const PublicKey& FUZZ_SigningKey()
{
    return Keys().key;
}
