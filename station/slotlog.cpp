/*
 * Shows a run's lines in a read-only dialog; the whole text is rebuilt on each Show and replaced
 * only where it differs from what stands there.
 */
#include "station/slotlog.h"

#include "platform/utility.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

SlotLog::SlotLog(int port, QWidget* parent) : QDialog(parent)
{
    setObjectName(QString("slotLog-COM%1").arg(port));
    setWindowTitle(QString("COM%1: the run's lines").arg(port));
    auto* layout = new QVBoxLayout(this);
    mText = new QPlainTextEdit(this);
    mText->setReadOnly(true);
    mText->setAccessibleName(QString("COM%1 run log").arg(port));
    layout->addWidget(mText);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);
    resize(640, 420);
}

void SlotLog::Show(const std::vector<std::string>& story)
{
    QString text;
    for (const std::string& line : story)
        text += QString::fromStdString(PrintableText(line)) + "\n";
    // Setting the text again would drop the operator's selection, so an unchanged story leaves the
    // window alone.
    if (mText->toPlainText() == text)
        return;
    // It opens at its end, where a failure is, and follows the run while the operator has not
    // scrolled up to read.
    QScrollBar* bar = mText->verticalScrollBar();
    // Both are read before setPlainText, which moves the bar; an empty document counts as
    // following, so the first fill lands at the end.
    const bool following = mText->document()->isEmpty() || bar->value() == bar->maximum();
    const int at = bar->value();
    mText->setPlainText(text);
    if (following) {
        mText->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    } else {
        bar->setValue(at);
    }
}
