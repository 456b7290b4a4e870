#include "tools/outputqueue.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Far more than a whole run says (every block's lines and the items'); a program that says more
// while nobody reads loses the excess, counted.
constexpr std::size_t kQueuedBytesMax = 64u << 20;
constexpr std::size_t kPendingLineMax = 64u << 10;  // a longer line without an end goes as it is
constexpr auto kFinishLook = std::chrono::milliseconds(20);
constexpr double kAtExitSeconds = 2.0;  // for a program that exits without finishing the queue
// A reader that keeps up takes each line as it comes; this much waiting means it has fallen behind.
constexpr std::size_t kBehindEntries = 16;

struct Entry {
    int fd;  // the real descriptor it goes to
    std::string bytes;
    std::string key;  // the same non-empty key as the entry before it: the newer replaces it
};

struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> entries;
    std::size_t bytes = 0;
    bool writing = false;  // the writer holds an entry it took off the queue
    bool readerDone = false;
    bool lost = false;
    std::string lostWhy;
    long coalesced = 0;
    long dropped = 0;
};

// Never destroyed: its threads may still be waiting on it while the process exits.
Queue& gQueue = *new Queue;
int giRealOut = -1, giRealErr = -1;
int giOutRead = -1, giErrRead = -1;
std::atomic<bool> gbStarted {false};
volatile std::sig_atomic_t gbEndAsked = 0;

// A field of a JSON line as its text ("\"item\":3"), or empty.
std::string Field(const std::string& line, const char* name)
{
    const std::size_t at = line.find(std::string("\"") + name + "\":");
    return at == std::string::npos ? "" : line.substr(at, line.find_first_of(",}", at) - at);
}

// Lines that only say how far something has come, for one port, item and count: a later one says
// all they said.
std::string KeyOf(const std::string& line)
{
    if (line.rfind("{\"v\":", 0) == 0 && line.find("\"event\":\"progress\"") != std::string::npos)
        return "json" + Field(line, "port") + Field(line, "item") + Field(line, "maximum");
    if (line.rfind("PROGRESS ", 0) == 0)  // PROGRESS item value maximum
        return "machine " + line.substr(9, line.find(' ', 9) - 9) + line.substr(line.rfind(' '));
    if (line.rfind("firmware block ", 0) == 0)
        return "plain";
    return "";
}

// Lines a progress line may pass when it is coalesced: what only describes the moment (the phase
// line, a status text). Anything else (an item's status, the port, the summary) keeps its place
// after every progress line before it.
bool MayBePassed(const Entry& entry)
{
    const std::string& line = entry.bytes;
    return line.find("\"event\":\"phase\"") != std::string::npos || line.find("\"event\":\"text\"") != std::string::npos ||
           line.rfind("TEXT ", 0) == 0;
}

void Enqueue(int fd, std::string line)
{
    std::lock_guard<std::mutex> lock(gQueue.mutex);
    if (gQueue.lost)
        return;
    std::string key = KeyOf(line);
    if (!key.empty() && gQueue.entries.size() >= kBehindEntries) {
        // The reader is behind: the newest value takes the place of the last one not yet read.
        for (auto entry = gQueue.entries.rbegin(); entry != gQueue.entries.rend(); ++entry) {
            if (entry->fd == fd && entry->key == key) {
                gQueue.bytes = gQueue.bytes - entry->bytes.size() + line.size();
                entry->bytes = std::move(line);
                ++gQueue.coalesced;
                return;
            }
            if (entry->fd == fd && !MayBePassed(*entry))
                break;
        }
    }
    if (gQueue.bytes + line.size() > kQueuedBytesMax) {
        ++gQueue.dropped;
        return;
    }
    gQueue.bytes += line.size();
    gQueue.entries.push_back({fd, std::move(line), std::move(key)});
    gQueue.changed.notify_all();
}

// Takes what the program wrote to its stdout and stderr as it comes, a line at a time.
void Read()
{
    std::string pending[2];
    const int sources[2] = {giOutRead, giErrRead};
    const int targets[2] = {giRealOut, giRealErr};
    bool open[2] = {true, true};
    char buffer[16384];
    while (open[0] || open[1]) {
        pollfd fds[2] = {{open[0] ? sources[0] : -1, POLLIN, 0}, {open[1] ? sources[1] : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(sources[i], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                open[i] = false;
                if (!pending[i].empty())
                    Enqueue(targets[i], std::move(pending[i]));
                pending[i].clear();
                continue;
            }
            pending[i].append(buffer, static_cast<std::size_t>(got));
            std::size_t start = 0;
            for (std::size_t end; (end = pending[i].find('\n', start)) != std::string::npos; start = end + 1)
                Enqueue(targets[i], pending[i].substr(start, end + 1 - start));
            pending[i].erase(0, start);
            if (pending[i].size() > kPendingLineMax) {
                Enqueue(targets[i], std::move(pending[i]));
                pending[i].clear();
            }
        }
    }
    std::lock_guard<std::mutex> lock(gQueue.mutex);
    gQueue.readerDone = true;
    gQueue.changed.notify_all();
}

bool WriteAll(int fd, const std::string& bytes, std::string* why)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            *why = wrote < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes the queue out at the reader's pace; this thread alone may wait for the reader.
void Write()
{
    std::unique_lock<std::mutex> lock(gQueue.mutex);
    for (;;) {
        gQueue.changed.wait(lock, [] { return !gQueue.entries.empty() || gQueue.readerDone; });
        if (gQueue.entries.empty())
            return;
        Entry entry = std::move(gQueue.entries.front());
        gQueue.entries.pop_front();
        gQueue.writing = true;
        lock.unlock();
        std::string why;
        const bool written = WriteAll(entry.fd, entry.bytes, &why);
        lock.lock();
        gQueue.writing = false;
        gQueue.bytes -= entry.bytes.size();
        if (!written && !gQueue.lost) {
            // The reader went: nothing more can reach it.
            gQueue.lost = true;
            gQueue.lostWhy = why;
            gQueue.entries.clear();
            gQueue.bytes = 0;
        }
        gQueue.changed.notify_all();
    }
}

void AskEnd(int)
{
    gbEndAsked = 1;
}

}  // namespace

bool OUTPUTQUEUE_Start()
{
    if (gbStarted)
        return true;
    std::fflush(stdout);
    std::fflush(stderr);
    int out[2], err[2];
    giRealOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    giRealErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (giRealOut < 0 || giRealErr < 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        return false;
    }
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[1]);
    ::close(err[1]);
    giOutRead = out[0];
    giErrRead = err[0];
    // Both threads end with the process; nothing joins them. A program that exits on its own way
    // (a usage error) still gets its last lines out.
    std::thread(Read).detach();
    std::thread(Write).detach();
    gbStarted = true;
    static bool sAtExit = false;
    if (!sAtExit) {
        sAtExit = true;
        std::atexit([] { OUTPUTQUEUE_Finish(kAtExitSeconds); });
    }
    return true;
}

bool OUTPUTQUEUE_Behind()
{
    std::lock_guard<std::mutex> lock(gQueue.mutex);
    return gQueue.entries.size() >= kBehindEntries;
}

long OUTPUTQUEUE_Coalesced()
{
    std::lock_guard<std::mutex> lock(gQueue.mutex);
    return gQueue.coalesced;
}

bool OUTPUTQUEUE_Lost(std::string* why)
{
    std::lock_guard<std::mutex> lock(gQueue.mutex);
    if (gQueue.lost && why)
        *why = gQueue.lostWhy;
    return gQueue.lost;
}

bool OUTPUTQUEUE_Finish(double seconds)
{
    if (!gbStarted)
        return true;
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction ask {};
    ask.sa_handler = AskEnd;
    sigemptyset(&ask.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &ask, nullptr);
    // The program's own ends of the pipes go: the reader takes what is left and ends.
    ::dup2(giRealOut, STDOUT_FILENO);
    ::dup2(giRealErr, STDERR_FILENO);
    gbStarted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::unique_lock<std::mutex> lock(gQueue.mutex);
    while (!(gQueue.readerDone && gQueue.entries.empty() && !gQueue.writing)) {
        if (gbEndAsked || std::chrono::steady_clock::now() >= deadline)
            return false;
        gQueue.changed.wait_for(lock, kFinishLook);
    }
    return true;
}
