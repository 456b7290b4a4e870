/*
 * Turns ShiftFigures into a chart and a text, and puts both in a group box. SHIFTVIEW_Chart and
 * SHIFTVIEW_Text keep nothing between calls, so the PDF export can draw the same chart as the
 * window. ShiftView::Show builds both afresh for each set of figures and frees the chart it
 * replaces.
 */
#include "station/shiftview.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QStackedBarSeries>
#include <QVBoxLayout>

#include <algorithm>
#include <QValueAxis>

namespace {

// Names and colours share an index with the bar sets in SHIFTVIEW_Chart: 0 passed, 1 failed, 2
// aborted. Reorder all three together.
constexpr const char* kOutcomeNames[3] = {"Passed", "Failed", "Aborted"};
constexpr const char* kOutcomeColours[3] = {"#1b7a2e", "#b3261e", "#8a5a00"};
constexpr int kHoursPerLabel = 3;
constexpr std::size_t kPortsShown = 3;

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
        // The bars are stacked, so the axis must reach an hour's sum, not its largest single
        // count.
        highest = std::max(highest, c.passed + c.failed + c.aborted);
    }
    // The series takes ownership of the sets, and the chart of the series and the axes, so
    // deleting the chart frees everything.
    for (QBarSet* set : sets)
        series->append(set);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle("Runs per hour today");
    // A label every few hours: 24 of them overprint at the view's width. The hours between are
    // named apart (a category's name must be its own) by zero-width spaces, which draw nothing.
    QStringList hours;
    // Hour 3 is "03", while hours 4 and 5 are four and five invisible characters. Hour 0 gets a
    // label, so no name is empty and no two are equal.
    for (int hour = 0; hour < 24; ++hour)
        hours << (hour % kHoursPerLabel == 0 ? QString("%1").arg(hour, 2, 10, QChar('0')) : QString(hour, QChar(0x200B)));
    auto* axisX = new QBarCategoryAxis;
    axisX->append(hours);
    QFont small = axisX->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    axisX->setLabelsFont(small);
    axisX->setTruncateLabels(false);
    // An axis has to belong to the chart before a series can be attached to it.
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    // Every grid line on a whole number of runs, and labelled with it.
    const AxisSteps steps = SHIFT_AxisSteps(highest);
    auto* axisY = new QValueAxis;
    axisY->setLabelFormat("%d");
    // Range and tick count belong together: a highest bar of 7 gives 0 to 8 with 5 ticks, one
    // every 2 runs. Changing one alone would put grid lines on fractions, which "%d" cannot show.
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
    // The ports whose gauges pass least often first (a bad cable or adapter); the report has all.
    std::vector<YieldFigures> ports = figures.byPort;
    // Stable, so ports with equal yield stay in port order.
    std::stable_sort(ports.begin(), ports.end(), [](const YieldFigures& a, const YieldFigures& b) {
        return SHIFTREPORT_YieldPercent(a) < SHIFTREPORT_YieldPercent(b);
    });
    if (ports.size() > kPortsShown)
        ports.resize(kPortsShown);
    if (!ports.empty()) {
        // Asks figures.byPort, not ports, which has already been cut: only the full list tells
        // whether some ports are left out.
        text += figures.byPort.size() > kPortsShown ? "\nLowest first-pass yield by port:" : "\nFirst-pass yield by port:";
        for (const YieldFigures& port : ports)
            text += QString("\n  %1: %2 % (%3 of %4)")
                        .arg(QString::fromStdString(port.name))
                        .arg(SHIFTREPORT_YieldPercent(port))
                        .arg(port.passedFirstTime)
                        .arg(port.gauges);
    }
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
    // Empty figures still give a full day's axis, from 0 to 1 run, so the view has a chart before
    // the first Show.
    mChart = new QChartView(SHIFTVIEW_Chart({}), this);
    mChart->setObjectName("chart");
    mChart->setAccessibleName("Runs per hour today");
    mChart->setMinimumSize(260, 200);
    layout->addWidget(mChart, 1);
}

void ShiftView::Show(const ShiftFigures& figures)
{
    mText->setText(SHIFTVIEW_Text(figures));
    // setChart hands the old chart back to the caller, so it is deleted here, and only once the
    // view no longer uses it.
    QChart* old = mChart->chart();
    mChart->setChart(SHIFTVIEW_Chart(figures));
    delete old;
}

void ShiftView::ShowUnreadable(const QString& why)
{
    // The chart is left alone and goes on showing the last figures that could be read.
    mText->setText("The records could not be read: " + why);
}
