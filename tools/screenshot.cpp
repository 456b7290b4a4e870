// Starts the updater as an operator would see it, loads a package through its Load button, and
// saves a picture of the window: tarvik-screenshot PACKAGE.zip OUT.png [COM]. Given a COM number
// (a simulated gauge that switches itself on), it also opens the port and runs the update first.
#include "app/comport.h"
#include "app/windowstartup.h"
#include "platform/ui.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QWidget* MainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "PANEL")
            return widget;
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarvik-screenshot PACKAGE.zip OUT.png [COM]\n");
        return 2;
    }
    const std::string package = argv[1];
    const QString picture = QString::fromLocal8Bit(argv[2]);
    const int port = argc > 3 ? std::atoi(argv[3]) : 0;
    int saved = 1;
    InitRunTime(1, argv);
    // Once the program rests, load the package, open the port if one was given, and take the picture.
    QTimer::singleShot(2500, [&] {
        QWidget* window = MainWindow();
        window->resize(680, 600);
        uiseam::AnswerNextFileSelection(package);
        window->findChild<QPushButton*>("PANEL_LOAD_FILE")->click();
        if (port > 0) {
            window->findChild<QSpinBox*>("PANEL_COM_PORT")->setValue(port);
            window->findChild<QPushButton*>("PANEL_OPEN_CLOSE")->click();
            window->findChild<QPushButton*>("PANEL_START_UPDATE")->click();  // returns after the run
        }
        QTimer::singleShot(500, [&, window] {
            saved = window->grab().save(picture) ? 0 : 1;
            window->close();
        });
    });
    TarvikMain(1, argv);
    return saved;
}
