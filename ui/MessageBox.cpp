#include "ui/MessageBox.h"

#include <cstdio>

#include <QApplication>
#include <QMessageBox>

namespace {
MessageHandler &Handler()
{
    static MessageHandler handler;
    return handler;
}
bool g_suppressed = false;
}  // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    if (Handler()) {
        Handler()(parent, text);
        return;
    }
    // What the user is told also goes to the log, for those who start the
    // program from a terminal.
    std::fprintf(stderr, "kestrova: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    if (g_suppressed)
        return;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kestrova"), text, QMessageBox::Ok, parent);
    box.exec();
}

void SetMessageHandler(MessageHandler handler)
{
    Handler() = std::move(handler);
}

void SuppressMessageBoxes()
{
    g_suppressed = true;
}
