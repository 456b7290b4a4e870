#include "station/slotwidget.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kResultWordPixels = 28;  // the PASS/FAIL word: at least 24 px, read from 2 m

}  // namespace

void SLOTWIDGET_SetText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

const char* SLOTWIDGET_LightStyle(SlotResult result)
{
    switch (result) {
    case SlotResult::Passed:
        return "background:#1b7a2e; color:white; font-weight:bold; border-radius:4px;";
    case SlotResult::Failed:
        return "background:#b3261e; color:white; font-weight:bold; border-radius:4px;";
    case SlotResult::Aborted:
        return "background:#8a5a00; color:white; font-weight:bold; border-radius:4px;";
    default:
        return "background:#d0d0d0; color:#303030; font-weight:bold; border-radius:4px;";
    }
}

QString SLOTWIDGET_Clock(double seconds)
{
    const int whole = static_cast<int>(seconds + 0.5);
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QChar('0'));
}

SlotWidget::SlotWidget(int port, QWidget* parent) : QGroupBox(QString("COM%1").arg(port), parent), mPort(port)
{
    const QString name = QString("COM%1").arg(port);
    setObjectName("slot-" + name);
    setAccessibleName(name);
    mLight = new QLabel(this);
    mLight->setObjectName("light");
    mLight->setAlignment(Qt::AlignCenter);
    QFont big = mLight->font();
    big.setPixelSize(kResultWordPixels);
    big.setBold(true);
    mLight->setFont(big);
    mLight->setMinimumHeight(kResultWordPixels + 12);
    mAdapter = new QLabel(this);
    mAdapter->setObjectName("adapter");
    mAdapter->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    mGaugeId = new QLineEdit(this);
    mGaugeId->setObjectName("gaugeId");
    mGaugeId->setAccessibleName(name + " Gauge ID");
    mGaugeId->setPlaceholderText("Gauge ID");
    mGaugeId->setMaxLength(64);
    mGaugeId->setMinimumWidth(80);
    mTime = new QLabel(this);
    mTime->setObjectName("time");
    mTime->setMinimumWidth(40);
    mTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mPhase = new QLabel(this);
    mPhase->setObjectName("phase");
    // Lines that change many times a run keep their place: no new layout for each.
    mPhase->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    mProgress = new QProgressBar(this);
    mProgress->setObjectName("progress");
    mProgress->setAccessibleName(name + " progress");
    mProgress->setMaximumHeight(16);
    mItems = new QLabel(this);
    mItems->setObjectName("items");
    mStart = new QPushButton("Start", this);
    mStart->setObjectName("start");
    mAbort = new QPushButton("Abort", this);
    mAbort->setObjectName("abort");
    mClear = new QPushButton("Clear", this);
    mClear->setObjectName("clear");
    mLog = new QPushButton("Log", this);
    mLog->setObjectName("log");
    mLog->setToolTip("The run's lines as its runner said them");
    for (QPushButton* button : {mStart, mAbort, mClear, mLog}) {
        button->setAccessibleName(name + " " + button->text());
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    auto* lines = new QVBoxLayout(this);
    lines->setSpacing(3);
    lines->setContentsMargins(6, 4, 6, 6);
    lines->addWidget(mLight);
    lines->addWidget(mAdapter);
    auto* id = new QHBoxLayout;
    id->addWidget(mGaugeId, 1);
    id->addWidget(mTime);
    lines->addLayout(id);
    lines->addWidget(mPhase);
    auto* progress = new QHBoxLayout;
    progress->addWidget(mProgress, 1);
    progress->addWidget(mItems);
    lines->addLayout(progress);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {mStart, mAbort, mClear, mLog})
        buttons->addWidget(button, 1);
    lines->addLayout(buttons);
}

void SlotWidget::ShowAdapter(const QString& text)
{
    SLOTWIDGET_SetText(mAdapter, text);
    mAdapter->setToolTip(text);
}

void SlotWidget::ShowRunTime(const QString& clock)
{
    SLOTWIDGET_SetText(mTime, clock);
}

void SlotWidget::Show(const SlotState& state, bool canStart)
{
    const QString line = QString::fromStdString(SLOT_Line(state));
    SLOTWIDGET_SetText(mPhase, line);
    mPhase->setToolTip(line);
    const int maximum = std::max(state.progressMax, 1);
    if (mProgress->maximum() != maximum)
        mProgress->setMaximum(maximum);
    mProgress->setValue(std::min(state.progress, maximum));
    const QString marks = QString::fromStdString(SLOT_ItemsShort(state));
    if (marks != mItems->text()) {
        mItems->setText(marks);
        QStringList statuses;
        for (std::size_t i = 0; i < state.statuses.size(); ++i)
            statuses << QString("%1 %2: %3")
                            .arg(i + 1)
                            .arg(QString::fromStdString(i < state.components.size() ? state.components[i] : ""))
                            .arg(QString::fromStdString(state.statuses[i]));
        mItems->setToolTip(statuses.join('\n'));
        mItems->setAccessibleName(statuses.join("; "));
    }
    const QString word = state.running ? "RUNNING" : SLOT_ResultWord(state.result);
    if (word != mLight->text() || mLight->styleSheet().isEmpty()) {
        const bool result = !word.isEmpty() && word != "RUNNING" && word != mLight->text();
        mLight->setText(word);
        mLight->setStyleSheet(SLOTWIDGET_LightStyle(state.running ? SlotResult::None : state.result));
        mLight->setAccessibleName(QString("COM%1 result: %2").arg(mPort).arg(word.isEmpty() ? "none" : word));
        // A result that comes is said to assistive technology at once, wherever the focus is.
        if (result) {
            QAccessibleEvent announce(mLight, QAccessible::Alert);
            QAccessible::updateAccessibility(&announce);
        }
    }
    if (!state.running)
        SLOTWIDGET_SetText(mTime, state.result == SlotResult::None ? QString() : SLOTWIDGET_Clock(state.seconds));
    mStart->setEnabled(!state.running && canStart);
    mAbort->setEnabled(state.running);
    mClear->setEnabled(!state.running);
    mLog->setEnabled(!state.story.empty());
    mGaugeId->setEnabled(!state.running);
}
