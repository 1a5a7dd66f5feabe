#include "ui/PreviewWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/Forms.h"

void PreviewPanel::PaintNow(const QImage &picture)
{
    painting_ = &picture;
    repaint();
    painting_ = nullptr;
}

void PreviewPanel::paintEvent(QPaintEvent *)
{
    if (!painting_)
        return;  // the window system keeps what was painted last
    // The picture as large as it fits, in its own proportions, on black.
    QRect target(QPoint(), painting_->size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (target != rect())
        p.fillRect(rect(), Qt::black);
    p.drawImage(target, *painting_);
}

TForm2::TForm2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    Form2 = this;
    setObjectName(QStringLiteral("TForm2"));
    RetranslateUi();
    resize(442, 371);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sPanel1 = new PreviewPanel(this);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setAttribute(Qt::WA_OpaquePaintEvent);
    layout->addWidget(sPanel1);
}

void TForm2::RetranslateUi()
{
    setWindowTitle(tr("录制预览"));
}

void TForm2::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QWidget::changeEvent(event);
}

void TForm2::PaintFrame(const uchar *pixels, int width, int height, int stride)
{
    if (!isVisible() || !pixels || width <= 0 || height <= 0)
        return;
    // Wraps the engine's pixels without copying them; they stay valid while
    // the frame is being painted.
    QImage frame(pixels, width, height, stride, QImage::Format_RGB32);
    sPanel1->PaintNow(frame);
}

bool TForm2::Showing() const
{
    return isVisible() && !isMinimized();
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (OnShownChanged)
        OnShownChanged(Showing());
}

void TForm2::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Also when it is minimised (it stays "visible" meanwhile).
    if (OnShownChanged)
        OnShownChanged(false);
}

void TForm2::closeEvent(QCloseEvent *event)
{
    hide();
    event->ignore();
}
