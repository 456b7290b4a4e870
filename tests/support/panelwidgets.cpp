/*
 * Drives and reads the panel through Qt's own objects: a lookup starts at the top-level window
 * named PANEL, goes down by control name and casts to the widget class expected. Nothing is
 * cached, so each call sees the panel as it is now. LoadMainPanel must have run first, since many
 * of the readers use what they find without a null check.
 */
#include "tests/support/panelwidgets.h"

#include "panel/MainPanelUI.h"
#include "panel/panelwindow.h"
#include "platform/ui.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

int LoadMainPanel()
{
    MAINPANEL_RegisterCallbacks();
    ghPanel = LoadPanel(0, MAINPANEL_UI_FILE, PANEL);
    MAINPANEL_ShowInWindow();
    return ghPanel;
}

QWidget* TopLevelWindow(const char* name)
{
    // Hidden windows are listed too, so a match need not be visible.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name)
            return widget;
    return nullptr;
}

QWidget* PanelWindow()
{
    return TopLevelWindow("PANEL");
}

QWidget* PanelControl(const char* name)
{
    QWidget* window = PanelWindow();
    return window ? window->findChild<QWidget*>(name) : nullptr;
}

QPushButton* PanelButton(const char* name)
{
    // The cast gives null for a missing control and for one of another class; Click counts on
    // that.
    return qobject_cast<QPushButton*>(PanelControl(name));
}

bool Click(const char* name)
{
    QPushButton* button = PanelButton(name);
    // Qt's click() silently does nothing on a disabled button, so the state is checked here to
    // report it.
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void PressEnter()
{
    // The window's own focus widget is known even while the window is not the active one.
    QWidget* focused = PanelWindow()->focusWidget();
    if (!focused)
        return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(focused, &press);
    QCoreApplication::sendEvent(focused, &release);
}

std::string StatusBoxText()
{
    auto* box = qobject_cast<QPlainTextEdit*>(PanelControl("PANEL_STATUS_TEXT"));
    return box ? box->toPlainText().toStdString() : "";
}

std::string PortStatusText()
{
    auto* line = qobject_cast<QLineEdit*>(PanelControl("PANEL_PORT_STATUS"));
    return line ? line->text().toStdString() : "";
}

int ComPortValue()
{
    return qobject_cast<QSpinBox*>(PanelControl("PANEL_COM_PORT"))->value();
}

void SetComPortValue(int value)
{
    // The spin box clamps the value to its range and signals only a change.
    qobject_cast<QSpinBox*>(PanelControl("PANEL_COM_PORT"))->setValue(value);
}

std::vector<std::vector<std::string>> TableRows()
{
    auto* table = qobject_cast<QTableWidget*>(PanelControl("PANEL_UPDATE_TABLE"));
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            // A cell never filled has no item; its empty text keeps every row at the full column
            // count.
            QTableWidgetItem* item = table->item(row, column);
            cells.push_back(item ? item->text().toStdString() : "");
        }
        rows.push_back(cells);
    }
    return rows;
}

QString LedStyle()
{
    return PanelControl("PANEL_RESULT_LED")->styleSheet();
}

bool LedLit()
{
    return PanelControl("PANEL_RESULT_LED")->isEnabled();
}

std::string LedWord()
{
    return qobject_cast<QLabel*>(PanelControl("PANEL_RESULT_LED"))->text().toStdString();
}

std::string PhaseText()
{
    // format() is the template, not the text drawn, so "%p%" comes back unexpanded.
    return qobject_cast<QProgressBar*>(PanelControl("PANEL_PROGRESS_BAR"))->format().toStdString();
}
