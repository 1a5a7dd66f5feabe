// Moving content for bench/wayland_cast/run.sh: a full-screen window on a
// dark ground with a few coloured boxes that bounce across it, repainted 30
// times a second, so that every frame of a recording differs from the last.
// Run it with QT_QPA_PLATFORM=wayland; it runs until it is stopped.
#include <cmath>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

struct Box {
    int size;
    double vx, vy;  // pixels a second
    QColor color;
};

const Box kBoxes[] = {
    {160, 420, 260, QColor(230, 60, 40)},   {120, -330, 380, QColor(40, 200, 90)},
    {200, 250, -190, QColor(60, 90, 230)},  {90, -510, -300, QColor(240, 220, 60)},
    {140, 610, 150, QColor(220, 220, 220)},
};

// Where a point moving at v from 0 is at time t, bouncing within [0, span].
double Bounce(double v, double t, double span)
{
    if (span <= 0)
        return 0;
    double x = std::fmod(std::abs(v) * t, 2 * span);
    if (x > span)
        x = 2 * span - x;
    return v < 0 ? span - x : x;
}

class Mover : public QWidget {
public:
    Mover()
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this] { update(); });
        timer_.start(33);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 24, 32));
        const double t = double(clock_.elapsed()) / 1000;
        for (const Box &b : kBoxes)
            p.fillRect(int(Bounce(b.vx, t, width() - b.size)), int(Bounce(b.vy, t, height() - b.size)), b.size, b.size,
                       b.color);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Mover mover;
    mover.showFullScreen();
    return app.exec();
}
