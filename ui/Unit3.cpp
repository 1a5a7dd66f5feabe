/*
 * Lets the user pick a region or a window on a still picture of the primary screen, and blocks the
 * caller meanwhile. somethingTodo resets the state, takes the snapshot and runs a local event loop
 * that closeEvent ends. OverlayImage forwards mouse positions to the Image1 handlers, which go
 * from hovering (crosshair and window outline) to dragging (a thin rectangle) to a result in
 * pub::RegionChosen and pub::CaptureRect. Marks are made by inverting pixels of the picture
 * itself, so drawing the same shape again removes it.
 */
#include "ui/Unit3.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "app/Pub.h"
#include "platform/WindowSearch.h"
#include "ui/Forms.h"

void OverlayImage::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), Picture);
}

void OverlayImage::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(int(event->position().x()), int(event->position().y()));
}

void OverlayImage::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMove(int(event->position().x()), int(event->position().y()));
}

void OverlayImage::mouseReleaseEvent(QMouseEvent *event)
{
    emit mouseUp(int(event->position().x()), int(event->position().y()));
}

TForm3::TForm3(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    Form3 = this;
    setObjectName(QStringLiteral("TForm3"));
    setCursor(Qt::CrossCursor);
    Image1 = new OverlayImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setMouseTracking(true);
    Image1->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(Image1, &OverlayImage::mouseDown, this, &TForm3::Image1MouseDown);
    connect(Image1, &OverlayImage::mouseMove, this, &TForm3::Image1MouseMove);
    connect(Image1, &OverlayImage::mouseUp, this, &TForm3::Image1MouseUp);

    TakeSnapshot = [] {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return QImage();
        QRect g = screen->geometry();
        return screen->grabWindow(0, g.x(), g.y(), g.width(), g.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
}

void TForm3::somethingTodo()
{
    // Escape closes without touching this, so 0 is what the caller then reads.
    pub::RegionChosen = 0;
    QScreen *screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->geometry() : QRect(0, 0, 0, 0);
    origin_ = area.topLeft();
    // Taken before show(), or the overlay would appear in its own picture.
    Image1->Picture = TakeSnapshot();
    if (area.isEmpty())
        area = QRect(QPoint(0, 0), Image1->Picture.size());
    Image1->setGeometry(0, 0, Image1->Picture.width(), Image1->Picture.height());
    // At -1 the crosshair lies outside the picture, so the first move's erasing pass changes no
    // pixel.
    CrosshairX = CrosshairY = -1;
    HighlightLeft = HighlightTop = HighlightRight = HighlightBottom = -1;
    Dragging = false;
    Hovering = true;

    setGeometry(area);
    show();
    raise();
    activateWindow();
    grabKeyboard();
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    // The loop object dies with this call; a later close must find null, not a dangling pointer.
    loop_ = nullptr;
    releaseKeyboard();
}

void TForm3::CloseOverlay()
{
    close();
}

void TForm3::closeEvent(QCloseEvent *event)
{
    hide();
    // Ignored so the widget survives for the next selection. Escape, a mouse release and a close
    // from the window manager all end the loop here.
    event->ignore();
    if (loop_)
        loop_->quit();
}

void TForm3::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        CloseOverlay();
}

void TForm3::InvertLine(int x1, int y1, int x2, int y2)
{
    QPainter p(&Image1->Picture);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(x1, y1, x2, y2);
}

void TForm3::InvertRect(int x1, int y1, int x2, int y2, int width)
{
    QPainter p(&Image1->Picture);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // One closed path, so corners are inverted once.
    QPolygon path;
    path << QPoint(x1, y1) << QPoint(x2, y1) << QPoint(x2, y2) << QPoint(x1, y2);
    p.drawPolygon(path);
}

void TForm3::DrawCrosshair(int x, int y)
{
    const int w = Image1->Picture.width(), h = Image1->Picture.height();
    InvertLine(x, 0, x, h);
    InvertLine(0, y, w, y);
}

void TForm3::EraseOutline()
{
    InvertRect(HighlightLeft, HighlightTop, HighlightRight, HighlightBottom, 4);
    HighlightLeft = HighlightRight = -1;
}

// Looks up in root coordinates and answers in picture coordinates: with origin_ (1920, 0), point
// (100, 50) is searched at (2020, 50), and a window whose left edge is 2000 gives left = 80. The
// outputs are untouched on false.
bool TForm3::WindowAt(QPoint picturePoint, int &left, int &top, int &right, int &bottom)
{
    QPoint root = picturePoint + origin_;
    std::optional<unsigned long> w = FindWindowAtPoint(root.x(), root.y(), winId());
    TWindowRect r;
    if (!w || !GetWindowRect(*w, r))
        return false;
    left = r.Left - origin_.x();
    top = r.Top - origin_.y();
    right = r.Right - origin_.x();
    bottom = r.Bottom - origin_.y();
    return true;
}

void TForm3::Image1MouseMove(int x, int y)
{
    if (Dragging) {
        if (OutlineDrawn())
            EraseOutline();
        InvertRect(DragStart.x(), DragStart.y(), LastCorner.x(), LastCorner.y(), 1);
        InvertRect(DragStart.x(), DragStart.y(), x, y, 1);
        // The next move and the release erase the rectangle by this corner, so it must match what
        // was just drawn.
        LastCorner = QPoint(x, y);
        Image1->update();
        return;
    }
    if (!Hovering)
        return;
    DrawCrosshair(CrosshairX, CrosshairY);
    DrawCrosshair(x, y);
    CrosshairX = x;
    CrosshairY = y;
    // update() only queues a repaint, so the outline inverted below still gets into it.
    Image1->update();

    QPoint pointer = QCursor::pos() - origin_;
    int l, t, r, b;
    if (!WindowAt(pointer, l, t, r, b))
        return;
    if (OutlineDrawn())
        EraseOutline();
    InvertRect(l, t, r, b, 4);
    HighlightLeft = l;
    HighlightTop = t;
    HighlightRight = r;
    HighlightBottom = b;
}

void TForm3::Image1MouseDown(int x, int y)
{
    // Buttons are not told apart, so a second one pressed during a drag must not move DragStart.
    if (Dragging)
        return;
    Hovering = false;
    DrawCrosshair(CrosshairX, CrosshairY);
    DragStart = LastCorner = QPoint(x, y);
    Dragging = true;
    Image1->update();
}

void TForm3::Image1MouseUp(int x, int y)
{
    if (Dragging) {
        DragEnd = QPoint(x, y);
        Dragging = false;
        InvertRect(DragStart.x(), DragStart.y(), LastCorner.x(), LastCorner.y(), 1);
        pub::RegionChosen = 1;
        // Sorted so that the drag's direction does not matter: (300, 200) to (100, 50) gives {100,
        // 50, 300, 200}.
        pub::CaptureRect = {std::min(DragStart.x(), DragEnd.x()), std::min(DragStart.y(), DragEnd.y()),
                            std::max(DragStart.x(), DragEnd.x()), std::max(DragStart.y(), DragEnd.y())};
        // A drag from (10, 10) to (10, 200) has equal x and lands here too. If WindowAt then
        // fails, CaptureRect keeps the flat rectangle, so RegionChosen has to be read first.
        if (DragStart.x() == DragEnd.x() || DragStart.y() == DragEnd.y()) {
            // A click, or a drag that spans no area: the window under it.
            pub::RegionChosen = 0;
            int l, t, r, b;
            if (WindowAt(DragEnd, l, t, r, b)) {
                pub::RegionChosen = 1;
                pub::CaptureRect = {l, t, r, b};
            }
        }
    }
    CloseOverlay();
}
