// Entry point of the tests of the formats alone (no Qt, no run-time): a fresh data folder, then
// every test.
#include "tests/support/testenv.h"

#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The system's signature policy is the tests' own (none, unless a test sets one).
    ::setenv("TARVIK_TEST_TRUST_FOLDER", (TestDataHome() + "/etc-tarvik").c_str(), 1);
    // Its files are held to root's rule up to that folder, with this user as root.
    ::setenv("TARVIK_TEST_TRUST_TOP", TestDataHome().c_str(), 1);
    ::setenv("TARVIK_TEST_TRUST_OWNER", std::to_string(::geteuid()).c_str(), 1);
    // Files and folders made as root makes them: writable by their owner alone.
    ::umask(022);
    std::snprintf(gacAppDataPath, sizeof gacAppDataPath, "%s", TestDataFolder().c_str());
    std::filesystem::create_directories(TestDataFolder());
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(TestDataHome(), ignored);
    return result;
}
