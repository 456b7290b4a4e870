// The main panel's form, compiled from MainPanelUI.ui, registered with the user interface
// run-time before the panel is loaded. The one file of the modules that knows Qt: the form's
// generated code needs it.
#pragma once

void MAINPANEL_RegisterForm();
