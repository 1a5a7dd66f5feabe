// What every call to the desktop portal (org.freedesktop.portal.Desktop)
// shares: a request's answer comes as a Response signal on an object whose
// path the caller can know before the call, so it listens there first.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace portal {

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
inline const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// A handle token not used before by this process.
QString NewToken();
// The path of the request made with token on bus: request/<the caller's
// unique name without ':', '.' as '_'>/<token>.
QString RequestPath(const QDBusConnection &bus, const QString &token);
// True when a call's error says there is no such service or interface (no
// portal), rather than a portal that failed.
bool IsMissing(const QString &errorName);
// The uint32 property name of interface; false when it cannot be read.
bool Property(QDBusConnection &bus, const QString &interface, const char *name, uint32_t *value, int timeoutMs);

}  // namespace portal
