// The panels' forms, compiled from MainPanelUI.ui and HistoryPanelUI.ui, registered with the user
// interface run-time before a panel is loaded. The one file of the modules that knows Qt: the
// forms' generated code needs it.
#pragma once

void MAINPANEL_RegisterForm();
void HISTORYPANEL_RegisterForm();
