// A hostile or broken data folder, met by the runner as a program: each file the tool opens there
// replaced by a link to a file outside, a dangling link, a FIFO or a folder; a port link to what is
// no serial device; the folder read-only or full. No case may hang, write through to the file
// outside or make the dangling link's target, and each says what is wrong in the log or on stderr.
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "sim/pseudoterminal.h"
#include "tests/support/runner.h"
#include "tests/support/smalldisk.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

enum class Kind { Link, Dangling, Fifo, Folder };
enum class Disk { Ordinary, ReadOnly, Full };

struct Case {
    const char* name;
    const char* file;  // in the data folder; empty: none is spoilt
    Kind kind;
    Disk disk;
    int exitCode;
    const char* says;  // in the log or the program's output
};

const Case kCases[] = {
    {"LogIsALink", "logfile.txt", Kind::Link, Disk::Ordinary, 1, "cannot be written (a symbolic link)"},
    {"LogIsADanglingLink", "logfile.txt", Kind::Dangling, Disk::Ordinary, 1, "cannot be written (a symbolic link)"},
    {"LogIsAFifo", "logfile.txt", Kind::Fifo, Disk::Ordinary, 1, "cannot be written (not a regular file)"},
    {"LogIsAFolder", "logfile.txt", Kind::Folder, Disk::Ordinary, 1, "cannot be written (a folder)"},
    {"ProbeFileIsALink", "test.tmp", Kind::Link, Disk::Ordinary, 1, "CheckAppDataFolderExists::test.tmp a symbolic link"},
    {"ProbeFileIsADanglingLink", "test.tmp", Kind::Dangling, Disk::Ordinary, 1,
     "CheckAppDataFolderExists::test.tmp a symbolic link"},
    {"ProbeFileIsAFifo", "test.tmp", Kind::Fifo, Disk::Ordinary, 1, "CheckAppDataFolderExists::test.tmp not a regular file"},
    {"ProbeFileIsAFolder", "test.tmp", Kind::Folder, Disk::Ordinary, 1, "CheckAppDataFolderExists::test.tmp a folder"},
    {"PortFileIsALink", "comportnum.dat", Kind::Link, Disk::Ordinary, 1, "SaveComPort::comportnum.dat a symbolic link"},
    {"PortFileIsADanglingLink", "comportnum.dat", Kind::Dangling, Disk::Ordinary, 1,
     "SaveComPort::comportnum.dat a symbolic link"},
    {"PortFileIsAFifo", "comportnum.dat", Kind::Fifo, Disk::Ordinary, 1, "SaveComPort::comportnum.dat not a regular file"},
    {"PortFileIsAFolder", "comportnum.dat", Kind::Folder, Disk::Ordinary, 1, "SaveComPort::comportnum.dat a folder"},
    {"LockIsALink", "package.lock", Kind::Link, Disk::Ordinary, 2, "LoadUpdateFile::package.lock a symbolic link"},
    {"LockIsADanglingLink", "package.lock", Kind::Dangling, Disk::Ordinary, 2, "LoadUpdateFile::package.lock a symbolic link"},
    {"LockIsAFifo", "package.lock", Kind::Fifo, Disk::Ordinary, 2, "LoadUpdateFile::package.lock not a regular file"},
    {"LockIsAFolder", "package.lock", Kind::Folder, Disk::Ordinary, 2, "LoadUpdateFile::package.lock a folder"},
    // The extraction target is removed first: whatever stood there is never written through.
    {"PackageDataIsALink", "Case.dat", Kind::Link, Disk::Ordinary, 1, "STATE::APP_STATE_READY"},
    {"PackageDataIsADanglingLink", "Case.dat", Kind::Dangling, Disk::Ordinary, 1, "STATE::APP_STATE_READY"},
    {"PackageDataIsAFifo", "Case.dat", Kind::Fifo, Disk::Ordinary, 1, "STATE::APP_STATE_READY"},
    {"PackageDataIsAFolder", "Case.dat", Kind::Folder, Disk::Ordinary, 2, "cannot create the extracted file: File exists"},
    // The records of the run are not written, and the run goes on.
    {"RecordsAreALink", "records.sqlite", Kind::Link, Disk::Ordinary, 1, "Not Written: records.sqlite a symbolic link"},
    {"RecordsAreADanglingLink", "records.sqlite", Kind::Dangling, Disk::Ordinary, 1,
     "Not Written: records.sqlite a symbolic link"},
    {"RecordsAreAFifo", "records.sqlite", Kind::Fifo, Disk::Ordinary, 1, "Not Written: records.sqlite not a regular file"},
    {"RecordsAreAFolder", "records.sqlite", Kind::Folder, Disk::Ordinary, 1, "Not Written: records.sqlite a folder"},
    {"RecordsLogIsALink", "records.sqlite-wal", Kind::Link, Disk::Ordinary, 1, "Not Written: records.sqlite-wal a symbolic link"},
    {"PortLinkToAFifo", "ports/COM4", Kind::Fifo, Disk::Ordinary, 2, "is not a serial device"},
    {"PortLinkToAFile", "ports/COM4", Kind::Link, Disk::Ordinary, 2, "is not a serial device"},
    {"ReadOnlyFolder", "", Kind::Link, Disk::ReadOnly, 2, "Read-only file system"},
    {"FullDisk", "", Kind::Link, Disk::Full, 2, "write failed: No space left on device"},
};

// One case's world: its own data home, the file outside that a link points at, the place a
// dangling link names, the line its runner talks on and, for the disk cases, its small disk.
struct Spoilt {
    const Case& c;
    std::string root;
    std::string home = root + "/home";
    std::string folder = home + "/Tarvik";
    std::string victim = root + "/victim";
    std::string nowhere = root + "/nowhere";
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<PseudoTerminal> line;
    std::unique_ptr<Runner> runner;

    Spoilt(const Case& spoiltCase, const std::string& package) : c(spoiltCase), root(TestDataHome() + "/" + c.name)
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::create_directories(folder);
        WriteWholeFile(victim, "VICTIM");
        if (c.disk != Disk::Ordinary) {
            disk = std::make_unique<SmallDisk>(folder, 64 * 1024);
            if (!disk->Mounted())
                return;
        }
        line = std::make_unique<PseudoTerminal>(4, home);
        if (c.disk == Disk::ReadOnly) {
            EXPECT_TRUE(disk->MakeReadOnly()) << c.name;
        }
        if (c.disk == Disk::Full) {
            EXPECT_TRUE(disk->Fill("filler", 8192)) << c.name;
        }
        if (*c.file)
            Spoil();
        runner = std::make_unique<Runner>(std::vector<std::string> {"--port", "4", "--timeout", "1", package},
                                          std::vector<std::pair<std::string, std::string>> {{"XDG_DATA_HOME", home}});
    }

    void Spoil()
    {
        const std::string spoilt = folder + "/" + c.file;
        fs::remove(spoilt);
        const std::string fifo = root + "/fifo";
        switch (c.kind) {
        case Kind::Link:
            fs::create_symlink(victim, spoilt);
            break;
        case Kind::Dangling:
            fs::create_symlink(nowhere, spoilt);
            break;
        case Kind::Fifo:
            if (std::string(c.file).rfind("ports/", 0) == 0) {
                EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0) << c.name;
                fs::create_symlink(fifo, spoilt);
            } else {
                EXPECT_EQ(::mkfifo(spoilt.c_str(), 0644), 0) << c.name;
            }
            break;
        case Kind::Folder:
            fs::create_directories(spoilt);
            break;
        }
    }

    void Check()
    {
        if (!runner) {
            std::cout << "[ SKIPPED  ] " << c.name << ": mounting a small filesystem needs root\n";
            return;
        }
        EXPECT_EQ(runner->Wait(20), c.exitCode) << c.name << "\n" << runner->Output();
        const std::string log = folder + "/logfile.txt";
        const std::string said = runner->Output() + (fs::is_regular_file(fs::symlink_status(log)) ? ReadWholeFile(log) : "");
        EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << c.says << "\n" << said;
        EXPECT_EQ(ReadWholeFile(victim), "VICTIM") << c.name;
        EXPECT_FALSE(fs::exists(nowhere)) << c.name;
        EXPECT_FALSE(fs::is_regular_file(folder + "/Case.dat")) << c.name;
    }
};

}  // namespace

// Every case at once, each in a world of its own: most wait out the run's one-second limit for a
// gauge that never comes, and they wait side by side.
TEST(Spoilt, DataFolderNeitherHangsNorWritesThrough)
{
    // A firmware large enough that extracting it does not fit a disk left with two pages.
    const std::string package = TestDataHome() + "/Case.zip";
    ASSERT_EQ(PACKAGE_WriteZip(package,
                               {{UPDATE_ITEM_FIRMWARE, "v1", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(40000, 300), 0x5000), {}},
                                {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}}),
              0);
    std::vector<std::unique_ptr<Spoilt>> cases;
    for (const Case& c : kCases)
        cases.push_back(std::make_unique<Spoilt>(c, package));
    for (const auto& spoilt : cases)
        spoilt->Check();
}
