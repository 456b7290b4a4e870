/*
 * Builds one slot's box and paints a SlotState into it. Show sets the phase line, progress, items,
 * light and buttons from the state, while the adapter's text and the clock of a run under way come
 * through their own methods. Texts are compared with what is shown and written only on a change,
 * since events come often. The adapter and phase lines are FittedLines: each keeps its whole text
 * and, on a new text or size, has SLOTWIDGET_Fitted search for the smallest cut that fits.
 */
#include "station/slotwidget.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kResultWordPixels = 28;  // the PASS/FAIL word: at least 24 px, read from 2 m
constexpr int kPhaseLines = 2;         // a pulled gauge's line names its id, its result and its cause
const QString kCut = QString::fromUtf8("\u2026");

bool Fits(const QString& text, const QFontMetrics& metrics, int width, int lines)
{
    // The rectangle is as good as endless in height, so the wrapping alone decides how many lines
    // are needed; the width test catches a single word too long to wrap.
    const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return needed.width() <= width && needed.height() <= lines * metrics.lineSpacing();
}

}  // namespace

QString SLOTWIDGET_Fitted(const QString& text, const QFontMetrics& metrics, int width, int lines, int keepHead)
{
    // With no width there is nothing to fit to; resizeEvent fits the text again once there is one.
    if (width <= 0 || Fits(text, metrics, width, lines))
        return text;
    // The fewest characters cut from the middle of what follows the head that make it fit; where
    // no such cut does, from the middle of all of it.
    const int length = static_cast<int>(text.size());
    for (const int head : {std::clamp(keepHead, 0, length), 0}) {
        // Of the characters kept after the head, the odd one goes to the left part. "ABCDEFGHIJ"
        // with head 2 and count 4 keeps 4 of them: left(4) and right(2) give "ABCD…IJ".
        auto cut = [&text, head, length](int count) {
            const int kept = length - head - count;
            return text.left(head + kept - kept / 2) + kCut + text.right(kept / 2);
        };
        // The largest cut is tried first: where the head and the mark alone do not fit, this head
        // is given up.
        if (!Fits(cut(length - head), metrics, width, lines))
            continue;
        // A cut of fits characters is known to fit, and fails is 0 (the whole text, which did not)
        // or a cut that failed. The loop halves the gap until they are neighbours, so what is
        // returned has been measured; 40 characters take at most six measurements.
        int fits = length - head, fails = 0;
        while (fits - fails > 1) {
            const int middle = (fits + fails) / 2;
            (Fits(cut(middle), metrics, width, lines) ? fits : fails) = middle;
        }
        return cut(fits);
    }
    // Not even the mark alone fits, but it still tells that something is there.
    return kCut;
}

FittedLine::FittedLine(int lines, QWidget* parent) : QLabel(parent), mLines(lines)
{
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The width hint is ignored, so a long text never widens the slot, and the height is fixed for
    // its lines, so a new text never moves what stands below.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(lines * fontMetrics().lineSpacing() + 2);
}

void FittedLine::SetWhole(const QString& text, int keepHead)
{
    // The head counts too: the same text with another head may be cut elsewhere.
    if (text == mWhole && keepHead == mKeepHead)
        return;
    mWhole = text;
    mKeepHead = keepHead;
    setToolTip(text);
    setAccessibleName(text);
    Fit();
}

void FittedLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void FittedLine::Fit()
{
    // Always cut from mWhole, not from what is shown, so a line that grows wider gets its
    // characters back.
    const QString shown = SLOTWIDGET_Fitted(mWhole, fontMetrics(), contentsRect().width(), mLines, mKeepHead);
    if (shown != text())
        setText(shown);
}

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
    // Rounded before it is split, so 59.6 becomes 60 and reads "1:00", not "0:60". Minutes run on
    // past the hour: 3600 reads "60:00".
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
    mLight->setFixedHeight(kResultWordPixels + 4);
    mAdapter = new FittedLine(1, this);
    mAdapter->setObjectName("adapter");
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
    // Lines that change many times a run keep their place: no new layout for each.
    mPhase = new FittedLine(kPhaseLines, this);
    mPhase->setObjectName("phase");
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
    // Ignored widths and equal stretch let the four share the row evenly, however long their
    // captions are.
    for (QPushButton* button : {mStart, mAbort, mClear, mLog}) {
        button->setAccessibleName(name + " " + button->text());
        button->setMinimumWidth(0);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMaximumHeight(button->fontMetrics().height() + 10);  // a slot holds a few lines more so
    }

    auto* lines = new QVBoxLayout(this);
    lines->setSpacing(1);
    lines->setContentsMargins(6, 2, 6, 4);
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
    mAdapter->SetWhole(text);
}

void SlotWidget::ShowRunTime(const QString& clock)
{
    SLOTWIDGET_SetText(mTime, clock);
}

void SlotWidget::Show(const SlotState& state, bool canStart)
{
    // A previous gauge's result word is never cut: what follows it may be.
    const QString line = QString::fromStdString(SLOT_Line(state));
    // "previous gauge SN-123: PASS at 14:02" has ": PASS" at 21, so head is 21 + 2 + 4 = 27 and
    // the cut can only fall after "PASS". Without a result word head stays 0 and the whole line
    // may be cut.
    int head = 0;
    for (const SlotResult result : {SlotResult::Passed, SlotResult::Failed, SlotResult::Aborted})
        if (const int at = static_cast<int>(line.indexOf(QString(": ") + SLOT_ResultWord(result))); at >= 0 && head == 0)
            head = at + 2 + static_cast<int>(std::strlen(SLOT_ResultWord(result)));
    mPhase->SetWhole(line, head);
    // A range of 0 to 0 would make the bar a busy indicator; with at least 1 it stands empty
    // before the first progress.
    const int maximum = std::max(state.progressMax, 1);
    if (mProgress->maximum() != maximum)
        mProgress->setMaximum(maximum);
    // QProgressBar ignores a value beyond its maximum, so without the limit the bar would stay
    // where it was.
    mProgress->setValue(std::min(state.progress, maximum));
    const QString marks = QString::fromStdString(SLOT_ItemsShort(state));
    if (marks != mItems->text()) {
        mItems->setText(marks);
        QStringList statuses;
        // A status without a component at its index is listed with an empty name.
        for (std::size_t i = 0; i < state.statuses.size(); ++i)
            statuses << QString("%1 %2: %3")
                            .arg(i + 1)
                            .arg(QString::fromStdString(i < state.components.size() ? state.components[i] : ""))
                            .arg(QString::fromStdString(state.statuses[i]));
        mItems->setToolTip(statuses.join('\n'));
        mItems->setAccessibleName(statuses.join("; "));
    }
    const QString word = state.running ? "RUNNING" : SLOT_ResultWord(state.result);
    // A new slot's word is "" like the label's own, so only the missing style sheet lets the first
    // Show colour the light and name it.
    if (word != mLight->text() || mLight->styleSheet().isEmpty()) {
        // Worked out before setText, as it compares with the word still shown; only a change to a
        // result's word is announced, not RUNNING or a cleared light.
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
    // During a run the time belongs to ShowRunTime; writing here as well would overwrite the
    // running clock at each event.
    if (!state.running)
        SLOTWIDGET_SetText(mTime, state.result == SlotResult::None ? QString() : SLOTWIDGET_Clock(state.seconds));
    mStart->setEnabled(!state.running && canStart);
    mAbort->setEnabled(state.running);
    mClear->setEnabled(!state.running);
    mLog->setEnabled(!state.story.empty());
    // Locked during a run, so that the id shown stays the one the run began with.
    mGaugeId->setEnabled(!state.running);
}
