#include "ui/ScreenLayout.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/RootWindow.h"

TLogicalScreen LogicalScreenOf(const QScreen *screen)
{
    if (!screen)
        return {};
    const QRect g = screen->geometry();
    return {TRect::OfSize(g.x(), g.y(), g.width(), g.height()), screen->devicePixelRatio()};
}

TRect PrimaryScreenRootRect()
{
    std::vector<TLogicalScreen> screens;
    const QList<QScreen *> all = QGuiApplication::screens();
    int primary = -1;
    for (QScreen *s : all) {
        if (s == QGuiApplication::primaryScreen())
            primary = int(screens.size());
        screens.push_back(LogicalScreenOf(s));
    }
    return PrimaryRootRect(screens, primary, RootWindowRect());
}
