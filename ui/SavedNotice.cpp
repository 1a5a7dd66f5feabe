#include "ui/SavedNotice.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>

namespace {

const char *kService = "org.freedesktop.Notifications";
const char *kPath = "/org/freedesktop/Notifications";
const char *kInterface = "org.freedesktop.Notifications";

}  // namespace

SavedNotice::SavedNotice(QObject *parent) : QObject(parent) {}

void SavedNotice::Show(const QString &file)
{
    const QString title = tr("录像已保存");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        if (!listening_)
            listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                     SLOT(ActionInvoked(uint, QString)));
        QDBusInterface notifications(kService, kPath, kInterface, bus);
        // A daemon that hangs must not hold up the window for long.
        notifications.setTimeout(5000);
        const QStringList actions{QStringLiteral("open"), tr("打开文件"), QStringLiteral("folder"), tr("打开文件夹")};
        const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.kestrova.Kestrova")}};
        QDBusReply<uint> id = notifications.call(QStringLiteral("Notify"), QStringLiteral("Kestrova"), 0u,
                                                 QStringLiteral("org.kestrova.Kestrova"), title, file, actions,
                                                 hints, -1);
        if (id.isValid()) {
            files_[id.value()] = file;
            return;
        }
    }
    if (Fallback)
        Fallback(title, file);
}

void SavedNotice::ActionInvoked(uint id, const QString &action)
{
    auto it = files_.find(id);
    if (it == files_.end())
        return;
    const QString file = it->second;
    if (action == QLatin1String("open") && OpenFile)
        OpenFile(file);
    else if (action == QLatin1String("folder") && OpenFolder)
        OpenFolder(QFileInfo(file).absolutePath());
}
