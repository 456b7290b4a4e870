// The main panel's real widgets, found by their control names, for tests that drive the panel as
// an operator would.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QWidget;
class QPushButton;

// Loads the main panel into its window with the program's callbacks and the window's view, as
// the program starts; once for a test program, from its suite's set-up. The panel's handle, > 0.
int LoadMainPanel();
QWidget* PanelWindow();
// A panel's top-level window by its form's name ("PANEL", "HISTORY"); null when none is loaded.
QWidget* TopLevelWindow(const char* name);
QWidget* PanelControl(const char* name);
QPushButton* PanelButton(const char* name);
// Clicks a button as the operator would; false when the button is dimmed.
bool Click(const char* name);
// Presses Enter on the widget that has the window's focus.
void PressEnter();
std::string StatusBoxText();
std::string PortStatusText();
int ComPortValue();
void SetComPortValue(int value);
// Every row of the update table as its three cell texts.
std::vector<std::vector<std::string>> TableRows();
bool LedLit();
QString LedStyle();
std::string LedWord();    // PASS, FAIL or nothing
std::string PhaseText();  // the phase line on the progress bar ("%p%" when it shows the percentage)
