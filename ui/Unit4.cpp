/*
 * Registers in Form4 a frameless window that stays on top without taking keyboard focus.
 */
#include "ui/Unit4.h"

#include "ui/Forms.h"

TForm4::TForm4(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::Tool)
{
    Form4 = this;
    setObjectName(QStringLiteral("TForm4"));
}
