/*
 * Lets the user pick a screen area on a frozen picture and hands it back from one blocking call.
 * somethingTodo resets the state, takes the picture, shows the windows and waits in a nested event
 * loop until closeEvent ends it. The picture controls turn mouse events into root pixels and
 * signal them to the form, which goes from hovering to dragging to a result. Crosshair, window
 * outline and drag rectangle are inverted straight into one shared picture, so each is removed by
 * drawing it again with the same coordinates and pen width.
 */
#include "ui/RegionOverlay.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "recording/Desktop.h"
#include "ui/Forms.h"
#include "ui/MessageBox.h"
#include "ui/ScreenLayout.h"

void OverlayImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The widget's logical size holds Shown's pixels at the monitor's scale.
    p.drawImage(QRectF(rect()), *Shows, QRectF(Shown.Left, Shown.Top, Shown.Width(), Shown.Height()));
}

TScreenPoint OverlayImage::RootPoint(const QMouseEvent *event) const
{
    if (ByOwnSize && width() > 0 && height() > 0) {
        // The inverse of paintEvent, kept on the picture.
        const QPointF p = event->position();
        // With Shown starting at 0 and 1920 wide in a control 1536 wide, a pointer at 768 becomes
        // 768 * 1920 / 1536 = 960.
        const double x = Shown.Left + p.x() * Shown.Width() / width();
        const double y = Shown.Top + p.y() * Shown.Height() / height();
        // A drag that leaves the control stops at the picture's edge; Right and Bottom themselves
        // can be returned.
        return {int32_t(std::clamp<long>(std::lround(x), Shown.Left, Shown.Right)),
                int32_t(std::clamp<long>(std::lround(y), Shown.Top, Shown.Bottom))};
    }
    // The toolkit gave the global position in the logical coordinates of
    // this window's monitor, also beyond it while a button is held.
    const QPointF g = event->globalPosition();
    return MonitorToRoot(LogicalScreenOf(window()->screen()), g.x(), g.y());
}

void OverlayImage::mousePressEvent(QMouseEvent *event)
{
    TScreenPoint p = RootPoint(event);
    emit mouseDown(p.X, p.Y);
}

void OverlayImage::mouseMoveEvent(QMouseEvent *event)
{
    TScreenPoint p = RootPoint(event);
    emit mouseMove(p.X, p.Y);
}

void OverlayImage::mouseReleaseEvent(QMouseEvent *event)
{
    TScreenPoint p = RootPoint(event);
    emit mouseUp(p.X, p.Y);
}

TForm3::TForm3(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    Form3 = this;
    setObjectName(QStringLiteral("TForm3"));
    setCursor(Qt::CrossCursor);
    Image1 = new OverlayImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Without tracking, Qt reports moves only while a button is held, and the crosshair could not
    // follow a hovering pointer.
    Image1->setMouseTracking(true);
    Image1->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(Image1, &OverlayImage::mouseDown, this, &TForm3::Image1MouseDown);
    connect(Image1, &OverlayImage::mouseMove, this, &TForm3::Image1MouseMove);
    connect(Image1, &OverlayImage::mouseUp, this, &TForm3::Image1MouseUp);

    TakeSnapshot = [] {
        std::vector<uint32_t> pixels;
        TScreenArea root;
        if (!TakeRootPicture(pixels, &root))
            return QImage();
        // The image needs pixels of its own because the vector is gone after the return, so the
        // rows are copied over one by one.
        QImage img(root.Width(), root.Height(), QImage::Format_RGB32);
        for (int y = 0; y < root.Height(); ++y)
            std::copy_n(pixels.data() + size_t(y) * size_t(root.Width()), root.Width(),
                        reinterpret_cast<uint32_t *>(img.scanLine(y)));
        return img;
    };
}

std::optional<TScreenArea> TForm3::somethingTodo()
{
    chosen_.reset();
    windowWanted_ = false;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (IsWaylandDesktop() && !SharedMonitor.Empty()) {
        const QRect shared(SharedMonitor.Left, SharedMonitor.Top, SharedMonitor.Width(), SharedMonitor.Height());
        for (QScreen *s : QGuiApplication::screens())
            if (s->geometry().topLeft() == shared.topLeft())
                screen = s;
    }
    QRect area = screen ? screen->geometry() : QRect();
    // This has to come before the overlay is shown, or the picture would contain the overlay
    // itself.
    RunNamedStep("taking the overlay's picture of the screen", [this] { Image1->Picture = TakeSnapshot(); });
    if (area.isEmpty())
        area = QRect(QPoint(0, 0), Image1->Picture.size());
    // On a Wayland desktop the picture is the shared monitor's, in its own
    // pixels, and covers the overlay whatever the monitor's scale.
    Image1->ByOwnSize = IsWaylandDesktop();
    Image1->Shown = screen && !Image1->ByOwnSize
                        ? MonitorRootArea(LogicalScreenOf(screen))
                        : TScreenArea::OfSize(0, 0, Image1->Picture.width(), Image1->Picture.height());
    Image1->setGeometry(0, 0, area.width(), area.height());
    // The new picture carries no marks, so the remembered positions go too. Lines at -1 fall
    // outside the picture, so the first move can "erase" a crosshair that was never drawn.
    CrosshairX = CrosshairY = -1;
    HighlightLeft = HighlightTop = HighlightRight = HighlightBottom = -1;
    Dragging = false;
    Hovering = true;

    // A Wayland desktop places windows itself: the overlay asks to cover the
    // screen the still picture shows instead.
    if (IsWaylandDesktop()) {
        // Full screen on the monitor the picture shows.
        if (!windowHandle())
            create();
        // The screen is set before showFullScreen, so that the full-screen request is made for
        // this monitor.
        if (screen)
            windowHandle()->setScreen(screen);
        showFullScreen();
    } else {
        setGeometry(area);
        OpenOtherMonitors();
        show();
    }
    raise();
    activateWindow();
    // Escape must reach the form even when another monitor's window has the focus.
    grabKeyboard();
    QEventLoop loop;
    // closeEvent ends the wait through this pointer. The loop is a local object, so the pointer is
    // cleared as soon as exec returns.
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    releaseKeyboard();
    return chosen_;
}

void TForm3::OpenOtherMonitors()
{
    others_.clear();
    for (QScreen *s : QGuiApplication::screens()) {
        // The form itself covers the primary monitor.
        if (s == QGuiApplication::primaryScreen())
            continue;
        auto panel = std::make_unique<OverlayImage>(nullptr);
        panel->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        panel->setObjectName(QStringLiteral("OverlayMonitor"));
        panel->setCursor(Qt::CrossCursor);
        panel->setMouseTracking(true);
        panel->setAttribute(Qt::WA_OpaquePaintEvent);
        // All controls show the same picture, so a mark drawn once appears on whichever monitors
        // it crosses.
        panel->Shows = &Image1->Picture;
        panel->Shown = MonitorRootArea(LogicalScreenOf(s));
        panel->setGeometry(s->geometry());
        connect(panel.get(), &OverlayImage::mouseDown, this, &TForm3::Image1MouseDown);
        connect(panel.get(), &OverlayImage::mouseMove, this, &TForm3::Image1MouseMove);
        connect(panel.get(), &OverlayImage::mouseUp, this, &TForm3::Image1MouseUp);
        panel->show();
        panel->raise();
        others_.push_back(std::move(panel));
    }
}

// update only queues a paint, so marks inverted later in the same handler are still part of it.
void TForm3::Repaint()
{
    Image1->update();
    for (auto &panel : others_)
        panel->update();
}

void TForm3::CloseOverlay()
{
    others_.clear();
    close();
}

// The form is hidden and kept for the next somethingTodo; quitting the loop is what lets the
// waiting call return.
void TForm3::closeEvent(QCloseEvent *event)
{
    hide();
    event->ignore();
    if (loop_)
        loop_->quit();
}

void TForm3::resizeEvent(QResizeEvent *)
{
    // The desktop sizes a full-screen window to the monitor it picked.
    if (Image1->ByOwnSize)
        Image1->setGeometry(rect());
}

// Escape leaves chosen_ as somethingTodo reset it, so the caller gets no area, even in the middle
// of a drag.
void TForm3::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        CloseOverlay();
}

void TForm3::InvertLine(int x1, int y1, int x2, int y2)
{
    QPainter p(&Image1->Picture);
    // Flips the pixels under the pen whatever its colour; the same line drawn a second time
    // restores them.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(x1, y1, x2, y2);
}

void TForm3::InvertRect(int x1, int y1, int x2, int y2, int width)
{
    QPainter p(&Image1->Picture);
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    // An outline must be erased with the width it was drawn with: 4 for a window, 1 for the drag
    // rectangle.
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // One closed path, so corners are inverted once.
    QPolygon path;
    path << QPoint(x1, y1) << QPoint(x2, y1) << QPoint(x2, y2) << QPoint(x1, y2);
    p.drawPolygon(path);
}

void TForm3::DrawCrosshair(int x, int y)
{
    // The lines span the whole picture, hence all monitors in it. The pixel where they cross is
    // flipped twice and keeps its colour.
    const int w = Image1->Picture.width(), h = Image1->Picture.height();
    InvertLine(x, 0, x, h);
    InvertLine(0, y, w, y);
}

void TForm3::EraseOutline()
{
    InvertRect(HighlightLeft, HighlightTop, HighlightRight, HighlightBottom, 4);
    // OutlineDrawn tests only these two, so Top and Bottom may keep their old values.
    HighlightLeft = HighlightRight = -1;
}

std::optional<TScreenArea> TForm3::WindowAt(QPoint point)
{
    // Windows of a Wayland desktop cannot be found by a point.
    if (IsWaylandDesktop())
        return std::nullopt;
    // The overlay's own windows cover the screen, so their ids go along with the query to tell
    // them from the windows beneath.
    std::vector<unsigned long> overlay{winId()};
    for (auto &panel : others_)
        overlay.push_back(panel->winId());
    return WindowAreaAt({point.x(), point.y()}, overlay);
}

void TForm3::Image1MouseMove(int x, int y)
{
    if (Dragging) {
        // The press leaves the window outline in place; the first move of the drag removes it.
        if (OutlineDrawn())
            EraseOutline();
        InvertRect(DragStart.x(), DragStart.y(), LastCorner.x(), LastCorner.y(), 1);
        InvertRect(DragStart.x(), DragStart.y(), x, y, 1);
        LastCorner = QPoint(x, y);
        Repaint();
        return;
    }
    if (!Hovering)
        return;
    DrawCrosshair(CrosshairX, CrosshairY);
    DrawCrosshair(x, y);
    CrosshairX = x;
    CrosshairY = y;
    Repaint();

    // Where no window is found, the previous outline stays.
    const std::optional<TScreenArea> w = WindowAt(QPoint(x, y));
    if (!w)
        return;
    if (OutlineDrawn())
        EraseOutline();
    InvertRect(w->Left, w->Top, w->Right, w->Bottom, 4);
    HighlightLeft = w->Left;
    HighlightTop = w->Top;
    HighlightRight = w->Right;
    HighlightBottom = w->Bottom;
}

void TForm3::Image1MouseDown(int x, int y)
{
    // Pressing a second button during a drag must not move its starting corner.
    if (Dragging)
        return;
    Hovering = false;
    // Takes the crosshair away at its last position; with Hovering off, no move draws it again.
    DrawCrosshair(CrosshairX, CrosshairY);
    DragStart = LastCorner = QPoint(x, y);
    Dragging = true;
    Repaint();
}

void TForm3::Image1MouseUp(int x, int y)
{
    if (Dragging) {
        DragEnd = QPoint(x, y);
        Dragging = false;
        InvertRect(DragStart.x(), DragStart.y(), LastCorner.x(), LastCorner.y(), 1);
        // Sorts the corners, as a drag may go in any direction: from (300, 200) to (100, 50) gives
        // Left 100, Top 50, Right 300, Bottom 200.
        chosen_ = TScreenArea{std::min(DragStart.x(), DragEnd.x()), std::min(DragStart.y(), DragEnd.y()),
                              std::max(DragStart.x(), DragEnd.x()), std::max(DragStart.y(), DragEnd.y())};
        // One equal coordinate is enough: a drag from (100, 50) to (400, 50) has no height and
        // picks the window at (400, 50).
        if (DragStart.x() == DragEnd.x() || DragStart.y() == DragEnd.y()) {
            // A click, or a drag that spans no area: the window under it.
            chosen_ = WindowAt(DragEnd);
            // WindowAt finds nothing on Wayland, so a click there sets this flag; elsewhere a
            // click on no window just returns no area.
            windowWanted_ = !chosen_ && IsWaylandDesktop();
        }
    }
    // The result must be stored by now, since closing ends the loop somethingTodo waits in.
    CloseOverlay();
}
