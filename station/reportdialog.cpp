/*
 * Asks two questions in a row, the span and then the file, and fills a ReportChoice from the
 * answers. The dialog and its widgets live on the stack of one call, and exec() holds the caller
 * until the operator has answered. The choice is complete only when true is returned: cancelling
 * the file chooser leaves new times beside an old basePath.
 */
#include "station/reportdialog.h"

#include "records/recordformat.h"
#include "records/shiftreport.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QRadioButton>
#include <QVBoxLayout>

bool REPORTDIALOG_Ask(QWidget* parent, const std::string& stationStartUtc, const QString& folder, ReportChoice* choice)
{
    QDialog ask(parent);
    ask.setWindowTitle("Export Shift Report");
    auto* layout = new QVBoxLayout(&ask);
    auto* sinceStart = new QRadioButton("Since the station &started", &ask);
    auto* sinceMidnight = new QRadioButton("Since &midnight", &ask);
    auto* chosen = new QRadioButton("A &chosen span:", &ask);
    sinceMidnight->setChecked(true);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime started = QDateTime::fromString(QString::fromStdString(stationStartUtc), Qt::ISODateWithMs).toLocalTime();
    // A start time that does not parse, or that lies ahead of the clock (set back since), falls
    // back to now.
    auto* from = new QDateTimeEdit(started.isValid() && started <= now ? started : now, &ask);
    auto* until = new QDateTimeEdit(now, &ask);
    from->setObjectName("from");
    until->setObjectName("until");
    from->setAccessibleName("From");
    until->setAccessibleName("Until");
    auto* span = new QFormLayout;
    span->addRow("From:", from);
    span->addRow("Until:", until);
    for (QWidget* widget : std::initializer_list<QWidget*> {sinceStart, sinceMidnight, chosen})
        layout->addWidget(widget);
    layout->addLayout(span);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    layout->addWidget(buttons);
    if (ask.exec() != QDialog::Accepted)
        return false;
    // Midnight is the default. The two tests below overwrite it, and an empty untilUtc leaves the
    // span open unless a chosen span closes it.
    choice->fromUtc = SHIFTREPORT_LastMidnightUtc(RECORDS_UtcNow());
    choice->untilUtc.clear();
    if (sinceStart->isChecked())
        choice->fromUtc = stationStartUtc;
    if (chosen->isChecked()) {
        choice->fromUtc = RECORDS_Utc(from->dateTime().toSecsSinceEpoch());
        choice->untilUtc = RECORDS_Utc(until->dateTime().toSecsSinceEpoch());
    }
    QString path =
        QFileDialog::getSaveFileName(parent, "Export Shift Report", folder + "/shift-report.pdf", "Shift report (*.pdf)");
    if (path.isEmpty())
        return false;
    // SHIFTEXPORT_Write adds both extensions itself: "/out/shift-report.PDF" becomes
    // "/out/shift-report", and a name typed without .pdf stays as it is.
    if (path.endsWith(".pdf", Qt::CaseInsensitive))
        path.chop(4);
    choice->basePath = path;
    return true;
}
