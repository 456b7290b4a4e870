// Saves a picture of the station window, at the size given, after updating the simulated gauges on
// the given ports:
//   tarvik-station-screenshot PACKAGE.zip OUT.png WIDTHxHEIGHT COM...
// With TARVIK_SHOT_REPORT=BASE it also exports the shift's report since the station started
// (BASE.csv and BASE.pdf).
// The gauges switch themselves on (tarvik-gauge-sim --on-after); the picture is taken once every
// slot's run is over and the shift has been read.
#include "app/startup.h"
#include "station/stationwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    int width = 0, height = 0;
    if (argc < 5 || std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || width < 200 || height < 200) {
        std::fprintf(stderr, "usage: tarvik-station-screenshot PACKAGE.zip OUT.png WIDTHxHEIGHT COM...\n");
        return 2;
    }
    QApplication application(argc, argv);
    InitLocalAppDataPath();
    CheckAppDataFolderExists();
    StationWindow window(QCoreApplication::applicationDirPath() + "/tarvik-updater-cli", GetLocalAppDataPath());
    window.resize(width, height);
    window.show();
    if (!window.LoadPackage(argv[1]))
        return 1;
    // Who and which lot, and gauge ids, as a scanner gives them.
    window.findChild<QLineEdit*>("operator")->setText("op-117");
    window.findChild<QLineEdit*>("lot")->setText("WO-2027-0103");
    int serial = 1041;
    for (QLineEdit* field : window.findChildren<QLineEdit*>("gaugeId"))
        field->setText(QString("SN-%1").arg(serial++));
    window.StartAll();
    QTimer poll;
    int quiet = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Two seconds after the last run ended: its slot drawn and the shift read again.
        quiet = window.RunnersRunning() == 0 ? quiet + 1 : 0;
        if (quiet >= 8) {
            bool saved = window.grab().save(argv[2]);
            if (const char* report = std::getenv("TARVIK_SHOT_REPORT"); saved && report) {
                QString why;
                saved = window.ExportShiftReport(report, "", "", &why);
                if (!saved)
                    std::fprintf(stderr, "the report was not written: %s\n", qPrintable(why));
            }
            QApplication::exit(saved ? 0 : 1);
        }
    });
    poll.start(250);
    return QApplication::exec();
}
