/*
 * Sends one or two Inhibit calls without waiting and gives back whatever they bring. Each Inhibit
 * makes a THold that is shared by the inhibitor and the callbacks of its calls, so an answer
 * arriving after Release, or after the inhibitor is gone, still has a place to put its cookie or
 * request and returns it at once. The callbacks reach the inhibitor itself only through self_,
 * whose pointer the destructor nulls before it releases.
 */
#include "platform/SleepInhibitor.h"

#include <utility>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "platform/PortalRequest.h"

namespace {

const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
// The portal's flags: 4 suspend, 8 idle.
constexpr uint kSuspendAndIdle = 4 | 8;
constexpr int kCallMs = 25000;

}  // namespace

// One Inhibit and its release: what each service handed back, and whether
// it is to be given back as soon as it comes.
struct SleepInhibitor::THold {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool released = false;
    // Answers still awaited; the one that brings this to 0 decides whether a failure is reported.
    int pending = 0;
    bool gotAny = false;
    bool haveCookie = false;
    uint cookie = 0;
    QString request;  // the portal's request; empty when none is held
    QStringList failures;

    // Clears each item once its release is sent, so that Release and a late answer can both call
    // this without giving anything back twice.
    void GiveBack()
    {
        if (haveCookie) {
            QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver,
                                                               QStringLiteral("UnInhibit"));
            call << cookie;
            bus.send(call);
            haveCookie = false;
        }
        if (!request.isEmpty()) {
            bus.send(
                QDBusMessage::createMethodCall(portal::kService, request, portal::kRequest, QStringLiteral("Close")));
            request.clear();
        }
    }
};

namespace {

// What a failed call says for the log: a missing service by its name.
QString FailureText(const QString &service, const QDBusError &error)
{
    if (portal::IsMissing(error.name()))
        return QStringLiteral("no %1 on the session bus").arg(service);
    return QStringLiteral("%1: %2").arg(service, error.message());
}

}  // namespace

SleepInhibitor::SleepInhibitor(std::string applicationName, bool viaPortal)
    : applicationName_(std::move(applicationName)), viaPortal_(viaPortal),
      self_(std::make_shared<SleepInhibitor *>(this))
{}

SleepInhibitor::~SleepInhibitor()
{
    *self_ = nullptr;
    Release();
}

void SleepInhibitor::Inhibit(const std::string &reason)
{
    if (held_)
        return;
    // Set when the inhibition is asked for, not when it is granted. It stays set even if no
    // service takes it, so another try needs a Release first.
    held_ = true;
    auto hold = std::make_shared<THold>();
    hold_ = hold;
    std::weak_ptr<SleepInhibitor *> self = self_;
    // Once both answers are in: nothing held is said.
    auto settle = [hold, self] {
        // With two calls out, pending goes from 2 to 1 at the first answer, which returns here;
        // the second brings it to 0 and reports only if neither succeeded.
        if (--hold->pending > 0 || hold->gotAny)
            return;
        const auto owner = self.lock();
        if (owner && *owner && (*owner)->OnUnavailable)
            (*owner)->OnUnavailable(hold->failures.join(QStringLiteral("; ")).toStdString());
    };
    if (!hold->bus.isConnected()) {
        hold->failures << QStringLiteral("no D-Bus session bus");
        // Stands for one failed answer, so that settle counts from 1 to 0 and reports.
        // OnUnavailable runs inside Inhibit in this case.
        ++hold->pending;
        settle();
        return;
    }
    const QString why = QString::fromStdString(reason);
    auto ask = [&](const QDBusMessage &call, std::function<void(QDBusPendingCallWatcher &)> take) {
        ++hold->pending;
        // Not parented: an answer still releases after this object went.
        auto *watcher = new QDBusPendingCallWatcher(hold->bus.asyncCall(call, kCallMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, take, hold, settle] {
            watcher->deleteLater();
            // The order matters: take stores the cookie or request, which is then given back if
            // Release came first, and settle needs the gotAny that take may have set.
            take(*watcher);
            if (hold->released)
                hold->GiveBack();
            settle();
        });
    };

    QDBusMessage screenSaver =
        QDBusMessage::createMethodCall(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("Inhibit"));
    screenSaver << QString::fromStdString(applicationName_) << why;
    ask(screenSaver, [hold](QDBusPendingCallWatcher &answer) {
        const QDBusPendingReply<uint> reply = answer;
        if (reply.isError()) {
            hold->failures << FailureText(kScreenSaver, reply.error());
            return;
        }
        hold->cookie = reply.value();
        hold->haveCookie = hold->gotAny = true;
    });
    if (!viaPortal_)
        return;
    QDBusMessage viaPortal =
        QDBusMessage::createMethodCall(portal::kService, portal::kPath, kPortalInhibit, QStringLiteral("Inhibit"));
    viaPortal << QString() << kSuspendAndIdle
              << QVariantMap{{QStringLiteral("reason"), why}, {QStringLiteral("handle_token"), portal::NewToken()}};
    ask(viaPortal, [hold](QDBusPendingCallWatcher &answer) {
        const QDBusPendingReply<QDBusObjectPath> reply = answer;
        if (reply.isError()) {
            hold->failures << FailureText(kPortalInhibit, reply.error());
            return;
        }
        hold->request = reply.value().path();
        hold->gotAny = true;
    });
}

void SleepInhibitor::Release()
{
    if (!held_)
        return;
    held_ = false;
    // The flag is for answers still to come, GiveBack for those already here. The reset drops only
    // this object's share; pending callbacks keep the hold alive, and the next Inhibit starts with
    // a new one.
    hold_->released = true;
    hold_->GiveBack();
    hold_.reset();
}
