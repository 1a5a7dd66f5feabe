// The region selection overlay: a frozen picture of the primary screen on
// which the user drags a rectangle or clicks a window. The answer is left in
// pub::RegionChosen and pub::CaptureRect.
#pragma once

#include <functional>

#include <QImage>
#include <QPoint>
#include <QWidget>

class QEventLoop;

// The picture control: shows the snapshot 1:1 and reports the mouse.
class OverlayImage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QImage Picture;

signals:
    void mouseDown(int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    // Takes the snapshot, shows the overlay and returns when it has closed.
    void somethingTodo();
    void CloseOverlay();

    OverlayImage *Image1 = nullptr;

    // Overlay state.
    bool Hovering = false;
    bool Dragging = false;
    int CrosshairX = -1, CrosshairY = -1;
    // The window outline drawn now; Left = Right = -1: none.
    int HighlightLeft = -1, HighlightTop = -1, HighlightRight = -1, HighlightBottom = -1;
    QPoint DragStart, LastCorner, DragEnd;

    // The snapshot of the screen; replaceable for tests.
    std::function<QImage()> TakeSnapshot;

public slots:
    void Image1MouseDown(int x, int y);
    void Image1MouseMove(int x, int y);
    void Image1MouseUp(int x, int y);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void InvertLine(int x1, int y1, int x2, int y2);
    void InvertRect(int x1, int y1, int x2, int y2, int width);
    void DrawCrosshair(int x, int y);
    bool OutlineDrawn() const { return HighlightLeft != -1 || HighlightRight != -1; }
    void EraseOutline();
    // The top-level window under a point of the picture, with its rectangle.
    bool WindowAt(QPoint picturePoint, int &left, int &top, int &right, int &bottom);

    QEventLoop *loop_ = nullptr;
    QPoint origin_;  // the primary screen's origin in root coordinates
};
