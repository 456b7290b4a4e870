/*
 * Creates a pseudo-terminal pair, publishes the slave's path as a symbolic link named after the
 * port, and moves bytes through the master under deadlines. The constructor makes the terminal raw
 * before it creates the link, so whoever follows the link finds it ready. The master is
 * non-blocking: reads and writes try first and poll only when nothing moved. Once CloseMaster has
 * run, Read returns nothing and Write can send no more bytes.
 */
#include "sim/pseudoterminal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Steady time, so a change of the system clock neither shortens nor stretches a deadline.
double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PseudoTerminal::PseudoTerminal(int portNumber, const std::string& dataFolder) : miPortNumber(portNumber)
{
    miMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (miMaster < 0 || ::grantpt(miMaster) != 0 || ::unlockpt(miMaster) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(miMaster, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    msSlavePath = name;

    // On Linux, reading the master fails with EIO once the last slave descriptor is closed; this
    // one prevents that between the program's sessions.
    miSlaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (miSlaveKeeper < 0)
        throw std::runtime_error("pseudo-terminal slave does not open");
    // Without raw mode the terminal would echo bytes back and translate line ends, corrupting
    // binary frames.
    termios settings {};
    ::tcgetattr(miSlaveKeeper, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(miSlaveKeeper, TCSANOW, &settings);
    ::tcgetattr(miMaster, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(miMaster, TCSANOW, &settings);
    ::fcntl(miMaster, F_SETFL, ::fcntl(miMaster, F_GETFL) | O_NONBLOCK);

    std::filesystem::path folder = std::filesystem::path(dataFolder) / "Tarvik" / "ports";
    std::filesystem::create_directories(folder);
    msLinkPath = (folder / ("COM" + std::to_string(portNumber))).string();
    // The link is replaced at once, never missing for a moment: made beside it, then renamed over it.
    const std::string made = msLinkPath + ".new-" + std::to_string(::getpid());
    // create_symlink fails on an existing name, so a leftover under the same process id goes
    // first.
    std::filesystem::remove(made);
    std::filesystem::create_symlink(msSlavePath, made);
    std::filesystem::rename(made, msLinkPath);
}

PseudoTerminal::~PseudoTerminal()
{
    // Only this gauge's own link goes, never a newer gauge's on the same port; and it goes while
    // this terminal still holds its name, which a newer one could otherwise be given.
    std::error_code ignored;
    // If the link cannot be read, the result is an empty path, which differs from the slave's
    // path, and nothing is removed.
    if (std::filesystem::read_symlink(msLinkPath, ignored) == msSlavePath)
        std::filesystem::remove(msLinkPath, ignored);
    CloseMaster();
}

bool PseudoTerminal::Write(const std::vector<uint8_t>& bytes)
{
    std::size_t done = 0;
    // One limit for the whole call, not renewed by progress; it is checked only when a write moved
    // nothing.
    double deadline = Now() + 5.0;
    while (done < bytes.size()) {
        if (miMaster < 0)
            return false;
        ssize_t n = ::write(miMaster, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (Now() > deadline)
            return false;
        pollfd fd {miMaster, POLLOUT, 0};
        ::poll(&fd, 1, 10);
    }
    return true;
}

bool PseudoTerminal::Write(const std::string& text)
{
    return Write(std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> PseudoTerminal::Read(double timeoutSeconds, std::size_t maxBytes)
{
    std::vector<uint8_t> bytes;
    double deadline = Now() + timeoutSeconds;
    while (miMaster >= 0 && bytes.empty()) {
        uint8_t chunk[4096];
        // One call returns at most 4096 bytes, even when maxBytes is larger.
        ssize_t n = ::read(miMaster, chunk, std::min(sizeof chunk, maxBytes));
        if (n > 0) {
            bytes.assign(chunk, chunk + n);
            break;
        }
        // Checked after the read, so a timeout of zero still makes one attempt.
        double left = deadline - Now();
        if (left <= 0)
            break;
        // Truncation would turn 0.0004 s into a poll of 0 ms and a busy loop, hence the minimum of
        // 1.
        pollfd fd {miMaster, POLLIN, 0};
        ::poll(&fd, 1, std::max(1, static_cast<int>(left * 1000)));
    }
    return bytes;
}

std::vector<uint8_t> PseudoTerminal::ReadExactly(std::size_t count, double timeoutSeconds)
{
    std::vector<uint8_t> bytes;
    double deadline = Now() + timeoutSeconds;
    while (bytes.size() < count) {
        double left = deadline - Now();
        if (left <= 0)
            break;
        // Asks only for what is missing: with count 10 and 4 bytes in, it requests 6, and later
        // bytes stay queued for the next read.
        std::vector<uint8_t> chunk = Read(left, count - bytes.size());
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    return bytes;
}

void PseudoTerminal::CloseMaster()
{
    if (miSlaveKeeper >= 0)
        ::close(miSlaveKeeper);
    // The -1 marks it closed, so the destructor can call this again after an explicit close.
    miSlaveKeeper = -1;
    if (miMaster >= 0)
        ::close(miMaster);
    miMaster = -1;
}
