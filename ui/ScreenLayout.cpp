/*
 * Converts Qt's screens into TMonitor values and picks the primary one's area from them.
 */
#include "ui/ScreenLayout.h"

#include <QGuiApplication>
#include <QScreen>

TMonitor LogicalScreenOf(const QScreen *screen)
{
    // A null screen gives a default TMonitor.
    if (!screen)
        return {};
    const QRect g = screen->geometry();
    return {TScreenArea::OfSize(g.x(), g.y(), g.width(), g.height()), screen->devicePixelRatio()};
}

TScreenArea PrimaryScreenRootRect()
{
    std::vector<TMonitor> screens;
    const QList<QScreen *> all = QGuiApplication::screens();
    int primary = -1;
    for (QScreen *s : all) {
        // The index is taken before the push, so it is this screen's position in the list; -1
        // means no primary was found.
        if (s == QGuiApplication::primaryScreen())
            primary = int(screens.size());
        screens.push_back(LogicalScreenOf(s));
    }
    return PrimaryMonitorArea(screens, primary);
}
