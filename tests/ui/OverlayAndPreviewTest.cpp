// The region overlay's drawing and answers, the countdown and the preview
// painting, on the windows themselves.
#include <algorithm>

#include <gtest/gtest.h>

#include <vector>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "state/SharedState.h"
#include "ui/PreviewWindow.h"
#include "ui/RegionOverlay.h"
#include "ui/CountdownWindow.h"

namespace {

QImage Snapshot()
{
    QImage img(400, 300, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(40, 90, 160));
    p.fillRect(50, 60, 120, 80, QColor(250, 200, 20));
    return img;
}

// Opens the overlay and runs the given pointer steps once it is shown;
// returns the overlay's answer.
std::optional<TScreenArea> RunOverlay(TForm3 &overlay, std::function<void()> steps)
{
    overlay.TakeSnapshot = Snapshot;
    QTimer::singleShot(0, [&] {
        steps();
        if (overlay.isVisible())
            overlay.CloseOverlay();
    });
    return overlay.somethingTodo();
}

TEST(Overlay, DragsInEitherDirectionGiveOrderedCornersAndLeaveThePictureClean)
{
    struct Case {
        QPoint from, to;
    } cases[] = {{{10, 20}, {110, 90}}, {{110, 90}, {10, 20}}, {{110, 20}, {10, 90}}};
    for (const Case &c : cases) {
        TForm3 overlay;
        const std::optional<TScreenArea> chosen = RunOverlay(overlay, [&] {
            overlay.Image1MouseMove(c.from.x(), c.from.y());
            overlay.Image1MouseDown(c.from.x(), c.from.y());
            overlay.Image1MouseMove((c.from.x() + c.to.x()) / 2, c.from.y() + 5);
            overlay.Image1MouseDown(1, 1);  // a second button during the drag changes nothing
            overlay.Image1MouseMove(c.to.x(), c.to.y());
            overlay.Image1MouseUp(c.to.x(), c.to.y());
        });
        EXPECT_EQ(chosen, TScreenArea({10, 20, 110, 90}));
        // Every figure was drawn by inversion and erased by drawing it again.
        EXPECT_EQ(overlay.Image1->Picture, Snapshot());
        EXPECT_FALSE(overlay.isVisible());
    }
}

TEST(Overlay, EscapeAndAReleaseWithoutDragChooseNothing)
{
    TForm3 overlay;
    EXPECT_FALSE(RunOverlay(overlay, [&] {
        overlay.Image1MouseDown(30, 30);
        overlay.Image1MouseMove(60, 60);
        QTest::keyClick(&overlay, Qt::Key_Escape);
    }));
    EXPECT_FALSE(overlay.isVisible());

    // Opening again starts fresh: no drag left over, no crosshair.
    EXPECT_FALSE(RunOverlay(overlay, [&] {
        EXPECT_FALSE(overlay.Dragging);
        EXPECT_EQ(overlay.CrosshairX, -1);
        overlay.Image1MouseUp(5, 5);
    }));
}

TEST(Overlay, TheCrosshairFollowsThePointerByInversion)
{
    TForm3 overlay;
    RunOverlay(overlay, [&] {
        overlay.Image1MouseMove(100, 100);
        QImage once = overlay.Image1->Picture;
        EXPECT_EQ(once.pixel(100, 5), Snapshot().pixel(100, 5) ^ 0x00FFFFFF);
        EXPECT_EQ(once.pixel(5, 100), Snapshot().pixel(5, 100) ^ 0x00FFFFFF);
        overlay.Image1MouseMove(200, 150);
        EXPECT_EQ(overlay.Image1->Picture.pixel(100, 5), Snapshot().pixel(100, 5));
        EXPECT_EQ(overlay.CrosshairX, 200);
        EXPECT_EQ(overlay.CrosshairY, 150);
    });
}

TEST(Countdown, CountsDownAndHidesItself)
{
    TForm4 countdown;
    countdown.Timer1->setInterval(20);
    struct Case {
        int start;
        QStringList shown;
    } cases[] = {{3, {"3", "2", "1"}}, {1, {"1"}}, {0, {"0"}}};
    for (const Case &c : cases) {
        pub::CountdownSeconds = c.start;
        countdown.SetCount(c.start);
        QStringList shown{countdown.Label1->text()};
        QMetaObject::Connection watch = QObject::connect(countdown.Timer1, &QTimer::timeout, &countdown, [&] {
            if (countdown.isVisible() && shown.last() != countdown.Label1->text())
                shown << countdown.Label1->text();
        });
        countdown.Timer1->start();
        countdown.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !countdown.isVisible(); }, 3000));
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(countdown.Timer1->isActive());
        QObject::disconnect(watch);
    }
    // Only the text is part of the window: its corners are see-through.
    EXPECT_FALSE(countdown.mask().contains(QPoint(2, 2)));
    EXPECT_FALSE(countdown.mask().isEmpty());
}

TEST(Preview, FramesFillThePanelInTheirProportionsAndAreDroppedWhileHidden)
{
    TForm2 preview;
    // A 4 x 2 frame: left half red, right half blue.
    uint32_t pixels[8];
    for (int i = 0; i < 8; ++i)
        pixels[i] = (i % 4) < 2 ? 0xFFFF0000u : 0xFF0000FFu;
    preview.PaintFrame(reinterpret_cast<const uchar *>(pixels), 4, 2, 16);  // hidden: dropped

    preview.resize(200, 100);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.PaintFrame(reinterpret_cast<const uchar *>(pixels), 4, 2, 16);
    QTest::qWait(50);
    // What the X server shows: the panel keeps no frame to paint again.
    QImage shown = QGuiApplication::primaryScreen()->grabWindow(preview.winId()).toImage();
    const int w = shown.width(), h = shown.height();
    EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(w / 2 - 2, h - 3)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(w / 2 + 2, 2)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shown.pixel(w - 3, h - 3)), QColor(Qt::blue));

    // A square frame keeps its proportions: centred, black beside it.
    uint32_t square[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu};
    preview.PaintFrame(reinterpret_cast<const uchar *>(square), 2, 2, 8);
    QTest::qWait(50);
    shown = QGuiApplication::primaryScreen()->grabWindow(preview.winId()).toImage();
    const int side = std::min(w, h), left = (w - side) / 2;
    EXPECT_EQ(QColor(shown.pixel(left / 2, h / 2)), QColor(Qt::black));
    EXPECT_EQ(QColor(shown.pixel(left + 2, h / 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(left + side - 3, h / 2)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shown.pixel(w - left / 2, h / 2)), QColor(Qt::black));
    preview.close();
    EXPECT_FALSE(preview.isVisible());
}

// The window reports each change of its presence on the screen, however it
// comes about, so the engine's preview pictures follow it.
TEST(Preview, ReportsWhenItIsShownAndHidden)
{
    TForm2 preview;
    std::vector<bool> reports;
    preview.OnShownChanged = [&](bool shown) { reports.push_back(shown); };
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_TRUE(preview.Showing());
    preview.close();  // its close button hides it
    preview.show();
    preview.hide();
    EXPECT_FALSE(preview.Showing());
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
