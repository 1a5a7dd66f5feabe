/*
 * Sends a desktop notification over D-Bus and maps its buttons back to the file it was about.
 * Show() posts the request and returns; the reply brings the id under which files_ remembers the
 * path, and the two slots look that id up when a button is pressed or the notice goes away.
 * Without a session bus, or when the call fails, Fallback gets the same title and file.
 */
#include "ui/SavedNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
    if (!bus.isConnected()) {
        if (Fallback)
            Fallback(title, file);
        return;
    }
    if (!listening_)
        listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(ActionInvoked(uint, QString))) &&
                     bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                 SLOT(NotificationClosed(uint, uint)));
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Pairs of key and label: the keys come back in ActionInvoked(), so they must match the
    // strings compared there.
    const QStringList actions{QStringLiteral("open"), tr("打开文件"), QStringLiteral("folder"), tr("打开文件夹")};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.kestrova.Kestrova")}};
    // The order and types are those of the Notify call: 0u replaces no earlier notice, -1 leaves
    // the display time to the service.
    notify << QStringLiteral("Kestrova") << 0u << QStringLiteral("org.kestrova.Kestrova") << title << file << actions
           << hints << -1;
    // A daemon that is slow or hangs must not hold up the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, 5000), this);
    // Title and file are captured by value because Show() has long returned by then. No answer
    // within 5000 ms counts as an error too and leads to the fallback.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, file] {
        QDBusPendingReply<uint> id = *watcher;
        watcher->deleteLater();
        if (!id.isError())
            files_[id.value()] = file;
        else if (Fallback)
            Fallback(title, file);
    });
}

void SavedNotice::NotificationClosed(uint id, uint)
{
    files_.erase(id);
}

void SavedNotice::ActionInvoked(uint id, const QString &action)
{
    // The signal also reports notices of other programs; an id that is not in files_ is ignored.
    auto it = files_.find(id);
    if (it == files_.end())
        return;
    // A copy, since the entry may be erased while the handler runs.
    const QString file = it->second;
    if (action == QLatin1String("open") && OpenFile)
        OpenFile(file);
    else if (action == QLatin1String("folder") && OpenFolder)
        OpenFolder(QFileInfo(file).absolutePath());
}
