#include "station/shiftexport.h"

#include "platform/utility.h"
#include "station/shiftview.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

constexpr int kDotsPerInch = 150;

int WriteCsv(const std::string& path, const ShiftReport& report, std::string* why)
{
    QSaveFile file(QString::fromStdString(path));
    const std::string csv = SHIFTREPORT_Csv(report);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) || !file.commit()) {
        *why = path + ": " + file.errorString().toStdString();
        return -1;
    }
    return 0;
}

// A run as a line of the PDF's list.
QString RunLine(const RunRecord& run)
{
    auto shown = [](const std::string& text) { return QString::fromStdString(text.empty() ? "-" : PrintableText(text)); };
    return QString("%1  %2  %3  %4  %5  COM%6  %7")
        .arg(shown(run.startedUtc.substr(0, 19)), -19)
        .arg(shown(run.outcome), -11)
        .arg(shown(run.gaugeId), -14)
        .arg(shown(run.operatorId), -10)
        .arg(shown(run.lot), -10)
        .arg(run.portNumber)
        .arg(run.reason.empty() ? QString() : shown(run.reason));
}

int WritePdf(const std::string& path, const ShiftReport& report, const ShiftFigures& figures, std::string* why)
{
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(kDotsPerInch);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setTitle("Shift report");
    writer.setCreator("tarvik-station");
    QPainter painter;
    if (!painter.begin(&writer)) {
        *why = path + ": it cannot be written";
        return -1;
    }
    const QRect page = painter.viewport();
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    painter.setFont(font);
    const int line = painter.fontMetrics().lineSpacing();
    int y = 0;
    QFont title = font;
    title.setPointSize(16);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, y, page.width(), painter.fontMetrics().lineSpacing()), Qt::AlignLeft, "Shift report");
    y += painter.fontMetrics().lineSpacing() + line / 2;
    painter.setFont(font);
    for (const QString& text : QString::fromStdString(SHIFTREPORT_Text(report)).split('\n')) {
        painter.drawText(QRect(0, y, page.width(), line), Qt::AlignLeft, text);
        y += line;
    }
    // The chart, drawn by the same view the station shows.
    QChartView chart(SHIFTVIEW_Chart(figures));
    chart.chart()->setTitle("Runs per hour");
    chart.chart()->setAnimationOptions(QChart::NoAnimation);
    chart.resize(900, 380);
    const QRect chartArea(0, y, page.width(), page.width() * 380 / 900);
    chart.render(&painter, chartArea);
    y = chartArea.bottom() + line;
    QFont fixed("DejaVu Sans Mono");
    fixed.setPointSize(7);
    painter.setFont(fixed);
    const int row = painter.fontMetrics().lineSpacing();
    painter.drawText(
        QRect(0, y, page.width(), row), Qt::AlignLeft,
        QString("Runs (%1), oldest first: started (UTC), outcome, gauge, operator, lot, port, reason").arg(report.runs.size()));
    y += row;
    for (const RunRecord& run : report.runs) {
        if (y + row > page.height()) {
            writer.newPage();
            y = 0;
        }
        painter.drawText(QRect(0, y, page.width(), row), Qt::AlignLeft | Qt::TextSingleLine, RunLine(run));
        y += row;
    }
    painter.end();
    return 0;
}

}  // namespace

int SHIFTEXPORT_Write(const std::string& basePath, const ShiftReport& report, const ShiftFigures& figures, std::string* why)
{
    if (WriteCsv(basePath + ".csv", report, why) != 0)
        return -1;
    return WritePdf(basePath + ".pdf", report, figures, why);
}
