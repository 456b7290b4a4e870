/*
 * Writes a shift report twice under one base path, first as CSV and then as a paged PDF. The PDF
 * is laid out from top to bottom with a single running y: the summary, the chart, then one line
 * per run, with a new page whenever the next piece does not fit. Its text and list come from
 * report and its chart from figures, so the caller must build both from matching runs.
 */
#include "station/shiftexport.h"

#include "platform/utility.h"
#include "station/shiftview.h"

#include <QChart>
#include <QFile>
#include <QGraphicsScene>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

constexpr int kDotsPerInch = 150;

int WriteCsv(const std::string& path, const ShiftReport& report, std::string* why)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed or short
    // write leaves an earlier report at this path as it was.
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
    // An empty field becomes "-", so that its column is still visibly filled.
    auto shown = [](const std::string& text) { return QString::fromStdString(text.empty() ? "-" : PrintableText(text)); };
    // Negative widths pad on the right, which lines the columns up only in a fixed-width font. The
    // first 19 characters of the start time end at the seconds.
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
    // Resolution, page size and margins come before the painter begins, because the page rectangle
    // read from it below depends on them.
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
    // The summary, its first line as the title.
    QFont title = font;
    title.setPointSize(15);
    title.setBold(true);
    const QStringList summary = QString::fromStdString(SHIFTREPORT_Text(report)).split('\n');
    for (int i = 0; i < summary.size(); ++i) {
        // Set before measuring: boundingRect uses the painter's current font, and the title is
        // larger than the rest.
        painter.setFont(i == 0 ? title : font);
        // A package's line (its SHA-256) may be wider than the page: it wraps.
        const QRect needed = painter.boundingRect(QRect(0, y, page.width(), page.height()),
                                                  Qt::AlignLeft | Qt::TextWrapAnywhere, summary[i]);
        if (y + needed.height() > page.height()) {
            writer.newPage();
            y = 0;
        }
        painter.drawText(QRect(0, y, page.width(), needed.height()), Qt::AlignLeft | Qt::TextWrapAnywhere, summary[i]);
        y += needed.height() + (i == 0 ? line / 2 : 0);
    }
    painter.setFont(font);
    // The chart, as the station draws it, laid out at a screen's size and scaled onto the page.
    QGraphicsScene scene;
    // The scene takes ownership of the chart in addItem and deletes it when this function returns.
    QChart* chart = SHIFTVIEW_Chart(figures);
    chart->setTitle("Runs per hour");
    // The scene is rendered once, straight away, so no bar may still be growing.
    chart->setAnimationOptions(QChart::NoAnimation);
    scene.addItem(chart);
    const QRectF chartSize(0, 0, 900, 380);
    chart->setGeometry(chartSize);
    scene.setSceneRect(chartSize);
    // Keeps the proportions of the 900 by 380 layout: a page 1050 dots wide gives a chart 443 dots
    // high. The chart is never split; if it does not fit below the summary, it moves whole to the
    // next page.
    const int chartHeight = static_cast<int>(page.width() * chartSize.height() / chartSize.width());
    if (y + chartHeight > page.height()) {
        writer.newPage();
        y = 0;
    }
    const QRect chartArea(0, y, page.width(), chartHeight);
    scene.render(&painter, chartArea, chartSize);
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
        // Tested before each row is drawn, so a row is not cut by the page's end.
        if (y + row > page.height()) {
            writer.newPage();
            y = 0;
        }
        // A reason too long for the line ends in "…" rather than at the page's edge.
        painter.drawText(QRect(0, y, page.width(), row), Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(RunLine(run), Qt::ElideRight, page.width()));
        y += row;
    }
    painter.end();
    return 0;
}

}  // namespace

int SHIFTEXPORT_Write(const std::string& basePath, const ShiftReport& report, const ShiftFigures& figures, std::string* why)
{
    // The CSV goes first: if it fails, no PDF is begun, while a PDF that fails leaves the new CSV
    // in place.
    if (WriteCsv(basePath + ".csv", report, why) != 0)
        return -1;
    return WritePdf(basePath + ".pdf", report, figures, why);
}
