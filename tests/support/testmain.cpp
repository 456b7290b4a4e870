// Test entry point: a fresh data folder, the run-time offscreen, then every test.
#include "tests/support/testenv.h"

#include "app/recording.h"
#include "app/startup.h"
#include "package/updatelist.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::setenv("XDG_DATA_HOME", TestDataHome().c_str(), 1);
    // The system's signature policy is the tests' own (none, unless a test sets one).
    ::setenv("TARVIK_TEST_TRUST_FOLDER", (TestDataHome() + "/etc-tarvik").c_str(), 1);
    // Its files are held to root's rule up to that folder, with this user as root.
    ::setenv("TARVIK_TEST_TRUST_TOP", TestDataHome().c_str(), 1);
    ::setenv("TARVIK_TEST_TRUST_OWNER", std::to_string(::geteuid()).c_str(), 1);
    // Files and folders made as root makes them: writable by their owner alone.
    ::umask(022);
    // So are the system's records settings: no server, unless a test names one.
    ::setenv("TARVIK_RECORDS_SYSTEM_CONF", (TestDataHome() + "/system-records.conf").c_str(), 1);
    ::unsetenv("TARVIK_RECORDS_SERVER");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    InitRunTime(argc, argv);
    uiseam::CloseMessagePopupsAtOnce(true);
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    int result = RUN_ALL_TESTS();
    // As the program does at shutdown.
    RECORDING_Close();
    UPDATELIST_ClearListAndFreeMem();
    CloseRunTime();
    std::error_code ignored;
    std::filesystem::remove_all(TestDataHome(), ignored);
    return result;
}
