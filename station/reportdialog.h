// Export Shift Report's question: which span (since the station started, since midnight, or a
// chosen one, which starts when the station did and ends now unless changed) and where (the file
// chooser opens in folder), asked of the operator. Returns false when they cancelled.
#pragma once

#include <QString>

#include <string>

class QWidget;

struct ReportChoice {
    std::string fromUtc, untilUtc;  // "" open
    QString basePath;               // the files' path without .csv / .pdf
};

bool REPORTDIALOG_Ask(QWidget* parent, const std::string& stationStartUtc, const QString& folder, ReportChoice* choice);
