#include "panel/panelform.h"

#include "panel/MainPanelUI.h"
#include "platform/ui.h"

#include "ui_MainPanelUI.h"

void MAINPANEL_RegisterForm()
{
    RegisterPanelForm(MAINPANEL_UI_FILE, PANEL, [](void* window) {
        Ui_MainPanelUI form;
        form.setupUi(static_cast<QWidget*>(window));
    });
}
