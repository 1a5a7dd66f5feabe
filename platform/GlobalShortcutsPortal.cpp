/*
 * Asks the desktop portal for global shortcuts over D-Bus in a chain of asynchronous steps and
 * passes the outcome to the owner's callbacks. Bind reads the interface's version, CreateSession
 * follows when that succeeds, and its Response starts BindShortcuts, whose Response reaches
 * OnBound. A refusal or error reply along the way ends the chain in OnFailed. Listener holds the
 * state the steps share: the wanted shortcuts, the session handle and the one request being
 * awaited, so the steps must run one after another. Activated signals are passed on only for that
 * session.
 */
#include "platform/GlobalShortcutsPortal.h"

#include <functional>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QVariantMap>

#include "platform/GlobalHotKeys.h"
#include "platform/PortalRequest.h"
#include "platform/VirtualKeys.h"

namespace {

const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
constexpr int kCallMs = 30000;

std::string Text(const QString &s)
{
    return s.toStdString();
}

// One entry of the portal's shortcut lists, a(sa{sv}).
struct TShortcutEntry {
    QString id;
    QVariantMap properties;
};
using TShortcutList = QList<TShortcutEntry>;

// Writes the fields in the order of the (sa{sv}) signature; operator>> must read them in the same
// order.
QDBusArgument &operator<<(QDBusArgument &arg, const TShortcutEntry &e)
{
    arg.beginStructure();
    arg << e.id << e.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, TShortcutEntry &e)
{
    arg.beginStructure();
    arg >> e.id >> e.properties;
    arg.endStructure();
    return arg;
}

}  // namespace

Q_DECLARE_METATYPE(TShortcutEntry)
Q_DECLARE_METATYPE(TShortcutList)

// Makes the portal's requests and takes its signals on the main thread.
class GlobalShortcutsPortal::Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(GlobalShortcutsPortal &owner) : owner_(owner), bus_(QDBusConnection::sessionBus()) {}

    ~Listener() override
    {
        StopListening();
        // There is a session to close only once CreateSession was answered; NoBlock sends Close
        // without holding up the destructor for a reply.
        if (!session_.isEmpty() && bus_.isConnected())
            bus_.call(
                QDBusMessage::createMethodCall(portal::kService, session_, portal::kSession, QStringLiteral("Close")),
                QDBus::NoBlock);
    }

    bool Bind(const std::vector<TPortalShortcut> &shortcuts, std::string *error)
    {
        if (!bus_.isConnected()) {
            *error = "no D-Bus session bus";
            return false;
        }
        for (const TPortalShortcut &s : shortcuts) {
            QVariantMap props{{QStringLiteral("description"), QString::fromStdString(s.Description)}};
            if (!s.Trigger.empty())
                props.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(s.Trigger));
            // Kept in the listener, since BindShortcuts goes out only after two replies, when the
            // caller's vector may be gone.
            wanted_.append({QString::fromStdString(s.Id), props});
        }
        // Whether the desktop has the interface at all, then the session.
        QDBusMessage get = QDBusMessage::createMethodCall(
            portal::kService, portal::kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({kShortcuts, QStringLiteral("version")});
        OnReply(get, [this](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                Fail(TShortcutsFailure::NoPortal,
                     "the desktop has no GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts)");
                return;
            }
            // Subscribed before any session exists; OnActivated ignores signals while session_ is
            // empty.
            bus_.connect(portal::kService, portal::kPath, kShortcuts, QStringLiteral("Activated"), this,
                         SLOT(OnActivated(QDBusMessage)));
            const QVariantMap options{{QStringLiteral("session_handle_token"), portal::NewToken()}};
            Request(QStringLiteral("CreateSession"), {}, options, SLOT(OnSessionCreated(uint, QVariantMap)));
        });
        return true;
    }

private slots:
    void OnSessionCreated(uint response, const QVariantMap &results)
    {
        // Must come before the next Request, which overwrites request_ and slot_, the values
        // needed to disconnect this one.
        StopListening();
        if (Refused("CreateSession", response))
            return;
        // Version 1 of the interface gives the handle as a string, later
        // ones as an object path.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        if (session_.isEmpty()) {
            Fail(TShortcutsFailure::NotBound, "GlobalShortcuts.CreateSession(): no session handle in the answer");
            return;
        }
        Request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(wanted_), QString()}, {},
                SLOT(OnShortcutsBound(uint, QVariantMap)));
    }

    void OnShortcutsBound(uint response, const QVariantMap &results)
    {
        StopListening();
        if (Refused("BindShortcuts", response))
            return;
        TShortcutList bound;
        // Qt hands over the nested list still marshalled, as a QDBusArgument; the operator>> above
        // unpacks each entry.
        results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> bound;
        std::vector<TPortalShortcut> answer;
        for (const TShortcutEntry &e : bound)
            answer.push_back({Text(e.id), Text(e.properties.value(QStringLiteral("description")).toString()),
                              Text(e.properties.value(QStringLiteral("trigger_description")).toString())});
        if (owner_.OnBound)
            owner_.OnBound(answer);
    }

    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    void OnActivated(const QDBusMessage &signal)
    {
        const QVariantList args = signal.arguments();
        if (args.size() < 2 || session_.isEmpty() || !owner_.OnActivated)
            return;
        if (args.at(0).value<QDBusObjectPath>().path() == session_)
            owner_.OnActivated(Text(args.at(1).toString()));
    }

private:
    // Calls method with args and options (a handle token added) and has
    // slot take the request's Response; a call the portal turns away fails
    // the binding.
    void Request(const QString &method, QVariantList args, QVariantMap options, const char *slot)
    {
        // The token fixes the request's object path in advance, so the Response signal can be
        // subscribed to before the call goes out; subscribing after the reply could miss a quick
        // answer.
        const QString token = portal::NewToken();
        options.insert(QStringLiteral("handle_token"), token);
        request_ = portal::RequestPath(bus_, token);
        slot_ = slot;
        bus_.connect(portal::kService, request_, portal::kRequest, QStringLiteral("Response"), this, slot);
        QDBusMessage call = QDBusMessage::createMethodCall(portal::kService, portal::kPath, kShortcuts, method);
        // The portal methods take options as their last argument: BindShortcuts gets the session,
        // the list and the window string, then this map.
        args.append(options);
        call.setArguments(args);
        OnReply(call, [this, method](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ErrorMessage)
                return;  // the answer comes as the Response
            StopListening();
            Fail(TShortcutsFailure::NotBound, "GlobalShortcuts." + Text(method) + "(): " + Text(reply.errorMessage()));
        });
    }

    // Sends call; then is called with its reply on this thread's event loop,
    // never after this listener has gone. Nothing waits for it.
    void OnReply(const QDBusMessage &call, std::function<void(const QDBusMessage &)> then)
    {
        // The watcher is a child of this listener, so a call still pending when the listener is
        // destroyed never runs then.
        auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
            // deleteLater and not delete: this runs inside the watcher's own signal, and its reply
            // is still read below.
            watcher->deleteLater();
            then(watcher->reply());
        });
    }

    // Does nothing when no request is awaited, so the slots, the error path and the destructor can
    // call it freely. Clearing request_ keeps it from disconnecting twice.
    void StopListening()
    {
        if (request_.isEmpty())
            return;
        bus_.disconnect(portal::kService, request_, portal::kRequest, QStringLiteral("Response"), this, slot_);
        request_.clear();
    }

    // Reports the failure itself, so a caller that gets true just returns. Response 0 goes on, 1
    // reads "cancelled by the user", and 2, say, gives "refused by the desktop (response 2)".
    bool Refused(const char *method, uint response)
    {
        if (response == 0)
            return false;
        Fail(TShortcutsFailure::NotBound,
             std::string("GlobalShortcuts.") + method + "(): " +
                 (response == 1 ? std::string("cancelled by the user")
                                : "refused by the desktop (response " + std::to_string(response) + ")"));
        return true;
    }

    // Leaves session_ alone: a session made before BindShortcuts was refused is still closed by
    // the destructor.
    void Fail(TShortcutsFailure failure, const std::string &why)
    {
        if (owner_.OnFailed)
            owner_.OnFailed(failure, why);
    }

    GlobalShortcutsPortal &owner_;
    QDBusConnection bus_;
    TShortcutList wanted_;
    QString session_;  // empty until the desktop made the session
    QString request_;  // the request whose answer is awaited
    // Kept because the string-based disconnect must name the same slot as the connect.
    const char *slot_ = nullptr;
};

GlobalShortcutsPortal::GlobalShortcutsPortal()
{
    // The D-Bus types must be registered before a shortcut list is sent or read; the static makes
    // it happen once per process, however many portals are created.
    static const bool registered = [] {
        qDBusRegisterMetaType<TShortcutEntry>();
        qDBusRegisterMetaType<TShortcutList>();
        return true;
    }();
    (void)registered;
    listener_ = std::make_unique<Listener>(*this);
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() = default;

uint32_t GlobalShortcutsPortal::Version()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    uint32_t version = 0;
    if (!bus.isConnected() || !portal::Property(bus, kShortcuts, "version", &version, kCallMs))
        return 0;
    return version;
}

bool GlobalShortcutsPortal::Bind(const std::vector<TPortalShortcut> &shortcuts, std::string *error)
{
    return listener_->Bind(shortcuts, error);
}

// Joins the modifiers in the fixed order CTRL, ALT, SHIFT, whatever their bit values, so all three
// with F9 give "CTRL+ALT+SHIFT+F9". A key without a name gives an empty string even with modifiers
// set; as a Trigger, that makes Bind leave out preferred_trigger.
std::string PortalShortcutTrigger(uint16_t modifiers, uint16_t virtualKey)
{
    const std::string name = GlobalHotKeys::KeySymNameOf(virtualKey);
    if (name.empty())
        return name;
    std::string text;
    if (modifiers & hotkey::kModCtrl)
        text += "CTRL+";
    if (modifiers & hotkey::kModAlt)
        text += "ALT+";
    if (modifiers & hotkey::kModShift)
        text += "SHIFT+";
    return text + name;
}

#include "GlobalShortcutsPortal.moc"
