#include "ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageHandler &Handler()
{
    static MessageHandler handler;
    return handler;
}
}  // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    if (Handler()) {
        Handler()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrova"), text, QMessageBox::Ok, parent);
    box.exec();
}

void SetMessageHandler(MessageHandler handler)
{
    Handler() = std::move(handler);
}
