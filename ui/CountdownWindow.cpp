/*
 * Shows a frameless window cut to the shape of its red text while a shared count of seconds runs
 * out. Whoever starts it sets pub::CountdownSeconds, calls SetCount with the same number, then
 * starts Timer1 and shows the window. Each tick takes one off the shared count and either shows
 * the new number or closes the window. Closing only hides it, so the same object serves the next
 * countdown, and hideEvent reports the end through hidden. The mask does not follow the labels by
 * itself: a change to their text or place needs ShapeToText.
 */
#include "ui/CountdownWindow.h"

#include <algorithm>

#include <QBitmap>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "state/SharedState.h"
#include "ui/Forms.h"

namespace {

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, QRect box, int pixels)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(box);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    // Hard edges: the window's shape follows the glyphs pixel for pixel.
    font.setStyleStrategy(QFont::NoAntialias);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: red; background: transparent; font-size: %1px;").arg(pixels));
    return label;
}

// Where the design has the caption.
const QRect kCaptionBox(128, 54, 256, 77);

}  // namespace

TForm4::TForm4(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::Tool)
{
    Form4 = this;
    setObjectName(QStringLiteral("TForm4"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#TForm4 { background: #ff00ff; }"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(513, 417);

    // The number's box is wider than the 52 pixels of the design: the font
    // standing in for Tahoma draws its digits wider.
    Label1 = MakeLabel(this, "Label1", QStringLiteral("0"), QRect(200, 152, 100, 116), 96);
    Label2 = MakeLabel(this, "Label2", QString(), kCaptionBox, 64);
    // Needs both labels, because it ends by drawing the two of them into the mask.
    SetCaption();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
    ShapeToText();
}

void TForm4::SetCount(int seconds)
{
    Label1->setText(QString::number(seconds));
    ShapeToText();
}

void TForm4::Timer1Timer()
{
    Timer1->stop();
    // Starting at 3, the ticks show 2, then 1, and the third closes the window. A start at 0 goes
    // to -1 and closes on the first tick.
    pub::CountdownSeconds -= 1;
    if (pub::CountdownSeconds > 0) {
        SetCount(pub::CountdownSeconds);
        Timer1->start();
    } else {
        close();
    }
}

void TForm4::ShapeToText()
{
    // Pixels drawn in color1 stay part of the window, the rest is cut away. Font, box and
    // alignment must match the labels' own, or the mask would clip their glyphs.
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter p(&shape);
    p.setPen(Qt::color1);
    for (QLabel *label : {Label2, Label1}) {
        p.setFont(label->font());
        p.drawText(label->geometry(), Qt::AlignCenter, label->text());
    }
    p.end();
    setMask(shape);
}

void TForm4::SetCaption()
{
    Label2->setText(tr("即将开始"));
    // Centred where the design has it, as wide as the text needs.
    const int width = std::min(this->width(), std::max(kCaptionBox.width(), Label2->sizeHint().width()));
    // QRect's centre rounds down, hence the + 1: the box from 128 to 383 has its centre at 255,
    // and 255 + 1 - 128 gives back the left edge 128. At the full window width of 513 the left
    // edge becomes 0.
    Label2->setGeometry(kCaptionBox.center().x() + 1 - width / 2, kCaptionBox.y(), width, kCaptionBox.height());
    ShapeToText();
}

void TForm4::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        SetCaption();
    QWidget::changeEvent(event);
}

void TForm4::showEvent(QShowEvent *event)
{
    ShapeToText();
    QWidget::showEvent(event);
}

void TForm4::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit hidden();
}

void TForm4::closeEvent(QCloseEvent *event)
{
    // Without this, a countdown closed early would go on ticking unseen and lowering the shared
    // count.
    Timer1->stop();
    // Hiding runs hideEvent and so emits hidden; the event is then ignored, as nothing is left for
    // Qt to close.
    hide();
    event->ignore();
}
