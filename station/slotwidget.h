// A slot as the operator sees it: a box titled by its port, a result light whose word is large
// enough to read from a bench's length away, the adapter, the gauge's id (a scan or typing), the
// phase line, the progress, the items in short, the run's time, and Start, Abort, Clear and Log.
// It shows a SlotState and decides nothing.
#pragma once

#include "station/slot.h"

#include <QGroupBox>
#include <QLabel>

class QFontMetrics;
class QLineEdit;
class QProgressBar;
class QPushButton;

// A line that shows its whole text on up to a few lines, wrapped at words; a text longer than that
// is cut in its middle and marked there with "…", so that what is shown never reads as another
// text (an id cut short). The whole text is its tooltip and what assistive technology reads.
class FittedLine : public QLabel {
public:
    FittedLine(int lines, QWidget* parent = nullptr);
    // keepHead: that many characters at its start are never cut (while the rest alone can make room).
    void SetWhole(const QString& text, int keepHead = 0);
    const QString& Whole() const { return mWhole; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fit();

    int mLines;
    QString mWhole;
    int mKeepHead = 0;
};

// What of text fits width pixels on lines lines in the font of metrics: all of it, or its start
// (at least its first keepHead characters where the rest can make room) and its end with "…"
// between them.
QString SLOTWIDGET_Fitted(const QString& text, const QFontMetrics& metrics, int width, int lines, int keepHead = 0);

class SlotWidget : public QGroupBox {
public:
    explicit SlotWidget(int port, QWidget* parent = nullptr);

    // What the slot shows now. canStart: a Start would start a run (a package, a gauge, what the
    // station requires given); runClock: the running time to show ("" keeps the ended run's).
    void Show(const SlotState& state, bool canStart);
    void ShowRunTime(const QString& clock);
    void ShowAdapter(const QString& text);

    QLineEdit* GaugeId() const { return mGaugeId; }
    QPushButton* StartButton() const { return mStart; }
    QPushButton* AbortButton() const { return mAbort; }
    QPushButton* ClearButton() const { return mClear; }
    QPushButton* LogButton() const { return mLog; }

private:
    int mPort;
    QLabel* mLight;
    FittedLine* mAdapter;
    QLineEdit* mGaugeId;
    QLabel* mTime;
    FittedLine* mPhase;
    QProgressBar* mProgress;
    QLabel* mItems;
    QPushButton *mStart, *mAbort, *mClear, *mLog;
};

// The light's colours, readable from afar: white on a dark green, red or amber (each above 4.5:1),
// grey while there is no result.
const char* SLOTWIDGET_LightStyle(SlotResult result);
// "m:ss".
QString SLOTWIDGET_Clock(double seconds);
// A label's text set only when it changes: a slot's events come many a second, and each change
// costs a layout and a paint.
void SLOTWIDGET_SetText(QLabel* label, const QString& text);
