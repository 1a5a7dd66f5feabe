/*
 * Makes the token and object path a portal request is tracked by, sorts call errors and reads
 * portal properties over D-Bus.
 */
#include "platform/PortalRequest.h"

#include <unistd.h>

#include <atomic>

#include <QDBusMessage>
#include <QDBusVariant>

namespace portal {

QString NewToken()
{
    // Atomic, so threads asking at once get different numbers; process 4711 gets kestrova4711_1
    // first.
    static std::atomic<int> counter{0};
    return QStringLiteral("kestrova%1_%2").arg(::getpid()).arg(++counter);
}

QString RequestPath(const QDBusConnection &bus, const QString &token)
{
    // A bus name ":1.42" becomes "1_42": an object path element may hold only letters, digits and
    // underscores.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

bool IsMissing(const QString &errorName)
{
    // ServiceUnknown needs its own comparison, as it does not begin with "Unknown".
    return errorName.startsWith(QStringLiteral("org.freedesktop.DBus.Error.Unknown")) ||
           errorName == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");
}

bool Property(QDBusConnection &bus, const QString &interface, const char *name, uint32_t *value, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({interface, QString::fromLatin1(name)});
    // BlockWithGui keeps the event loop running, so the caller's other slots may run during this
    // wait.
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    *value = reply.arguments().at(0).value<QDBusVariant>().variant().toUInt();
    return true;
}

}  // namespace portal
