#include "station/shiftview.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

constexpr const char* kOutcomeNames[3] = {"Passed", "Failed", "Aborted"};
constexpr const char* kOutcomeColours[3] = {"#1b7a2e", "#b3261e", "#8a5a00"};

}  // namespace

QChart* SHIFTVIEW_Chart(const ShiftFigures& figures)
{
    auto* series = new QStackedBarSeries;
    int highest = 1;
    std::array<QBarSet*, 3> sets {};
    for (std::size_t i = 0; i < sets.size(); ++i) {
        sets[i] = new QBarSet(kOutcomeNames[i]);
        sets[i]->setColor(QColor(kOutcomeColours[i]));
    }
    for (const OutcomeCounts& c : figures.byHour) {
        *sets[0] << c.passed;
        *sets[1] << c.failed;
        *sets[2] << c.aborted;
        highest = std::max(highest, c.passed + c.failed + c.aborted);
    }
    for (QBarSet* set : sets)
        series->append(set);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle("Runs per hour today");
    QStringList hours;
    for (int hour = 0; hour < 24; ++hour)
        hours << QString("%1").arg(hour, 2, 10, QChar('0'));
    auto* axisX = new QBarCategoryAxis;
    axisX->append(hours);
    QFont small = axisX->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    axisX->setLabelsFont(small);
    axisX->setTruncateLabels(false);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    // Every grid line on a whole number of runs, and labelled with it.
    const AxisSteps steps = SHIFT_AxisSteps(highest);
    auto* axisY = new QValueAxis;
    axisY->setLabelFormat("%d");
    axisY->setRange(0, steps.top);
    axisY->setTickCount(steps.ticks);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    return chart;
}

QString SHIFTVIEW_Text(const ShiftFigures& figures)
{
    const auto counts = [](const OutcomeCounts& c) {
        return QString("%1 passed, %2 failed, %3 aborted").arg(c.passed).arg(c.failed).arg(c.aborted);
    };
    const int yield = SHIFT_YieldPercent(figures);
    QString text = "Since the station started: " + counts(figures.sinceStart) +
                   "\nSince midnight: " + counts(figures.sinceMidnight) + "\nFirst-pass yield: " +
                   (yield < 0 ? QString("no gauge yet")
                              : QString("%1 % (%2 of %3 gauges)").arg(yield).arg(figures.passedFirstTime).arg(figures.gauges));
    if (!figures.reasons.empty()) {
        text += "\nMost frequent failures:";
        for (const auto& [reason, times] : figures.reasons)
            text += QString("\n  %1 × %2").arg(times).arg(QString::fromStdString(reason));
    }
    return text;
}

ShiftView::ShiftView(QWidget* parent) : QGroupBox("This shift", parent)
{
    setAccessibleName("This shift");
    auto* layout = new QVBoxLayout(this);
    mText = new QLabel(this);
    mText->setObjectName("shift");
    mText->setWordWrap(true);
    layout->addWidget(mText);
    mChart = new QChartView(SHIFTVIEW_Chart({}), this);
    mChart->setObjectName("chart");
    mChart->setAccessibleName("Runs per hour today");
    mChart->setMinimumSize(260, 200);
    layout->addWidget(mChart, 1);
}

void ShiftView::Show(const ShiftFigures& figures)
{
    mText->setText(SHIFTVIEW_Text(figures));
    QChart* old = mChart->chart();
    mChart->setChart(SHIFTVIEW_Chart(figures));
    delete old;
}

void ShiftView::ShowUnreadable(const QString& why)
{
    mText->setText("The records could not be read: " + why);
}
