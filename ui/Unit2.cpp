/*
 * Builds the preview window around one panel that fills it, and turns closing into hiding.
 */
#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "ui/Forms.h"

TForm2::TForm2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    Form2 = this;
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("录制预览"));
    resize(442, 371);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sPanel1 = new QWidget(this);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    layout->addWidget(sPanel1);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    hide();
    // Ignoring the event keeps the window and sPanel1 in place, ready to be shown again.
    event->ignore();
}
