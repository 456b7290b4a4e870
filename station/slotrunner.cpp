/*
 * Runs one child process at a time and turns its two output streams into callbacks. Standard
 * output is gathered in mPending and cut into lines for mOnEvent; lines on stderr go to mOnLine
 * while the best of them is held as the complaint. Start clears what the run before left before
 * the new process can report. An exit and a failed start both lead to Finished, which reads what
 * output is left and then calls mOnEnded once.
 */
#include "station/slotrunner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kRunnerLineMaxBytes = 1 << 20;  // a runner's longest event is a few kilobytes
constexpr const char* kRunnerName = "tarvik-updater-cli: ";

}  // namespace

RunnerEvent SLOTRUNNER_EventOf(const QByteArray& line)
{
    // A line that is no JSON object gives an empty object, so each field falls to its empty, zero
    // or false default instead of an error.
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    RunnerEvent event;
    event.event = object.value("event").toString().toStdString();
    event.text = object.value("text").toString().toStdString();
    event.item = object.value("item").toInt();
    event.component = object.value("component").toString().toStdString();
    event.status = object.value("status").toString().toStdString();
    event.value = object.value("value").toInt();
    event.maximum = object.value("maximum").toInt();
    event.passed = object.value("passed").toBool();
    event.outcome = object.value("outcome").toString().toStdString();
    event.reason = object.value("reason").toString().toStdString();
    event.seconds = object.value("seconds").toDouble();
    event.time = object.value("time").toString().toStdString();
    event.runId = object.value("runId").toString().toStdString();
    return event;
}

std::string SLOTRUNNER_Words(const QByteArray& line, bool* own)
{
    const QString text = QString::fromUtf8(line).trimmed();
    *own = text.startsWith(kRunnerName);
    const std::string words = (*own ? text.mid(static_cast<int>(std::strlen(kRunnerName))) : text).toStdString();
    // Empty words tell the callers to skip the line.
    return words.rfind("QStandardPaths", 0) == 0 ? std::string() : words;  // the run-time's, not the runner's
}

std::string SLOTRUNNER_LastWords(const QByteArray& stderrText)
{
    std::string last, lastOwn;
    for (const QByteArray& line : stderrText.split('\n')) {
        bool own = false;
        const std::string words = SLOTRUNNER_Words(line, &own);
        if (words.empty())
            continue;
        last = words;
        if (own)
            lastOwn = words;
    }
    // "tarvik-updater-cli: bad port" followed by "usage: ..." gives "bad port", though the usage
    // came last.
    return lastOwn.empty() ? last : lastOwn;
}

SlotRunner::SlotRunner(EventSeen onEvent, LineSaid onLine, Ended onEnded)
    : mOnEvent(std::move(onEvent)), mOnLine(std::move(onLine)), mOnEnded(std::move(onEnded))
{}

SlotRunner::~SlotRunner()
{
    // A QProcess destroyed while running kills its process and waits for it; its signals must not
    // reach Read then, as mPending is destroyed before mProcess.
    if (mProcess)
        mProcess->disconnect();
}

void SlotRunner::Start(const QString& program, const QStringList& arguments)
{
    // The old process is destroyed by the assignment below; disconnected first, its end is not
    // taken for the new run's.
    if (mProcess)
        mProcess->disconnect();
    mProcess = std::make_unique<QProcess>();
    mPending.clear();
    mComplaint.clear();
    mOwnComplaint = false;
    mEnded = false;
    QProcess* process = mProcess.get();
    // A runner outlives no station: if the station dies, its runners are told as by a hang-up.
    const pid_t station = ::getpid();
    // This runs in the child between fork and exec, so the station's id is taken before. The death
    // signal follows the thread that started the child, not the whole process: call Start from a
    // thread that lasts as long as the station.
    process->setChildProcessModifier([station] {
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (::getppid() != station)  // gone already, before the request could be made
            ::_exit(1);
    });
    connect(process, &QProcess::readyReadStandardOutput, this, &SlotRunner::Read);
    connect(process, &QProcess::readyReadStandardError, this, [this] {
        for (const QByteArray& line : mProcess->readAllStandardError().split('\n')) {
            bool own = false;
            const std::string words = SLOTRUNNER_Words(line, &own);
            if (words.empty())
                continue;
            // Once an own line was seen, only another own line replaces the complaint.
            if (own || !mOwnComplaint)
                mComplaint = words;
            mOwnComplaint = mOwnComplaint || own;
            mOnLine(words);
        }
    });
    connect(process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { Finished(status != QProcess::NormalExit, exitCode); });
    // A process that never started emits no finished, so its end is reported here; after a crash
    // finished still comes, and reporting that here too would lose its exit status. crashed is
    // false so that the complaint counts as the reason.
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            mComplaint = "the runner could not start: " + mProcess->errorString().toStdString();
            Finished(false, 127);
        }
    });
    process->start(program, arguments);
}

bool SlotRunner::Running() const
{
    return mProcess && mProcess->state() != QProcess::NotRunning;
}

long long SlotRunner::ProcessId() const
{
    return Running() ? mProcess->processId() : 0;
}

void SlotRunner::Signal(int signalNumber)
{
    // Without a process the id would be 0, and kill with 0 signals the station's own process
    // group.
    if (Running())
        ::kill(static_cast<pid_t>(mProcess->processId()), signalNumber);
}

void SlotRunner::EndWithin(int milliseconds)
{
    if (!Running())
        return;
    // Waiting emits finished from within, so mOnEnded can be called before this returns; with the
    // kill it may take up to twice the milliseconds.
    if (!mProcess->waitForFinished(milliseconds)) {
        mProcess->kill();
        mProcess->waitForFinished(milliseconds);
    }
}

void SlotRunner::Read()
{
    // Output comes in chunks that may stop inside a line: one and a half lines give one event, and
    // the half waits in mPending for its newline.
    mPending += mProcess->readAllStandardOutput();
    for (int end = mPending.indexOf('\n'); end >= 0; end = mPending.indexOf('\n')) {
        mOnEvent(SLOTRUNNER_EventOf(mPending.left(end)));
        mPending.remove(0, end + 1);
    }
    // A line never ended is no event: it may not hold the station's memory.
    if (mPending.size() > kRunnerLineMaxBytes)
        mPending.clear();
}

void SlotRunner::Finished(bool crashed, int exitCode)
{
    if (mEnded)
        return;
    // Set before the callbacks, so a second report of the same end stops above. Read comes before
    // mOnEnded so that a summary still in the pipe is applied before the run is judged.
    mEnded = true;
    Read();
    mOnEnded(crashed, exitCode, mComplaint);
}
