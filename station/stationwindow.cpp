#include "station/stationwindow.h"

#include "package/updatelist.h"
#include "platform/helpers.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "station/portwatch.h"

#include <QAccessible>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// A runner says something some 25 times a second; its slot is drawn again with the next tick of
// the slots' clocks, once a second, so that sixteen of them cost the window little.
constexpr int kTickMilliseconds = 1000;
constexpr int kShiftAfterRunsMilliseconds = 1000;      // runs that end together are read once
constexpr int kPackageLookMilliseconds = 30000;        // a package's look by the runner
constexpr int kRunnerEndMilliseconds = 10000;          // at the window's end, for a runner told to abort
constexpr int kRunnersEndOnSignalMilliseconds = 4000;  // all runners together, for a termination request
constexpr int kRunnerLineMaxBytes = 1 << 20;           // a runner's longest event is a few kilobytes
constexpr const char* kOutcomeNames[3] = {"Passed", "Failed", "Aborted"};

// What a runner said last on stderr, without its name in front ("COM5 did not open: ...").
QString LastWords(const QByteArray& stderrText)
{
    return QString::fromUtf8(stderrText).trimmed().section('\n', -1).remove("tarvik-updater-cli: ");
}

QString Clock(double seconds)
{
    const int whole = static_cast<int>(seconds + 0.5);
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

RunnerEvent EventOf(const QByteArray& line)
{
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
    return event;
}

// A label's text set only when it changes: a slot's events come many a second, and each change
// costs a layout and a paint.
void SetText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

const char* LightStyle(SlotResult result)
{
    switch (result) {
    case SlotResult::Passed:
        return "background:#1b7a2e; color:white; font-weight:bold; padding:4px;";
    case SlotResult::Failed:
        return "background:#b3261e; color:white; font-weight:bold; padding:4px;";
    case SlotResult::Aborted:
        return "background:#8a5a00; color:white; font-weight:bold; padding:4px;";
    default:
        return "background:palette(mid); padding:4px;";
    }
}

}  // namespace

struct StationWindow::SlotView {
    SlotState state;
    QGroupBox* box = nullptr;
    QLabel* adapter = nullptr;
    QLineEdit* gaugeId = nullptr;
    QLabel* phase = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* items = nullptr;
    QLabel* light = nullptr;
    QLabel* time = nullptr;
    QPushButton* start = nullptr;
    QPushButton* abort = nullptr;
    QPushButton* clear = nullptr;
    std::unique_ptr<QProcess> runner;
    QByteArray pendingOut;
    QString lastComplaint;  // the runner's last line on stderr
    double startedAt = 0;
    bool changed = false;  // since it was last shown
};

StationWindow::StationWindow(const QString& runner, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), mRunner(runner), mDataFolder(dataFolder), mStartedUtc(RECORDS_UtcNow())
{
    setWindowTitle("Tarvik Qn7 Update Station");
    auto* top = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    mLoad = new QPushButton("&Load Update File", this);
    mLoad->setObjectName("loadPackage");
    mPackageLine = new QLabel(this);
    mPackageLine->setObjectName("package");
    mPackageLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetPackageLine("No package loaded", false);
    mStartAll = new QPushButton("&Start All", this);
    mStartAll->setEnabled(false);  // until a package may be sent
    mStartAll->setObjectName("startAll");
    mAbortAll = new QPushButton("A&bort All", this);
    mAbortAll->setObjectName("abortAll");
    mProduction = new QCheckBox("&Production mode", this);
    mProduction->setObjectName("productionMode");
    mProduction->setToolTip("Each slot starts by itself when a gauge's port appears");
    for (QWidget* widget : std::initializer_list<QWidget*> {mLoad, mPackageLine, mStartAll, mAbortAll, mProduction})
        bar->addWidget(widget, widget == mPackageLine ? 1 : 0);
    top->addLayout(bar);

    auto* middle = new QHBoxLayout;
    auto* slotsHolder = new QWidget(this);
    mSlotsLayout = new QVBoxLayout(slotsHolder);
    mSlotsLayout->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(slotsHolder);
    middle->addWidget(scroll, 3);

    auto* shift = new QGroupBox("This shift", this);
    shift->setAccessibleName("This shift");
    auto* shiftLayout = new QVBoxLayout(shift);
    mShiftText = new QLabel(shift);
    mShiftText->setObjectName("shift");
    mShiftText->setWordWrap(true);
    shiftLayout->addWidget(mShiftText);
    auto* series = new QStackedBarSeries;
    QStringList hours;
    for (int hour = 0; hour < 24; ++hour)
        hours << QString("%1").arg(hour, 2, 10, QChar('0'));
    for (std::size_t i = 0; i < mHourSets.size(); ++i) {
        mHourSets[i] = new QBarSet(kOutcomeNames[i]);
        for (int hour = 0; hour < 24; ++hour)
            *mHourSets[i] << 0;
        series->append(mHourSets[i]);
    }
    mHourSets[0]->setColor(QColor("#1b7a2e"));
    mHourSets[1]->setColor(QColor("#b3261e"));
    mHourSets[2]->setColor(QColor("#8a5a00"));
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle("Runs per hour today");
    auto* axisX = new QBarCategoryAxis;
    axisX->append(hours);
    QFont small = axisX->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    axisX->setLabelsFont(small);
    axisX->setTruncateLabels(false);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto* axisY = new QValueAxis;
    axisY->setLabelFormat("%d");
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    mChart = new QChartView(chart, shift);
    mChart->setObjectName("chart");
    mChart->setAccessibleName("Runs per hour today");
    mChart->setMinimumSize(360, 240);
    shiftLayout->addWidget(mChart, 1);
    middle->addWidget(shift, 2);
    top->addLayout(middle, 1);

    connect(mLoad, &QPushButton::clicked, this, &StationWindow::ChooseAndLoad);
    connect(mStartAll, &QPushButton::clicked, this, &StationWindow::StartAll);
    connect(mAbortAll, &QPushButton::clicked, this, &StationWindow::AbortAll);
    mShiftTimer = new QTimer(this);
    mShiftTimer->setSingleShot(true);
    mShiftTimer->setInterval(kShiftAfterRunsMilliseconds);
    connect(mShiftTimer, &QTimer::timeout, this, &StationWindow::RefreshShift);
    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, &StationWindow::Tick);
    tick->start(kTickMilliseconds);

    mWatch = std::make_unique<PortWatch>(mDataFolder);
    connect(mWatch.get(), &PortWatch::Changed, this, &StationWindow::RefreshPorts);
    RefreshPorts();
    RefreshShift();
}

StationWindow::~StationWindow()
{
    // A runner still at work is told to abort and given the time to end its run and its record.
    AbortAll();
    for (auto& [port, view] : mSlots) {
        if (!view->runner || view->runner->state() == QProcess::NotRunning)
            continue;
        if (!view->runner->waitForFinished(kRunnerEndMilliseconds)) {
            view->runner->kill();
            view->runner->waitForFinished(kRunnerEndMilliseconds);
        }
    }
    PINNEDPACKAGE_Release(&mPinned);
    for (PinnedPackage& pinned : mRetiredPins)
        PINNEDPACKAGE_Release(&pinned);
}

bool StationWindow::LoadPackage(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (!mPinned.path.empty())
        mRetiredPins.push_back(mPinned);
    mPinned = {};
    mPackage.clear();
    mComponents.clear();
    mSource = {};
    ReleaseRetiredPins();
    auto refuse = [&](const QString& cause) {
        PINNEDPACKAGE_Release(&mPinned);
        SetPackageLine("Refused: " + name + ": " + cause, true);
        ShowPackageInSlots();
        return false;
    };
    std::string why;
    const std::string identity = PINNEDPACKAGE_Identity(path.toStdString());
    if (PINNEDPACKAGE_Pin(mDataFolder.toStdString(), path.toStdString(), &mPinned, &why) != 0)
        return refuse("it cannot be read: " + QString::fromStdString(PrintableText(why)));
    const QString pinned = QString::fromStdString(mPinned.path);
    QProcess look;
    look.start(mRunner, {"--list", "--json", "--expect-sha256", QString::fromStdString(mPinned.sha256), pinned});
    const bool ended = look.waitForFinished(kPackageLookMilliseconds);
    std::vector<std::string> components;
    QJsonObject package;
    for (const QByteArray& line : look.readAllStandardOutput().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("event") == "item")
            components.push_back(object.value("component").toString().toStdString());
        else if (object.value("event") == "package")
            package = object;
    }
    if (!ended || look.exitStatus() != QProcess::NormalExit || look.exitCode() != 0 || components.empty()) {
        if (!ended)
            look.kill();
        QString cause = package.value("cause").toString();
        if (cause.isEmpty())
            cause = LastWords(look.readAllStandardError()).replace(pinned, name);
        if (cause.isEmpty())
            cause = components.empty() && ended ? "it holds no items" : "the runner did not read it";
        return refuse(cause);
    }
    mPackage = pinned;
    mComponents = components;
    mSource = {path.toStdString(), identity, mPinned.sha256, false};
    const QString signature = package.value("signature").toString();
    const QString key = package.value("keyId").toString();
    mPackageSummary = QString("%1 · %2 item%3 · %4")
                          .arg(name)
                          .arg(components.size())
                          .arg(components.size() == 1 ? "" : "s")
                          .arg(key.isEmpty() ? signature : signature + " by " + key);
    SetPackageLine(mPackageSummary, false);
    ShowPackageInSlots();
    return true;
}

void StationWindow::SetPackageLine(const QString& text, bool refused)
{
    SetText(mPackageLine, text);
    mPackageLine->setAccessibleName("Package: " + text);
    mPackageLine->setStyleSheet(refused ? "color:#b3261e;" : "");
}

void StationWindow::ReleaseRetiredPins()
{
    if (RunnersRunning() > 0)
        return;
    for (PinnedPackage& pinned : mRetiredPins)
        PINNEDPACKAGE_Release(&pinned);
    mRetiredPins.clear();
}

void StationWindow::ShowPackageInSlots()
{
    for (auto& [port, view] : mSlots)
        if (!view->state.running) {
            SLOT_SetItems(view->state, mComponents);
            Show(*view);
        }
    UpdateStartAll();
}

void StationWindow::EndForTermination(int signalNumber)
{
    if (mEnding)
        return;
    mEnding = true;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    for (auto& [port, view] : mSlots)
        if (view->runner && view->runner->state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(view->runner->processId()), signalNumber);
    const double deadline = Timer() + kRunnersEndOnSignalMilliseconds / 1000.0;
    for (auto& [port, view] : mSlots) {
        if (!view->runner || view->runner->state() == QProcess::NotRunning)
            continue;
        const int left = std::max(0, static_cast<int>((deadline - Timer()) * 1000));
        if (!view->runner->waitForFinished(left))
            view->runner->kill();
    }
    QApplication::quit();
}

void StationWindow::closeEvent(QCloseEvent* event)
{
    const int running = RunnersRunning();
    if (running > 0 && !mEnding &&
        QMessageBox::question(this, "Close the station",
                              QString("%1 gauge%2 still being updated. Closing aborts %3: each runner ends its run and its "
                                      "record first.\n\nClose the station?")
                                  .arg(running)
                                  .arg(running == 1 ? " is" : "s are")
                                  .arg(running == 1 ? "its run" : "their runs"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    AbortAll();
    event->accept();
}

void StationWindow::ChooseAndLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, "Load Update File", QString(), "Update packages (*.zip)");
    if (!path.isEmpty())
        LoadPackage(path);
}

void StationWindow::StartAll()
{
    for (auto& [port, view] : mSlots)
        if (view->state.present && !view->state.running)
            StartSlot(port);
}

void StationWindow::AbortAll()
{
    for (auto& [port, view] : mSlots)
        AbortSlot(port);
}

void StationWindow::RefreshPorts()
{
    std::vector<int> here;
    for (const PortReport& report : LISTFTDIPORTS_ListPorts()) {
        here.push_back(report.number);
        const bool known = mSlots.count(report.number) > 0;
        SlotView& view = known ? *mSlots[report.number] : AddSlot(report.number);
        const QString where = QString::fromStdString(report.stablePath.empty() ? report.device : report.stablePath);
        view.adapter->setText(report.serial.empty() ? where : where + " · serial " + QString::fromStdString(report.serial));
        // Another gauge on the port: the last one's result and id are not its.
        const bool another = SLOT_PortSeen(view.state, where.toStdString(), report.serial);
        if (another)
            view.gaugeId->clear();
        // In production mode a gauge that comes starts, at once or as soon as the runner of the
        // gauge before it has ended.
        if ((!known || another) && mProduction->isChecked()) {
            if (view.state.running)
                view.state.startWhenEnded = true;
            else
                StartSlot(report.number);
        }
        Show(view);
    }
    for (auto& [port, view] : mSlots)
        if (std::find(here.begin(), here.end(), port) == here.end() && SLOT_PortGone(view->state)) {
            view->gaugeId->clear();
            Show(*view);
        }
}

StationWindow::SlotView& StationWindow::AddSlot(int port)
{
    auto view = std::make_unique<SlotView>();
    view->state.port = port;
    SLOT_SetItems(view->state, mComponents);
    const QString name = QString("COM%1").arg(port);
    view->box = new QGroupBox(name);
    view->box->setObjectName("slot-" + name);
    view->box->setAccessibleName(name);
    auto* layout = new QHBoxLayout(view->box);
    view->adapter = new QLabel;
    view->adapter->setObjectName("adapter");
    view->gaugeId = new QLineEdit;
    view->gaugeId->setObjectName("gaugeId");
    view->gaugeId->setAccessibleName(name + " Gauge ID");
    view->gaugeId->setPlaceholderText("Gauge ID");
    view->gaugeId->setMaxLength(64);
    view->gaugeId->setFixedWidth(180);
    view->phase = new QLabel;
    view->phase->setObjectName("phase");
    // Lines that change many times a run keep their place: no new layout for each.
    view->phase->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    view->phase->setMinimumWidth(240);
    view->progress = new QProgressBar;
    view->progress->setObjectName("progress");
    view->progress->setAccessibleName(name + " progress");
    view->items = new QLabel;
    view->items->setObjectName("items");
    view->light = new QLabel;
    view->light->setObjectName("light");
    view->light->setAlignment(Qt::AlignCenter);
    view->light->setFixedWidth(90);
    view->light->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    view->time = new QLabel;
    view->time->setObjectName("time");
    view->time->setMinimumWidth(60);
    view->time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    view->start = new QPushButton("Start");
    view->start->setObjectName("start");
    view->abort = new QPushButton("Abort");
    view->abort->setObjectName("abort");
    view->clear = new QPushButton("Clear");
    view->clear->setObjectName("clear");
    // Three lines beside the light: the adapter and the gauge's id; the phase, the items and the
    // time; the progress and the slot's buttons.
    auto* lines = new QVBoxLayout;
    auto* first = new QHBoxLayout;
    first->addWidget(view->adapter, 1);
    first->addWidget(view->gaugeId);
    auto* second = new QHBoxLayout;
    second->addWidget(view->phase, 1);
    second->addWidget(view->items);
    second->addWidget(view->time);
    auto* third = new QHBoxLayout;
    third->addWidget(view->progress, 1);
    third->addWidget(view->start);
    third->addWidget(view->abort);
    third->addWidget(view->clear);
    for (QHBoxLayout* line : {first, second, third})
        lines->addLayout(line);
    layout->addLayout(lines, 1);
    layout->addWidget(view->light);
    connect(view->start, &QPushButton::clicked, this, [this, port] { StartSlot(port); });
    connect(view->abort, &QPushButton::clicked, this, [this, port] { AbortSlot(port); });
    connect(view->clear, &QPushButton::clicked, this, [this, port] { ClearSlot(port); });
    // A scanner's Enter moves on to the next slot's field.
    connect(view->gaugeId, &QLineEdit::returnPressed, this, [this, port] {
        const auto next = mSlots.upper_bound(port);
        if (next != mSlots.end())
            next->second->gaugeId->setFocus(Qt::TabFocusReason);
    });
    // The slots stand in port order.
    const auto after = mSlots.upper_bound(port);
    const int index = after == mSlots.end() ? mSlotsLayout->count() - 1 : mSlotsLayout->indexOf(after->second->box);
    mSlotsLayout->insertWidget(index, view->box);
    SlotView& added = *view;
    mSlots[port] = std::move(view);
    ChainTabOrder();
    Show(added);
    return added;
}

void StationWindow::StartSlot(int port)
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end() || mPackage.isEmpty())
        return;
    SlotView& view = *found->second;
    if (view.state.running || !view.state.present)
        return;
    const QString gaugeId = view.gaugeId->text().trimmed();
    SLOT_Begin(view.state, mComponents, gaugeId.toStdString());
    view.pendingOut.clear();
    view.lastComplaint.clear();
    view.startedAt = Timer();
    QStringList arguments = {"--json", "--port", QString::number(port)};
    if (!gaugeId.isEmpty())
        arguments << "--gauge-id" << gaugeId;
    arguments << "--expect-sha256" << QString::fromStdString(mPinned.sha256) << mPackage;
    view.runner = std::make_unique<QProcess>();
    QProcess* runner = view.runner.get();
    // A runner outlives no station: if the station dies, its runners are told as by a hang-up.
    const pid_t station = ::getpid();
    runner->setChildProcessModifier([station] {
        ::prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (::getppid() != station)  // gone already, before the request could be made
            ::_exit(1);
    });
    connect(runner, &QProcess::readyReadStandardOutput, this, [this, &view] { ReadRunner(view); });
    connect(runner, &QProcess::readyReadStandardError, this, [&view] {
        const QString words = LastWords(view.runner->readAllStandardError());
        if (!words.isEmpty())
            view.lastComplaint = words;
    });
    connect(runner, &QProcess::finished, this,
            [this, &view](int exitCode, QProcess::ExitStatus status) { RunnerFinished(view, exitCode, status); });
    connect(runner, &QProcess::errorOccurred, this, [this, &view](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            view.lastComplaint = "the runner could not start: " + view.runner->errorString();
            RunnerFinished(view, 127, QProcess::NormalExit);
        }
    });
    runner->start(mRunner, arguments);
    Show(view);
}

void StationWindow::AbortSlot(int port)
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end() || !found->second->runner || found->second->runner->state() == QProcess::NotRunning)
        return;
    // The runner's abort is Ctrl-C: it ends its run, its record and its log as the operator's abort.
    ::kill(static_cast<pid_t>(found->second->runner->processId()), SIGINT);
}

void StationWindow::ClearSlot(int port)
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end() || found->second->state.running)
        return;
    SlotView& view = *found->second;
    if (!view.state.present) {
        mSlotsLayout->removeWidget(view.box);
        view.box->deleteLater();
        mSlots.erase(found);
        ChainTabOrder();
        return;
    }
    SLOT_Reset(view.state, mComponents);
    view.gaugeId->clear();
    Show(view);
}

void StationWindow::ReadRunner(SlotView& view)
{
    view.pendingOut += view.runner->readAllStandardOutput();
    for (int end = view.pendingOut.indexOf('\n'); end >= 0; end = view.pendingOut.indexOf('\n')) {
        SLOT_Apply(view.state, EventOf(view.pendingOut.left(end)));
        view.pendingOut.remove(0, end + 1);
    }
    // A line never ended is no event: it may not hold the window's memory.
    if (view.pendingOut.size() > kRunnerLineMaxBytes)
        view.pendingOut.clear();
    view.changed = true;  // shown at the next tick
}

void StationWindow::RunnerFinished(SlotView& view, int exitCode, QProcess::ExitStatus status)
{
    if (!view.state.running)
        return;
    ReadRunner(view);
    SLOT_RunnerEnded(view.state, status != QProcess::NormalExit, exitCode, view.lastComplaint.toStdString(),
                     Timer() - view.startedAt, QTime::currentTime().toString("HH:mm").toStdString());
    Show(view);
    mShiftTimer->start();
    // A gauge that came while this runner was ending starts now (after this runner's own end).
    if (view.state.startWhenEnded && view.state.present && mProduction->isChecked() && !mEnding) {
        view.state.startWhenEnded = false;
        const int port = view.state.port;
        QTimer::singleShot(0, this, [this, port] { StartSlot(port); });
    }
}

void StationWindow::Show(SlotView& view)
{
    view.changed = false;
    const SlotState& state = view.state;
    SetText(view.phase, QString::fromStdString(SLOT_Line(state)));
    const int maximum = std::max(state.progressMax, 1);
    if (view.progress->maximum() != maximum)
        view.progress->setMaximum(maximum);
    view.progress->setValue(std::min(state.progress, maximum));
    const QString marks = QString::fromStdString(SLOT_ItemsShort(state));
    if (marks != view.items->text()) {
        view.items->setText(marks);
        QStringList statuses;
        for (std::size_t i = 0; i < state.statuses.size(); ++i)
            statuses << QString("%1 %2: %3")
                            .arg(i + 1)
                            .arg(QString::fromStdString(i < state.components.size() ? state.components[i] : ""))
                            .arg(QString::fromStdString(state.statuses[i]));
        view.items->setToolTip(statuses.join('\n'));
        view.items->setAccessibleName(statuses.join("; "));
    }
    const QString word = state.running ? "RUNNING" : SLOT_ResultWord(state.result);
    if (word != view.light->text() || view.light->styleSheet().isEmpty()) {
        const bool result = !word.isEmpty() && word != "RUNNING" && word != view.light->text();
        view.light->setText(word);
        view.light->setStyleSheet(LightStyle(state.running ? SlotResult::None : state.result));
        view.light->setAccessibleName(QString("COM%1 result: %2").arg(state.port).arg(word.isEmpty() ? "none" : word));
        // A result that comes is said to assistive technology at once, wherever the focus is.
        if (result) {
            QAccessibleEvent announce(view.light, QAccessible::Alert);
            QAccessible::updateAccessibility(&announce);
        }
    }
    if (!state.running)
        SetText(view.time, state.result == SlotResult::None ? QString() : Clock(state.seconds));
    view.start->setEnabled(!state.running && state.present && !mPackage.isEmpty());
    view.abort->setEnabled(state.running);
    view.clear->setEnabled(!state.running);
    view.gaugeId->setEnabled(!state.running);
    UpdateStartAll();
}

void StationWindow::ChainTabOrder()
{
    // The bar, then every slot in port order, then the shift: a slot added later keeps its place.
    QWidget* previous = mProduction;
    for (auto& [port, view] : mSlots)
        for (QWidget* widget : std::initializer_list<QWidget*> {view->gaugeId, view->start, view->abort, view->clear}) {
            setTabOrder(previous, widget);
            previous = widget;
        }
    setTabOrder(previous, mChart);
}

void StationWindow::UpdateStartAll()
{
    // Start All only where it can start a slot: a package that may be sent, a gauge waiting.
    mStartAll->setEnabled(!mPackage.isEmpty() && std::any_of(mSlots.begin(), mSlots.end(), [](const auto& slot) {
        return !slot.second->state.running && slot.second->state.present;
    }));
}

void StationWindow::Tick()
{
    if (!mPackage.isEmpty() && PINNEDPACKAGE_SourceChanged(&mSource))
        SetPackageLine(mPackageSummary + " · " + kChangedOnDiskText, false);
    ReleaseRetiredPins();
    for (auto& [port, view] : mSlots) {
        if (view->changed)
            Show(*view);
        if (view->state.running)
            SetText(view->time, Clock(Timer() - view->startedAt));
    }
}

void StationWindow::RefreshShift()
{
    const std::string midnight = SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow());
    RecordFilter filter;
    filter.since = std::min(midnight, mStartedUtc);
    filter.station = RECORDSERVER_StationName(mDataFolder.toStdString());
    std::vector<RunRecord> runs;
    std::string why;
    const int store = RECORDSERVER_OpenStation(mDataFolder.toStdString(), &why);
    const int result = store < 0 ? store : RECORDSTORE_Query(store, filter, &runs, &why);
    if (store >= 0)
        RECORDSTORE_Close(store);
    mShift = SHIFT_Figures(runs, mStartedUtc, midnight);
    if (result != 0) {
        mShiftText->setText("The records could not be read: " + QString::fromStdString(why));
        return;
    }
    ShowShift();
}

void StationWindow::ShowShift()
{
    const auto counts = [](const OutcomeCounts& c) {
        return QString("%1 passed, %2 failed, %3 aborted").arg(c.passed).arg(c.failed).arg(c.aborted);
    };
    const int yield = SHIFT_YieldPercent(mShift);
    QString text = "Since the station started: " + counts(mShift.sinceStart) +
                   "\nSince midnight: " + counts(mShift.sinceMidnight) + "\nFirst-pass yield: " +
                   (yield < 0 ? QString("no gauge yet")
                              : QString("%1 % (%2 of %3 gauges)").arg(yield).arg(mShift.passedFirstTime).arg(mShift.gauges));
    if (!mShift.reasons.empty()) {
        text += "\nMost frequent failures:";
        for (const auto& [reason, times] : mShift.reasons)
            text += QString("\n  %1 × %2").arg(times).arg(QString::fromStdString(reason));
    }
    mShiftText->setText(text);
    int highest = 1;
    for (int hour = 0; hour < 24; ++hour) {
        const OutcomeCounts& c = mShift.byHour[static_cast<std::size_t>(hour)];
        mHourSets[0]->replace(hour, c.passed);
        mHourSets[1]->replace(hour, c.failed);
        mHourSets[2]->replace(hour, c.aborted);
        highest = std::max(highest, c.passed + c.failed + c.aborted);
    }
    // Every grid line on a whole number of runs, and labelled with it.
    const AxisSteps steps = SHIFT_AxisSteps(highest);
    for (QAbstractAxis* axis : mChart->chart()->axes(Qt::Vertical)) {
        axis->setRange(0, steps.top);
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            values->setTickCount(steps.ticks);
    }
}

const SlotState* StationWindow::Slot(int port) const
{
    const auto found = mSlots.find(port);
    return found == mSlots.end() ? nullptr : &found->second->state;
}

long long StationWindow::RunnerProcessId(int port) const
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end() || !found->second->runner || found->second->runner->state() == QProcess::NotRunning)
        return 0;
    return found->second->runner->processId();
}

int StationWindow::RunnersRunning() const
{
    return static_cast<int>(
        std::count_if(mSlots.begin(), mSlots.end(), [](const auto& slot) { return slot.second->state.running; }));
}
