/*
 * Hands the user interface run-time a builder for each of the two panels, keyed by form file and
 * panel number, which lays the generated widgets into the window it is given.
 */
#include "panel/panelform.h"

#include "panel/HistoryPanelUI.h"
#include "panel/MainPanelUI.h"
#include "platform/ui.h"

#include "ui_HistoryPanelUI.h"
#include "ui_MainPanelUI.h"

#include <QPushButton>
#include <QShortcut>

void MAINPANEL_RegisterForm()
{
    RegisterPanelForm(MAINPANEL_UI_FILE, PANEL, [](void* window) {
        Ui_MainPanelUI form;
        auto* panel = static_cast<QWidget*>(window);
        form.setupUi(panel);
        // Enter presses the button that has the focus, as Space does.
        for (QPushButton* button : panel->findChildren<QPushButton*>())
            button->setAutoDefault(true);
        // F1 is Help wherever the focus is.
        auto* help = new QShortcut(QKeySequence::HelpContents, panel);
        // The form object ends with this function, but the button it points to belongs to the
        // panel and lives on. A click on a disabled button does nothing.
        QObject::connect(help, &QShortcut::activated, form.PANEL_HELP, &QPushButton::click);
    });
}

void HISTORYPANEL_RegisterForm()
{
    RegisterPanelForm(HISTORY_UI_FILE, HISTORY, [](void* window) {
        Ui_HistoryPanelUI form;
        form.setupUi(static_cast<QWidget*>(window));
    });
}
