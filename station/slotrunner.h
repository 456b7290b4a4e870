// A slot's runner: one tarvik-updater-cli --json process, its JSON Lines read as events, its last
// own line on stderr ("tarvik-updater-cli: ...", not the usage after it) kept as its complaint, its end reported once. It outlives no station: a station
// that dies tells its runners as by a hang-up. No widgets: a test drives it with an event loop.
#pragma once

#include "station/slot.h"

#include <QObject>
#include <QProcess>

#include <functional>
#include <memory>
#include <string>

class SlotRunner : public QObject {
public:
    using EventSeen = std::function<void(const RunnerEvent&)>;
    using LineSaid = std::function<void(const std::string&)>;  // a line on stderr
    // crashed: the process did not end by itself; complaint: its last line on stderr ("" none).
    using Ended = std::function<void(bool crashed, int exitCode, const std::string& complaint)>;

    SlotRunner(EventSeen onEvent, LineSaid onLine, Ended onEnded);
    ~SlotRunner() override;

    void Start(const QString& program, const QStringList& arguments);
    bool Running() const;
    long long ProcessId() const;  // 0 while none runs
    // A signal to the runner: SIGINT is the operator's abort (it ends its run, its record and its
    // log); SIGTERM and SIGHUP end it as by that signal.
    void Signal(int signalNumber);
    // Waits up to milliseconds for the runner to end; one that does not is killed.
    void EndWithin(int milliseconds);

private:
    void Read();
    void Finished(bool crashed, int exitCode);

    EventSeen mOnEvent;
    LineSaid mOnLine;
    Ended mOnEnded;
    std::unique_ptr<QProcess> mProcess;
    QByteArray mPending;     // a line not yet ended
    std::string mComplaint;  // its last words: its own last line on stderr, else its last line
    bool mOwnComplaint = false;
    bool mEnded = true;
};

// One line of the runner's --json output as the station reads it.
RunnerEvent SLOTRUNNER_EventOf(const QByteArray& line);
// A line the runner said on stderr, trimmed and without its name in front; own: it began with its
// name (the usage lines after a refusal do not).
std::string SLOTRUNNER_Words(const QByteArray& line, bool* own);
// What a runner's whole stderr says last: its own last line, else its last line ("" none).
std::string SLOTRUNNER_LastWords(const QByteArray& stderrText);
