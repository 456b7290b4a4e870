#include "platform/events.h"

#include "platform/eventloop.h"
#include "platform/line.h"
#include "platform/serialport.h"
#include "platform/utility.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTarvikTrace, "tarvik.trace", QtWarningMsg)

namespace {

constexpr double kIdleWaitSeconds = 0.001;            // keeps polling loops on time without burning a core
constexpr double kLongestTimedWaitSeconds = 86400.0;  // a later time is waited for by events alone
constexpr unsigned long kTimerSlackNanoseconds = 1000;

std::unique_ptr<QCoreApplication> gApplication;  // when this module made it
QTimer* gWakeTimer = nullptr;                    // ends a wait of WaitForEvents at its time; owned by the application
void (*gOnTermination)() = nullptr;
std::mutex gWakeMutex;          // held while the wake pipe is written to or closed
int gaiWakePipe[2] = {-1, -1};  // a byte written ends the program thread's wait (EVENTLOOP_Wake)
int gaiSignalPipe[2] = {-1, -1};
int giLastTerminationSignal = 0;
int giTerminationRequests = 0;

QtMessageHandler gPreviousMessageHandler = nullptr;

// What the run-time and its database drivers warn of (a server's notices among it) may quote
// outside text: it reaches a terminal escaped, as all outside text does. Debug lines pass as they are.
void EscapedMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString shown =
        type == QtDebugMsg || type == QtInfoMsg ? message : QString::fromStdString(PrintableText(message.toStdString()));
    if (gPreviousMessageHandler)
        gPreviousMessageHandler(type, context, shown);
    else
        std::fprintf(stderr, "%s\n", shown.toLocal8Bit().constData());
}

void OnTerminationSignal(int signalNumber)
{
    char byte = static_cast<char>(signalNumber);
    if (::write(gaiSignalPipe[1], &byte, 1) < 0) {
        // nothing more can be done inside a signal handler
    }
}

// A byte in the wake pipe, from any thread, is an event of the loop: a wait for events ends.
void InstallWakePipe(QCoreApplication* application)
{
    std::lock_guard<std::mutex> lock(gWakeMutex);
    if (::pipe2(gaiWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(gaiWakePipe[0], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[64];
        while (::read(gaiWakePipe[0], bytes, sizeof bytes) > 0) {
        }
    });
}

// A termination request is caught from now on, kept in the signal pipe until the loop reads it;
// one that came before (held back by a signal mask the program was started with) comes now.
void CatchTermination()
{
    if (gaiSignalPipe[0] < 0 && ::pipe2(gaiSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t requests;
    sigemptyset(&requests);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
        sigaddset(&requests, signalNumber);
    }
    sigprocmask(SIG_UNBLOCK, &requests, nullptr);
}

// A termination request from outside (logout, kill, Ctrl-C) reaches the handler from the loop.
void InstallTerminationHandler(QCoreApplication* application)
{
    CatchTermination();
    if (gaiSignalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(gaiSignalPipe[0], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char bytes[16];
        ssize_t got;
        while ((got = ::read(gaiSignalPipe[0], bytes, sizeof bytes)) > 0) {
            giLastTerminationSignal = static_cast<unsigned char>(bytes[got - 1]);
            giTerminationRequests += static_cast<int>(got);
        }
        if (gOnTermination)
            gOnTermination();
    });
}

}  // namespace

void EVENTLOOP_Attach(QCoreApplication* application)
{
    // The application object takes the locale from the environment; dates, times and numbers
    // that the program formats or scans keep the C locale.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
    std::setlocale(LC_COLLATE, "C");
    std::setlocale(LC_MONETARY, "C");
    // The protocol's delays are short and many: the program's sleeps end on time, not up to the
    // kernel's default 50 microseconds late.
    ::prctl(PR_SET_TIMERSLACK, kTimerSlackNanoseconds);
    if (!gPreviousMessageHandler)
        gPreviousMessageHandler = qInstallMessageHandler(EscapedMessage);
    gWakeTimer = new QTimer(application);
    gWakeTimer->setSingleShot(true);
    gWakeTimer->setTimerType(Qt::PreciseTimer);
    InstallTerminationHandler(application);
    InstallWakePipe(application);
    LINE_SetStandard(&RS232_SerialPortLine());
    if (lcTarvikTrace().isDebugEnabled())
        SetTraceSink([](const std::string& text) { qCDebug(lcTarvikTrace).noquote() << QString::fromStdString(text); });
}

void EVENTLOOP_Detach()
{
    gWakeTimer = nullptr;
    {
        std::lock_guard<std::mutex> lock(gWakeMutex);
        for (int& end : gaiWakePipe) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }
    for (int& end : gaiSignalPipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void EVENTLOOP_CatchTerminationNow()
{
    CatchTermination();
}

int InitEventLoop(int argc, char* argv[])
{
    if (QCoreApplication::instance())
        return 1;
    static int siArgc;
    siArgc = argc;
    gApplication = std::make_unique<QCoreApplication>(siArgc, argv);
    EVENTLOOP_Attach(gApplication.get());
    return 1;
}

void EVENTLOOP_AttachToApplication()
{
    if (QCoreApplication::instance() && !gWakeTimer)
        EVENTLOOP_Attach(QCoreApplication::instance());
}

int EVENTLOOP_LastTerminationSignal()
{
    return giLastTerminationSignal;
}

void CloseEventLoop()
{
    if (!gApplication)
        return;
    EVENTLOOP_Detach();
    gApplication.reset();
}

void SetTerminationHandler(void (*handler)())
{
    gOnTermination = handler;
}

int EVENTLOOP_TerminationRequests()
{
    return giTerminationRequests;
}

std::string EVENTLOOP_TerminationReason()
{
    switch (giLastTerminationSignal) {
    case SIGTERM:
        return "ended by SIGTERM";
    case SIGHUP:
        return "ended by SIGHUP (the terminal or session went away)";
    default:
        return "";
    }
}

void ProcessSystemEvents()
{
    // What is pending is dispatched at once; when nothing is, the look sleeps until an event
    // arrives or the idle millisecond has passed.
    WaitForEvents(Timer() + kIdleWaitSeconds);
}

void WaitForEvents(double untilTime)
{
    if (!gWakeTimer)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QCoreApplication::sendPostedEvents();
    const double wait = untilTime - Timer();
    if (!CurrentLineOps().realTime) {
        dispatcher->processEvents(QEventLoop::AllEvents);
        // A line on a clock of its own: the wait passes on that clock, which moves in steps of the
        // idle millisecond.
        if (wait > 0)
            Delay(std::min(wait, kIdleWaitSeconds));
        return;
    }
    if (wait <= 0) {
        dispatcher->processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer counts whole milliseconds: a wait ends at its time or up to a millisecond after.
    const bool timed = wait < kLongestTimedWaitSeconds;
    if (timed)
        gWakeTimer->start(static_cast<int>(std::ceil(wait * 1000.0)));
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (timed)
        gWakeTimer->stop();
}

void EVENTLOOP_Wake()
{
    std::lock_guard<std::mutex> lock(gWakeMutex);
    const char byte = 0;
    if (gaiWakePipe[1] >= 0 && ::write(gaiWakePipe[1], &byte, 1) < 0) {
        // full: a wake is pending already
    }
}

const char* EVENTLOOP_RuntimeVersion()
{
    static const std::string sText = std::string("Qt ") + qVersion();
    return sText.c_str();
}
