#include "ui/Controls.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

void MouseUpRadioButton::mouseReleaseEvent(QMouseEvent *event)
{
    QRadioButton::mouseReleaseEvent(event);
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
            int span = width() - handle.width();
            int x = int(event->position().x()) - handle.width() / 2;
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span));
        }
    }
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
