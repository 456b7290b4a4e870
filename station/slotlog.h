// A slot's Log: its run's lines as the runner said them, in a window of their own that opens at
// its end and follows the run while it is open (unless the operator scrolled up).
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QPlainTextEdit;

class SlotLog : public QDialog {
public:
    SlotLog(int port, QWidget* parent);
    void Show(const std::vector<std::string>& story);

private:
    QPlainTextEdit* mText;
};
