// Starts the updater as an operator would see it and saves pictures of its window along one update:
//   tarvik-screenshot PACKAGE.zip OUTDIR COM [PREFIX]
// OUTDIR/PREFIXstart.png once the program rests, PREFIXloaded.png with the package loaded and the
// port open, PREFIXswitch-on.png just after Start Update (the wait for the gauge), PREFIXtransfer.png
// during the firmware transfer, PREFIXresult.png when the run is over, and PREFIXhistory.png of the
// History window then. COM is a simulated gauge that switches itself on.
#include "panel/windowstartup.h"
#include "platform/ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QWidget* Window(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            return widget;
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: tarvik-screenshot PACKAGE.zip OUTDIR COM [PREFIX]\n");
        return 2;
    }
    const std::string package = argv[1];
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int port = std::atoi(argv[3]);
    const QString prefix = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    int failures = 0;
    auto grab = [&](QWidget* window, const char* name) {
        if (!window->grab().save(folder + "/" + prefix + name + ".png"))
            ++failures;
    };
    InitRunTime(1, argv);
    // Once the program rests: the picture at rest, then load, open, start, and pictures on the way.
    QTimer::singleShot(2500, [&] {
        QWidget* window = Window("PANEL");
        window->resize(window->sizeHint().expandedTo(QSize(680, 600)));
        grab(window, "start");
        uiseam::AnswerNextFileSelection(package);
        window->findChild<QPushButton*>("PANEL_LOAD_FILE")->click();
        window->findChild<QSpinBox*>("PANEL_COM_PORT")->setValue(port);
        window->findChild<QPushButton*>("PANEL_OPEN_CLOSE")->click();
        window->findChild<QLineEdit*>("PANEL_GAUGE_ID")->setText("SN-0042");
        grab(window, "loaded");
        QTimer::singleShot(300, [&, window] { grab(window, "switch-on"); });
        auto* transfer = new QTimer(window);
        QObject::connect(transfer, &QTimer::timeout, [&, window, transfer] {
            if (window->findChild<QProgressBar*>("PANEL_PROGRESS_BAR")->value() >= 8) {
                transfer->stop();
                grab(window, "transfer");
            }
        });
        transfer->start(20);
        window->findChild<QPushButton*>("PANEL_START_UPDATE")->click();  // returns after the run
        transfer->stop();
        grab(window, "result");
        window->findChild<QPushButton*>("PANEL_HISTORY")->click();
        if (QWidget* history = Window("HISTORY"))
            grab(history, "history");
        window->close();
    });
    TarvikMain(1, argv);
    return failures == 0 ? 0 : 1;
}
