#include "station/slotlog.h"

#include "platform/utility.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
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
    if (mText->toPlainText() != text)
        mText->setPlainText(text);
}
