#include "station/stationwindow.h"

#include "app/startup.h"
#include "package/updatelist.h"
#include "platform/helpers.h"
#include "platform/utility.h"
#include "records/recordformat.h"
#include "records/recordserver.h"
#include "records/recordstore.h"
#include "records/shiftreport.h"
#include "station/portwatch.h"
#include "station/reportdialog.h"
#include "station/shiftexport.h"
#include "station/shiftview.h"
#include "station/slotgrid.h"
#include "station/slotlog.h"
#include "station/slotrunner.h"
#include "station/slotwidget.h"

#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A runner says something some 25 times a second; its slot is drawn again with the next tick of
// the slots' clocks, once a second, so that sixteen of them cost the window little.
constexpr int kTickMilliseconds = 1000;
constexpr int kPackageLookMilliseconds = 30000;        // a package's look by the runner
constexpr int kLookPassMilliseconds = 20;              // the window's events answered this often meanwhile
constexpr int kRunnerEndMilliseconds = 10000;          // at the window's end, for a runner told to abort
constexpr int kRunnersEndOnSignalMilliseconds = 4000;  // all runners together, for a termination request
constexpr int kSlotLeastWidth = 200;                   // narrower, a slot's lines are cut short
constexpr int kFieldMaxChars = 64;                     // an operator's badge, a lot, as the records take them
constexpr int kQuestionLookMilliseconds = 200;         // a question open looks this often whether it still stands
constexpr double kShiftRetrySeconds = 30;              // records that could not be read, read again
constexpr double kRecentEndSeconds = 120;              // a run's end is in its record well within this
const QString kWindowSettingsFile = "station-window.ini";  // the size and place the operator chose

// What tells one plugging in of a port from the next, where the path stays the same (a
// pseudo-terminal's number used again, an adapter re-plugged between two looks): the device node's
// inode, and a ports/COMn link's inode and the time it was made.
std::string PlugOf(const PortReport& report)
{
    struct stat node {
    }, link {};
    std::string plug;
    if (::stat(report.device.c_str(), &node) == 0)
        plug = std::to_string(node.st_ino);
    if (!report.link.empty() && ::lstat(report.link.c_str(), &link) == 0)
        plug += "/" + std::to_string(link.st_ino) + "@" + std::to_string(link.st_ctim.tv_sec) + "." +
                std::to_string(link.st_ctim.tv_nsec);
    return plug;
}

QLineEdit* ScanField(const char* name, const char* placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setMaxLength(kFieldMaxChars);
    field->setMinimumWidth(160);
    field->setMaximumWidth(320);  // a badge or a lot is short: the line keeps room for the settings
    return field;
}

}  // namespace

struct StationWindow::SlotView {
    SlotState state;
    SlotWidget* widget = nullptr;
    std::unique_ptr<SlotRunner> runner;
    double startedAt = 0;
    std::string startedUtc;  // as the run's record will say, near enough for the shift's hours
    bool changed = false;    // since it was last shown
    SlotLog* log = nullptr;  // the Log window while it is open
};

StationWindow::StationWindow(const QString& runner, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), mRunner(runner), mDataFolder(dataFolder), mConf(STATIONCONF_Read()), mStartedUtc(RECORDS_UtcNow())
{
    setWindowTitle("Tarvik Qn7 Update Station");
    auto* top = new QVBoxLayout(this);
    BuildBar(top);

    auto* middle = new QHBoxLayout;
    auto* slotsHolder = new QWidget(this);
    mGrid = new QGridLayout(slotsHolder);
    mGrid->setSpacing(6);
    mGrid->setContentsMargins(0, 0, 0, 0);
    mScroll = new QScrollArea(this);
    mScroll->setWidgetResizable(true);
    mScroll->setWidget(slotsHolder);
    mScroll->setFrameShape(QFrame::NoFrame);
    mScroll->viewport()->installEventFilter(this);
    middle->addWidget(mScroll, 1);
    mShiftView = new ShiftView(this);
    mShiftView->setMaximumWidth(320);
    middle->addWidget(mShiftView);
    top->addLayout(middle, 1);

    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, &StationWindow::Tick);
    tick->start(kTickMilliseconds);

    ApplyConf();
    RefreshPorts();
    mWatch = std::make_unique<PortWatch>(mDataFolder, [this](const std::vector<PortReport>& ports) { ShowPorts(ports); });
    ReadShiftAside();
}

void StationWindow::BuildBar(QVBoxLayout* top)
{
    auto* bar = new QHBoxLayout;
    top->addLayout(bar);
    mLoad = new QPushButton("&Load Update File", this);
    mLoad->setObjectName("loadPackage");
    mPackageLine = new QLabel(this);
    mPackageLine->setObjectName("package");
    mPackageLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mPackageLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetPackageLine("No package loaded", false);
    mStartAll = new QPushButton("&Start All", this);
    mStartAll->setEnabled(false);  // until a package may be sent
    mStartAll->setObjectName("startAll");
    mAbortAll = new QPushButton("A&bort All", this);
    mAbortAll->setObjectName("abortAll");
    mProduction = new QCheckBox("&Production mode", this);
    mProduction->setObjectName("productionMode");
    mProduction->setToolTip("Each slot starts by itself when a gauge's port appears");
    mExport = new QPushButton("E&xport Shift Report…", this);
    mExport->setObjectName("exportReport");
    for (QWidget* widget : std::initializer_list<QWidget*> {mLoad, mPackageLine, mStartAll, mAbortAll, mProduction, mExport})
        bar->addWidget(widget, widget == mPackageLine ? 1 : 0);

    auto* who = new QHBoxLayout;
    top->addLayout(who);
    mOperator = ScanField("operator", "badge or name", this);
    mOperator->setAccessibleName("Operator");
    mLot = ScanField("lot", "work order or lot", this);
    mLot->setAccessibleName("Lot");
    auto* operatorLabel = new QLabel("&Operator:", this);
    operatorLabel->setBuddy(mOperator);
    auto* lotLabel = new QLabel("Lo&t:", this);
    lotLabel->setBuddy(mLot);
    mRequireGaugeId = new QCheckBox("Require &gauge ID", this);
    mRequireGaugeId->setObjectName("requireGaugeId");
    mRequireGaugeId->setToolTip("A slot starts only once its gauge's id has been scanned");
    mNeeds = new QLabel(this);
    mNeeds->setObjectName("needs");
    mNeeds->setStyleSheet("color:#b3261e; font-weight:bold;");
    mConfLine = new FittedLine(2, this);
    mConfLine->setObjectName("stationConf");
    mConfLine->setVisible(false);  // its two lines only where station.conf fixes something
    for (QWidget* widget : std::initializer_list<QWidget*> {operatorLabel, mOperator, lotLabel, mLot, mRequireGaugeId, mNeeds})
        who->addWidget(widget);
    who->addStretch(1);
    top->addWidget(mConfLine);  // a line of its own, under who and which lot

    connect(mLoad, &QPushButton::clicked, this, &StationWindow::ChooseAndLoad);
    connect(mStartAll, &QPushButton::clicked, this, &StationWindow::StartAll);
    connect(mAbortAll, &QPushButton::clicked, this, &StationWindow::AbortAll);
    connect(mExport, &QPushButton::clicked, this, &StationWindow::ChooseAndExport);
    connect(mRequireGaugeId, &QCheckBox::toggled, this, &StationWindow::ShowEveryone);
    for (QLineEdit* field : {mOperator, mLot})
        connect(field, &QLineEdit::textChanged, this, &StationWindow::ShowEveryone);
    // A scanner ends with Enter: from the operator to the lot, from the lot to the first slot.
    connect(mOperator, &QLineEdit::returnPressed, this, [this] { mLot->setFocus(Qt::TabFocusReason); });
    connect(mLot, &QLineEdit::returnPressed, this, [this] {
        if (!mSlots.empty())
            mSlots.begin()->second->widget->GaugeId()->setFocus(Qt::TabFocusReason);
    });
}

void StationWindow::ApplyConf()
{
    if (!mConf.present)
        return;
    QStringList fixed;
    if (!mConf.refused.empty()) {
        mConfLine->SetWhole("Station settings refused: " + QString::fromStdString(mConf.refused));
        mConfLine->setVisible(true);
        mConfLine->setStyleSheet("color:#b3261e;");
        mLoad->setEnabled(false);
        SetPackageLine("Nothing may start: the station's settings are refused", true);
        return;
    }
    if (!mConf.package.empty()) {
        fixed << "the package";
        mLoad->setEnabled(false);
        mLoad->setToolTip("The package is fixed by " + QString::fromStdString(mConf.path));
    }
    if (mConf.production) {
        fixed << QString("production mode %1").arg(*mConf.production ? "on" : "off");
        mProduction->setChecked(*mConf.production);
        mProduction->setEnabled(false);
    }
    QStringList required;
    if (mConf.requireOperator)
        required << "operator";
    if (mConf.requireLot)
        required << "lot";
    if (mConf.requireGaugeId) {
        required << "gauge ID";
        mRequireGaugeId->setChecked(true);
        mRequireGaugeId->setEnabled(false);
    }
    if (!required.isEmpty())
        fixed << "required: " + required.join(", ");
    mConfLine->SetWhole("Set by " + QString::fromStdString(mConf.path) + ": " + fixed.join("; "));
    mConfLine->setVisible(true);
    if (!mConf.package.empty())
        LoadPackage(QString::fromStdString(mConf.package));
}

StationWindow::~StationWindow()
{
    if (mShiftReader.joinable())
        mShiftReader.join();
    // A runner still at work is told to abort and given the time to end its run and its record.
    AbortAll();
    for (auto& [port, view] : mSlots)
        if (view->runner)
            view->runner->EndWithin(kRunnerEndMilliseconds);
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
    if (!mConf.refused.empty())
        return refuse("the station's settings are refused");
    if (!mConf.package.empty() && path.toStdString() != mConf.package)
        return refuse("the package is fixed by " + QString::fromStdString(mConf.path));
    std::string why;
    const std::string identity = PINNEDPACKAGE_Identity(path.toStdString());
    if (PINNEDPACKAGE_Pin(mDataFolder.toStdString(), path.toStdString(), &mPinned, &why) != 0)
        return refuse("it cannot be read: " + QString::fromStdString(PrintableText(why)));
    if (!mConf.packageSha256.empty() && mPinned.sha256 != mConf.packageSha256)
        return refuse("its SHA-256 is not the one " + QString::fromStdString(mConf.path) + " fixes");
    const QString pinned = QString::fromStdString(mPinned.path);
    QProcess look;
    look.start(mRunner, {"--list", "--json", "--expect-sha256", QString::fromStdString(mPinned.sha256), pinned});
    // The window answers while the runner looks (a termination request among what it answers): the
    // look ends when the runner does, at its bound, or when the station is ending.
    // Meanwhile no second load can begin.
    const double deadline = Timer() + kPackageLookMilliseconds / 1000.0;
    const bool loadable = mLoad->isEnabled();
    mLoad->setEnabled(false);
    // (Once the events passed have seen the runner end, waitForFinished no longer says so: the
    // state does.)
    const auto over = [&look] { return look.state() == QProcess::NotRunning; };
    while (!over() && !look.waitForFinished(kLookPassMilliseconds) && !over() && Timer() < deadline && !mEnding)
        QApplication::processEvents(QEventLoop::AllEvents, kLookPassMilliseconds);
    const bool ended = over();
    mLoad->setEnabled(loadable);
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
            cause = QString::fromStdString(SLOTRUNNER_LastWords(look.readAllStandardError())).replace(pinned, name);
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
    SLOTWIDGET_SetText(mPackageLine, text);
    mPackageLine->setToolTip(text);
    mPackageLine->setAccessibleName("Package: " + text);
    mPackageLine->setStyleSheet(refused ? "color:#b3261e;" : "");
}

void StationWindow::SetProduction(bool on)
{
    if (mProduction->isEnabled())
        mProduction->setChecked(on);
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
        if (!view->state.running)
            SLOT_SetItems(view->state, mComponents);
    ShowEveryone();
}

void StationWindow::ShowEveryone()
{
    for (auto& [port, view] : mSlots)
        Show(*view);
    // What is missing before anything may start, said where the operator scans it.
    QStringList needs;
    if (mConf.requireOperator && mOperator->text().trimmed().isEmpty())
        needs << "the operator";
    if (mConf.requireLot && mLot->text().trimmed().isEmpty())
        needs << "the lot";
    SLOTWIDGET_SetText(mNeeds, needs.isEmpty() ? QString() : "Give " + needs.join(" and ") + " to start");
    mNeeds->setAccessibleName(mNeeds->text());
    // Start All only where it can start a slot.
    mStartAll->setEnabled(
        std::any_of(mSlots.begin(), mSlots.end(), [this](const auto& slot) { return WhyNotStart(*slot.second).isEmpty(); }));
}

QString StationWindow::WhyNotStart(const SlotView& view) const
{
    if (view.state.running)
        return "running";
    if (!view.state.present)
        return "no gauge";
    if (!mConf.refused.empty())
        return "the station's settings are refused";
    if (mPackage.isEmpty())
        return "no package";
    if (mConf.requireOperator && mOperator->text().trimmed().isEmpty())
        return "give the operator first";
    if (mConf.requireLot && mLot->text().trimmed().isEmpty())
        return "give the lot first";
    if (mRequireGaugeId->isChecked() && view.widget->GaugeId()->text().trimmed().isEmpty())
        return "scan the gauge's id first";
    return {};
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
        if (view->runner)
            view->runner->Signal(signalNumber);
    const double deadline = Timer() + kRunnersEndOnSignalMilliseconds / 1000.0;
    for (auto& [port, view] : mSlots)
        if (view->runner)
            view->runner->EndWithin(std::max(0, static_cast<int>((deadline - Timer()) * 1000)));
    RememberGeometry();
    QApplication::quit();
}

void StationWindow::closeEvent(QCloseEvent* event)
{
    if (RunnersRunning() > 0 && !mEnding) {
        const int running = RunnersRunning();
        QMessageBox question(QMessageBox::Question, "Close the station",
                             QString("%1 gauge%2 still being updated. Closing aborts %3: each runner ends its run and its "
                                     "record first.\n\nClose the station?")
                                 .arg(running)
                                 .arg(running == 1 ? " is" : "s are")
                                 .arg(running == 1 ? "its run" : "their runs"),
                             QMessageBox::Yes | QMessageBox::No, this);
        question.setDefaultButton(QMessageBox::No);
        // The runs it speaks of may end while it is open: then nothing is left to abort.
        QTimer watch;
        connect(&watch, &QTimer::timeout, &question, [this, &question] {
            if (RunnersRunning() == 0)
                question.done(QMessageBox::Yes);
        });
        watch.start(kQuestionLookMilliseconds);
        if (question.exec() != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    AbortAll();
    RememberGeometry();
    event->accept();
}

void StationWindow::ShowOnScreen()
{
    QSettings kept(mDataFolder + "/" + kWindowSettingsFile, QSettings::IniFormat);
    if (restoreGeometry(kept.value("geometry").toByteArray())) {
        show();
        return;
    }
    // First opened: the whole of the screen that panels and docks leave.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
}

void StationWindow::RememberGeometry()
{
    QSettings kept(mDataFolder + "/" + kWindowSettingsFile, QSettings::IniFormat);
    kept.setValue("geometry", saveGeometry());
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mScroll->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &StationWindow::LayOutSlots);
    return QWidget::eventFilter(watched, event);
}

void StationWindow::ChooseAndLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, "Load Update File", QString(), "Update packages (*.zip)");
    if (!path.isEmpty())
        LoadPackage(path);
}

void StationWindow::StartAll()
{
    // Gauges passed already this shift are asked about once, all together.
    std::vector<int> ready;
    QStringList again;
    std::set<int> passed;
    for (auto& [port, view] : mSlots) {
        if (!WhyNotStart(*view).isEmpty())
            continue;
        ready.push_back(port);
        if (const QString id = view->widget->GaugeId()->text().trimmed(); !id.isEmpty() && mPassedToday.count(id.toStdString())) {
            again << id;
            passed.insert(port);
        }
    }
    if (!again.isEmpty() && !UpdateAgain(again))
        ready.erase(std::remove_if(ready.begin(), ready.end(), [&passed](int port) { return passed.count(port) > 0; }),
                    ready.end());
    for (int port : ready)
        StartSlot(port, false);
}

bool StationWindow::UpdateAgain(const QStringList& gaugeIds)
{
    if (mEnding)
        return false;
    const bool one = gaugeIds.size() == 1;
    return QMessageBox::question(this, "Update again",
                                 QString("%1 %2 passed already this shift.\n\nUpdate %3 again?")
                                     .arg(gaugeIds.join(", "), one ? "has" : "have", one ? "it" : "them"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void StationWindow::AbortAll()
{
    for (auto& [port, view] : mSlots)
        AbortSlot(port);
}

void StationWindow::RefreshPorts()
{
    ShowPorts(LISTFTDIPORTS_ListPorts());
}

void StationWindow::ShowPorts(const std::vector<PortReport>& ports)
{
    std::vector<int> here;
    for (const PortReport& report : ports) {
        // A link left behind by a gauge that has gone names no port (its device is no more).
        if (::access(report.device.c_str(), F_OK) != 0)
            continue;
        here.push_back(report.number);
        const bool known = mSlots.count(report.number) > 0;
        SlotView& view = known ? *mSlots[report.number] : AddSlot(report.number);
        const QString where = QString::fromStdString(report.stablePath.empty() ? report.device : report.stablePath);
        view.widget->ShowAdapter(report.serial.empty() ? where : where + " · serial " + QString::fromStdString(report.serial));
        // Another gauge on the port: the last one's result and id are not its.
        const bool another = SLOT_PortSeen(view.state, where.toStdString(), report.serial, PlugOf(report));
        if (another)
            view.widget->GaugeId()->clear();
        // In production mode a gauge that comes starts, at once or as soon as the runner of the
        // gauge before it has ended (or, where a gauge id is required, once it is scanned).
        if ((!known || another) && mProduction->isChecked()) {
            if (view.state.running)
                view.state.startWhenEnded = true;
            else if (WhyNotStart(view).isEmpty())
                StartSlot(report.number);
        }
    }
    for (auto& [port, view] : mSlots)
        if (std::find(here.begin(), here.end(), port) == here.end() && SLOT_PortGone(view->state))
            view->widget->GaugeId()->clear();
    ShowEveryone();
}

StationWindow::SlotView& StationWindow::AddSlot(int port)
{
    auto view = std::make_unique<SlotView>();
    view->state.port = port;
    SLOT_SetItems(view->state, mComponents);
    view->widget = new SlotWidget(port);
    SlotWidget* widget = view->widget;
    connect(widget->StartButton(), &QPushButton::clicked, this, [this, port] { StartSlot(port); });
    connect(widget->AbortButton(), &QPushButton::clicked, this, [this, port] { AbortSlot(port); });
    connect(widget->ClearButton(), &QPushButton::clicked, this, [this, port] { ClearSlot(port); });
    connect(widget->LogButton(), &QPushButton::clicked, this, [this, port] { ShowLog(port); });
    connect(widget->GaugeId(), &QLineEdit::textChanged, this, &StationWindow::ShowEveryone);
    // A scan or a key typed (never the window's own clearing): the gauge before has gone.
    connect(widget->GaugeId(), &QLineEdit::textEdited, this, [this, port] {
        if (const auto slot = mSlots.find(port); slot != mSlots.end() && SLOT_GaugeIdGiven(slot->second->state))
            Show(*slot->second);
    });
    // A scanner's Enter: the gauge may start (production mode), and the next slot's field is next.
    connect(widget->GaugeId(), &QLineEdit::returnPressed, this, [this, port] {
        GaugeIdScanned(port);
        const auto next = mSlots.upper_bound(port);
        if (next != mSlots.end())
            next->second->widget->GaugeId()->setFocus(Qt::TabFocusReason);
    });
    SlotView& added = *view;
    mSlots[port] = std::move(view);
    LayOutSlots();
    ChainTabOrder();
    Show(added);
    return added;
}

void StationWindow::LayOutSlots()
{
    if (mSlots.empty())
        return;
    const QSize smallest = mSlots.begin()->second->widget->minimumSizeHint().expandedTo(QSize(kSlotLeastWidth, 0));
    const QSize area = mScroll->viewport()->size();
    const int columns = SLOTGRID_Columns(static_cast<int>(mSlots.size()), area.width(), area.height(), smallest.width(),
                                         smallest.height(), mGrid->spacing());
    // The slots stand in port order, row by row, and are so in their parent's children, which is
    // the order in which assistive technology reads them.
    int index = 0;
    for (auto& [port, view] : mSlots) {
        mGrid->addWidget(view->widget, index / columns, index % columns);
        view->widget->raise();
        ++index;
    }
    for (int column = 0; column < std::max(columns, mColumns); ++column)
        mGrid->setColumnStretch(column, column < columns ? 1 : 0);
    mColumns = columns;
}

void StationWindow::GaugeIdScanned(int port)
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end())
        return;
    SlotView& view = *found->second;
    // Production mode starts a fresh gauge once its id is in: where one is required, and where the
    // scan is the sign of a new gauge behind the adapter that stayed.
    if (mProduction->isChecked() && view.state.result == SlotResult::None &&
        !view.widget->GaugeId()->text().trimmed().isEmpty() && WhyNotStart(view).isEmpty())
        StartSlot(port);
}

void StationWindow::StartSlot(int port, bool askIfPassed)
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end())
        return;
    SlotView& view = *found->second;
    if (!WhyNotStart(view).isEmpty())
        return;
    const QString gaugeId = view.widget->GaugeId()->text().trimmed();
    // A gauge already passed this shift is run again only when the operator says so.
    if (askIfPassed && !gaugeId.isEmpty() && mPassedToday.count(gaugeId.toStdString()) && !UpdateAgain({gaugeId}))
        return;
    if (!WhyNotStart(view).isEmpty())  // things may have changed while the question was open
        return;
    SLOT_Begin(view.state, mComponents, gaugeId.toStdString());
    view.startedAt = Timer();
    view.startedUtc = RECORDS_UtcNow();
    QStringList arguments = {"--json", "--port", QString::number(port)};
    if (!gaugeId.isEmpty())
        arguments << "--gauge-id" << gaugeId;
    if (const QString who = mOperator->text().trimmed(); !who.isEmpty())
        arguments << "--operator" << who;
    if (const QString lot = mLot->text().trimmed(); !lot.isEmpty())
        arguments << "--lot" << lot;
    arguments << "--expect-sha256" << QString::fromStdString(mPinned.sha256) << mPackage;
    view.runner = std::make_unique<SlotRunner>(
        [&view](const RunnerEvent& event) {
            SLOT_Apply(view.state, event);
            view.changed = true;  // shown at the next tick
        },
        [&view](const std::string& line) {
            SLOT_Note(view.state, line);
            view.changed = true;
        },
        [this, &view](bool crashed, int exitCode, const std::string& complaint) {
            RunnerEnded(view, crashed, exitCode, complaint);
        });
    view.runner->Start(mRunner, arguments);
    Show(view);
    // The others once the starts of this turn are made: a line of gauges arriving together starts
    // each without drawing every slot again for each.
    if (!mShowEveryoneSoon) {
        mShowEveryoneSoon = true;
        QTimer::singleShot(0, this, [this] {
            mShowEveryoneSoon = false;
            ShowEveryone();
        });
    }
}

void StationWindow::AbortSlot(int port)
{
    // The runner's abort is Ctrl-C: it ends its run, its record and its log as the operator's abort.
    const auto found = mSlots.find(port);
    if (found != mSlots.end() && found->second->runner)
        found->second->runner->Signal(SIGINT);
}

void StationWindow::ClearSlot(int port)
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end() || found->second->state.running)
        return;
    SlotView& view = *found->second;
    if (!view.state.present) {
        mGrid->removeWidget(view.widget);
        view.widget->deleteLater();
        if (view.log)
            view.log->deleteLater();
        mSlots.erase(found);
        LayOutSlots();
        ChainTabOrder();
        ShowEveryone();
        return;
    }
    SLOT_Reset(view.state, mComponents);
    view.widget->GaugeId()->clear();
    Show(view);
}

void StationWindow::ShowLog(int port)
{
    const auto found = mSlots.find(port);
    if (found == mSlots.end())
        return;
    SlotView& view = *found->second;
    if (!view.log) {
        view.log = new SlotLog(port, this);
        connect(view.log, &QDialog::finished, this, [this, port] {
            if (const auto slot = mSlots.find(port); slot != mSlots.end() && slot->second->log) {
                slot->second->log->deleteLater();
                slot->second->log = nullptr;
            }
        });
    }
    Show(view);
    view.log->show();
    view.log->raise();
}

void StationWindow::RunnerEnded(SlotView& view, bool crashed, int exitCode, const std::string& complaint)
{
    if (!view.state.running)
        return;
    SLOT_RunnerEnded(view.state, crashed, exitCode, complaint, Timer() - view.startedAt,
                     QTime::currentTime().toString("HH:mm").toStdString());
    if (view.state.result == SlotResult::Passed && !view.state.runGaugeId.empty())
        mPassedToday.insert(view.state.runGaugeId);
    CountRun(view);
    Show(view);
    ShowEveryone();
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
    view.widget->Show(view.state, WhyNotStart(view).isEmpty());
    if (view.log)
        view.log->Show(view.state.story);
}

void StationWindow::ChainTabOrder()
{
    // The bar, who and which lot, then every slot in port order, then the shift: a slot added
    // later keeps its place.
    QWidget* previous = mRequireGaugeId;
    for (auto& [port, view] : mSlots) {
        SlotWidget* slot = view->widget;
        for (QWidget* widget : std::initializer_list<QWidget*> {slot->GaugeId(), slot->StartButton(), slot->AbortButton(),
                                                                slot->ClearButton(), slot->LogButton()}) {
            setTabOrder(previous, widget);
            previous = widget;
        }
    }
    setTabOrder(previous, mShiftView->ChartView());
}

void StationWindow::Tick()
{
    // A new day: today's figures start again from the records; records that could not be read
    // are looked at again a while later.
    if (!mShiftReading && (SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow()) != mShiftState.midnightUtc ||
                           (!mShiftUnreadable.isEmpty() && Timer() - mShiftReadAt >= kShiftRetrySeconds)))
        ReadShiftAside();
    if (!mPackage.isEmpty() && PINNEDPACKAGE_SourceChanged(&mSource))
        SetPackageLine(mPackageSummary + " · " + kChangedOnDiskText, false);
    ReleaseRetiredPins();
    for (auto& [port, view] : mSlots) {
        if (view->changed)
            Show(*view);
        if (view->state.running)
            view->widget->ShowRunTime(SLOTWIDGET_Clock(Timer() - view->startedAt));
    }
}

int StationWindow::ReadRuns(const std::string& fromUtc, std::vector<RunRecord>* runs, std::string* why,
                            const std::vector<std::string>& columns) const
{
    RecordFilter filter;
    filter.since = fromUtc;
    filter.station = RECORDSERVER_StationName(mDataFolder.toStdString());
    filter.columns = columns;
    filter.withItems = columns.empty();
    const int store = RECORDSERVER_OpenStation(mDataFolder.toStdString(), why);
    if (store < 0)
        return store;
    const int result = RECORDSTORE_Query(store, filter, runs, why);
    RECORDSTORE_Close(store);
    return result;
}

namespace {

// What the shift's figures read of a run.
const std::vector<std::string> kShiftColumns = {"outcome", "reason", "gauge_id", "port_number"};

}  // namespace

struct StationWindow::ShiftRead {
    ShiftState state;
    std::set<std::string> ended;   // the ids of the ended runs read that began since the station did
    std::set<std::string> passed;  // gauge ids passed
    int result = 0;
    std::string why;
    int generation = 0;
};

std::shared_ptr<StationWindow::ShiftRead> StationWindow::ReadShift(const std::string& midnightUtc, int generation) const
{
    auto read = std::make_shared<ShiftRead>();
    read->generation = generation;
    std::vector<RunRecord> runs;
    read->result = ReadRuns(std::min(midnightUtc, mStartedUtc), &runs, &read->why, kShiftColumns);
    read->state = SHIFT_StateOf(runs, mStartedUtc, midnightUtc);
    for (const RunRecord& run : runs) {
        if (run.startedUtc >= mStartedUtc && run.outcome != kOutcomeRunning)
            read->ended.insert(run.runId);
        if (run.outcome == kOutcomePassed && !run.gaugeId.empty())
            read->passed.insert(run.gaugeId);
    }
    return read;
}

void StationWindow::ReadShiftAside()
{
    if (mShiftReader.joinable())
        mShiftReader.join();
    mShiftReading = true;
    mShiftReadAt = Timer();
    mShiftReader = std::thread([this, midnight = SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow()), generation = ++mShiftGeneration] {
        std::shared_ptr<ShiftRead> read = ReadShift(midnight, generation);
        QMetaObject::invokeMethod(this, [this, read] { ShiftReadIn(read); }, Qt::QueuedConnection);
    });
}

void StationWindow::ShiftReadIn(const std::shared_ptr<ShiftRead>& read)
{
    if (read->generation != mShiftGeneration)
        return;
    mShiftReading = false;
    mShiftUnreadable = read->result == 0 ? QString() : QString::fromStdString(read->why);
    // Records that could not be read leave the figures as they were kept.
    if (read->result == 0) {
        mShiftState = std::move(read->state);
        // The runs that ended lately may not be ended in the records yet (a runner writes its
        // record's end as it exits), or ended while they were read: counted here unless they are.
        for (const auto& [at, run] : mRecentEnds)
            if (!read->ended.count(run.runId))
                SHIFT_Add(mShiftState, run);
        // The gauges passed this shift, from the records (and those passed since, as they end).
        std::swap(mPassedToday, read->passed);
        mPassedToday.merge(read->passed);
    }
    ShowShift();
}

void StationWindow::CountRun(const SlotView& view)
{
    // Only a run that said its end has its record (a runner that refused to run has none, one
    // that crashed is counted when its cut-off record is read again).
    if (view.state.runId.empty())
        return;
    RunRecord run;
    run.runId = view.state.runId;
    run.startedUtc = view.startedUtc;
    run.outcome = view.state.result == SlotResult::Passed    ? kOutcomePassed
                  : view.state.result == SlotResult::Aborted ? kOutcomeAborted
                                                             : kOutcomeFailed;
    run.reason = view.state.reason;
    run.gaugeId = view.state.runGaugeId;
    run.portNumber = view.state.port;
    const double now = Timer();
    while (!mRecentEnds.empty() && now - mRecentEnds.front().first > kRecentEndSeconds)
        mRecentEnds.pop_front();
    mRecentEnds.emplace_back(now, run);
    SHIFT_Add(mShiftState, run);
    ShowShift();
}

void StationWindow::ShowShift()
{
    mShift = SHIFT_FiguresOf(mShiftState);
    if (!mShiftUnreadable.isEmpty())
        mShiftView->ShowUnreadable(mShiftUnreadable);
    else
        mShiftView->Show(mShift);
}

void StationWindow::RefreshShift()
{
    if (mShiftReader.joinable())
        mShiftReader.join();
    ShiftReadIn(ReadShift(SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow()), ++mShiftGeneration));
}

bool StationWindow::ExportShiftReport(const QString& basePath, const std::string& fromUtc, const std::string& untilUtc,
                                      QString* why)
{
    std::vector<RunRecord> runs;
    std::string failure;
    if (ReadRuns(fromUtc, &runs, &failure) != 0) {
        *why = "the records could not be read: " + QString::fromStdString(failure);
        return false;
    }
    ShiftReport report = SHIFTREPORT_Make(runs, fromUtc, untilUtc, RECORDSERVER_StationName(mDataFolder.toStdString()));
    report.madeUtc = RECORDS_UtcNow();
    report.program = std::string("tarvik-station ") + APP_VERSION_NUMBER;
    if (SHIFTEXPORT_Write(basePath.toStdString(), report, SHIFT_Figures(report.runs, fromUtc, fromUtc), &failure) != 0) {
        *why = QString::fromStdString(failure);
        return false;
    }
    return true;
}

void StationWindow::ChooseAndExport()
{
    QSettings kept(mDataFolder + "/" + kWindowSettingsFile, QSettings::IniFormat);
    QString folder = kept.value("exportFolder").toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    ReportChoice choice;
    if (!REPORTDIALOG_Ask(this, mStartedUtc, folder, &choice))
        return;
    QString why;
    if (!ExportShiftReport(choice.basePath, choice.fromUtc, choice.untilUtc, &why)) {
        QMessageBox::warning(this, "Export Shift Report", "The report was not written: " + why);
        return;
    }
    const QFileInfo written(choice.basePath);
    kept.setValue("exportFolder", written.absolutePath());
    QMessageBox::information(this, "Export Shift Report",
                             QString("The report was written: %1.pdf and %1.csv in %2")
                                 .arg(written.fileName(), QDir::toNativeSeparators(written.absolutePath())));
}

const SlotState* StationWindow::Slot(int port) const
{
    const auto found = mSlots.find(port);
    return found == mSlots.end() ? nullptr : &found->second->state;
}

long long StationWindow::RunnerProcessId(int port) const
{
    const auto found = mSlots.find(port);
    return found == mSlots.end() || !found->second->runner ? 0 : found->second->runner->ProcessId();
}

int StationWindow::RunnersRunning() const
{
    return static_cast<int>(
        std::count_if(mSlots.begin(), mSlots.end(), [](const auto& slot) { return slot.second->state.running; }));
}
