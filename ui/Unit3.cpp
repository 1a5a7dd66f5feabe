#include "ui/Unit3.h"

#include "ui/Forms.h"

TForm3::TForm3(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    Form3 = this;
    setObjectName(QStringLiteral("TForm3"));
}
