// The shift at a glance: the counts since the station started and since midnight, the first-pass
// yield, the most frequent failures, and a chart of today's runs per hour by outcome whose axis
// counts whole runs. It shows ShiftFigures and decides nothing.
#pragma once

#include "station/shift.h"

#include <QGroupBox>

class QChart;
class QChartView;
class QLabel;

class ShiftView : public QGroupBox {
public:
    explicit ShiftView(QWidget* parent = nullptr);
    void Show(const ShiftFigures& figures);
    void ShowUnreadable(const QString& why);
    QChartView* ChartView() const { return mChart; }

private:
    QLabel* mText;
    QChartView* mChart;
};

// The chart of runs per hour by outcome for these figures (the caller owns it).
QChart* SHIFTVIEW_Chart(const ShiftFigures& figures);
// The figures in words, as the view shows them.
QString SHIFTVIEW_Text(const ShiftFigures& figures);
