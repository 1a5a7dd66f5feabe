/*
 * Adapts Qt's radio button and slider to the windows' needs, widens controls to their captions and
 * draws a sound level bar. The slider tells the user's changes from the program's by a flag that
 * SetPosition raises round setValue and the valueChanged handler checks. The meter stores one
 * clamped level and works out its lit width and colour from it at each paint.
 */
#include "ui/Controls.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

void MouseUpRadioButton::mouseReleaseEvent(QMouseEvent *event)
{
    QRadioButton::mouseReleaseEvent(event);
    // A press that is dragged off the button before the release emits nothing.
    if (rect().contains(event->position().toPoint()))
        emit mouseUp();
}

TrackBar::TrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!programmatic_)
            emit userChange();
    });
}

void TrackBar::SetPosition(int position)
{
    // valueChanged is emitted inside setValue, so the flag has to be up for just this call.
    programmatic_ = true;
    setValue(position);
    programmatic_ = false;
}

void TrackBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            // The handle's left edge travels over the width less one handle, and taking off half a
            // handle centres the thumb on the pointer. With width 210, handle 10 and range 0 to
            // 100, a click at 105 gives x = 100 of 200, so 50. Positions past either end give the
            // minimum or maximum.
            int span = width() - handle.width();
            int x = int(event->position().x()) - handle.width() / 2;
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span));
        }
    }
    // Called after the jump, so the base class finds the thumb at its new place and a drag can go
    // on from there.
    QSlider::mousePressEvent(event);
    ShowTip();
}

void TrackBar::mouseMoveEvent(QMouseEvent *event)
{
    QSlider::mouseMoveEvent(event);
    if (event->buttons() & Qt::LeftButton)
        ShowTip();
}

void TrackBar::ShowTip()
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    QPoint above = mapToGlobal(QPoint(handle.center().x(), handle.top() - 28));
    QToolTip::showText(above, QString::number(value()), this);
}

void FitWidth(QWidget *w)
{
    // The first width is kept as a property, so later calls do not measure against an already
    // widened control. Designed at 80, a control needing 110 grows to 110, and returns to 80 once
    // its caption needs only 60.
    QVariant design = w->property("designWidth");
    if (!design.isValid()) {
        design = w->width();
        w->setProperty("designWidth", design);
    }
    int needed = w->sizeHint().width();
    // A push button's size hint has the style's minimum width; what matters
    // is that its caption and icon fit, with a few pixels either side.
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        constexpr int kIconGap = 4, kPadding = 8;
        needed = b->fontMetrics().horizontalAdvance(b->text()) +
                 (b->icon().isNull() ? 0 : b->iconSize().width() + kIconGap) + kPadding;
    }
    w->resize(std::max(design.toInt(), needed), w->height());
}

void LevelMeter::SetLevel(double level)
{
    level = std::clamp(level, 0.0, 1.0);
    if (level == level_)
        return;
    level_ = level;
    update();
}

double LevelMeter::LitPart(double level)
{
    constexpr double kFloorDb = -60;
    // The logarithm has no finite value at 0 and none below it.
    if (level <= 0)
        return 0;
    // A level of 0.1 is -20 dB and lights (-20 + 60) / 60 = 0.67 of the bar; 0.001 is -60 dB and
    // lights nothing.
    return std::clamp((20 * std::log10(level) - kFloorDb) / -kFloorDb, 0.0, 1.0);
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // drawRect with a thin pen reaches one pixel past the rectangle's width and height, so the
    // frame would otherwise be cut off at the right and bottom.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(0x40, 0x40, 0x40));
    // Green while the sound has room, orange near full scale, red at it.
    const double lit = LitPart(level_);
    // The limits apply to the lit part, not the raw level: 0.8 stands for -12 dB (a level of about
    // 0.25), 0.95 for -3 dB (about 0.71).
    const QColor colour = lit > 0.95 ? QColor(0xe5, 0x39, 0x35) : lit > 0.8 ? QColor(0xf5, 0x7c, 0x00)
                                                                           : QColor(0x43, 0xa0, 0x47);
    p.fillRect(QRect(r.left(), r.top(), int(std::lround(r.width() * lit)), r.height()), colour);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(r);
}
