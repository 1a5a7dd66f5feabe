// The region selection overlay: a frozen picture of every monitor on which
// the user drags a rectangle or clicks a window. The answer is that
// rectangle in root pixels.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "recording/ScreenArea.h"

class QEventLoop;

// The picture control of one monitor: shows that monitor's part of the
// snapshot, one snapshot pixel on one screen pixel whatever the monitor's
// scale, and reports the mouse in root pixels.
class OverlayImage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The snapshot of the whole root window, drawn on in root pixels (the
    // primary monitor's control holds it; the others show it).
    QImage Picture;
    const QImage *Shows = &Picture;
    // The part of the root window this control shows.
    TScreenArea Shown;
    // Positions come from the control's own size rather than the monitor's
    // place and scale: on a Wayland desktop, where the picture is the
    // stream's and a window learns neither its place nor the monitor's
    // pixels (a fractional scale reaches the toolkit rounded up).
    bool ByOwnSize = false;

signals:
    void mouseDown(int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TScreenPoint RootPoint(const QMouseEvent *event) const;
};

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    // Takes the snapshot, shows the overlay and returns when it has closed:
    // the rectangle chosen, none when the user chose none.
    std::optional<TScreenArea> somethingTodo();
    // After somethingTodo: the user clicked on a Wayland desktop, where only
    // the desktop can tell which window is under the click.
    bool WindowWanted() const { return windowWanted_; }
    // On a Wayland desktop: the monitor the desktop shares, in its logical
    // coordinates, where it said; the overlay opens on it (else on the
    // primary monitor).
    TScreenArea SharedMonitor;
    void CloseOverlay();

    // The primary monitor's picture control; other monitors get windows of
    // their own while the overlay is open.
    OverlayImage *Image1 = nullptr;

    // Overlay state.
    bool Hovering = false;
    bool Dragging = false;
    int CrosshairX = -1, CrosshairY = -1;
    // The window outline drawn now; Left = Right = -1: none.
    int HighlightLeft = -1, HighlightTop = -1, HighlightRight = -1, HighlightBottom = -1;
    QPoint DragStart, LastCorner, DragEnd;

    // The snapshot of the root window; replaceable for tests.
    std::function<QImage()> TakeSnapshot;

public slots:
    // Pointer positions in root pixels.
    void Image1MouseDown(int x, int y);
    void Image1MouseMove(int x, int y);
    void Image1MouseUp(int x, int y);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void InvertLine(int x1, int y1, int x2, int y2);
    void InvertRect(int x1, int y1, int x2, int y2, int width);
    void DrawCrosshair(int x, int y);
    bool OutlineDrawn() const { return HighlightLeft != -1 || HighlightRight != -1; }
    void EraseOutline();
    // The rectangle of the top-level window under a root point.
    std::optional<TScreenArea> WindowAt(QPoint point);
    // Covers every monitor but the primary with a window of its own.
    void OpenOtherMonitors();
    void Repaint();

    QEventLoop *loop_ = nullptr;
    std::optional<TScreenArea> chosen_;
    bool windowWanted_ = false;
    std::vector<std::unique_ptr<OverlayImage>> others_;
};
