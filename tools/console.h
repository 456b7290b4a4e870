// Text for terminals and pipes: the program's line ends made plain, and whether standard output
// is a terminal that takes cursor movements.
#pragma once

#include <string>
#include <vector>

// "\r", "\n" and "\r\n" each become "\n"; any other control character but a tab is shown as its
// code ("\x1B"), so that no text moves or clears the terminal.
std::string PlainLines(const std::string& text);
// Splits text into its lines, the program's line ends taken as above; a last line without a line
// end is left in pending for the next call.
void TakeLines(const std::string& text, std::string& pending, void (*line)(const std::string&, void*), void* context);
bool IsTerminal(int fd);
// A bar of width characters for value out of maximum.
std::string ProgressBar(int value, int maximum, int width);
