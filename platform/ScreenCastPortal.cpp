/*
 * Walks the portal through CreateSession, SelectSources, Start and OpenPipeWireRemote, in that
 * order, as each step needs what the one before set up. The first three go through Request, which
 * sends the call and then runs a local event loop until the Response signal brings the outcome;
 * the last one answers directly with a file descriptor. Open fills a session object as the answers
 * come in and hands it over only when complete, so a failure halfway destroys it, and its
 * destructor closes what the portal had already opened.
 */
#include "platform/ScreenCastPortal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include "platform/PortalRequest.h"

namespace {

using portal::kPath;
using portal::kService;
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

// Answers come within this time, except Start, which waits for the user.
constexpr int kCallMs = 30000;
constexpr int kChooserMs = 10 * 60 * 1000;

// Bits of the portal's masks: tested with & against what is offered, then sent back singly as the
// choice.
constexpr uint32_t kMonitor = 1, kWindow = 2;
constexpr uint32_t kCursorHidden = 1, kCursorEmbedded = 2, kCursorMetadata = 4;
// Sessions are remembered until the user revokes them.
constexpr uint32_t kPersistUntilRevoked = 2;

std::string Text(const QString &s)
{
    return s.toStdString();
}

// Waits for the Response signal of one portal request.
class ResponseWaiter : public QObject {
    Q_OBJECT
public:
    // Tells an answer from a timeout, since the loop quits on both.
    bool answered = false;
    uint code = 2;
    QVariantMap results;
    QEventLoop loop;

public slots:
    // Stores the answer before quitting the loop. It can run while Request is still blocked in its
    // method call, before loop was started; quit has no effect then, which is why Request looks at
    // answered before it calls exec.
    void OnResponse(uint response, const QVariantMap &values)
    {
        answered = true;
        code = response;
        results = values;
        loop.quit();
    }
};

// Calls method of the ScreenCast interface with args followed by options
// (a handle token added) and waits for the request's Response. Returns Ok,
// Cancelled or Failed (*error set), or NoPortal when the call itself is
// refused because there is no such interface.
TScreenCastResult Request(QDBusConnection &bus, const QString &method, QVariantList args, QVariantMap options,
                          int timeoutMs, QVariantMap *results, std::string *error)
{
    // Choosing the token here makes the request's object path known before the call, so the
    // Response can be subscribed to first. If the subscription came after the reply, a Response
    // sent in between would be lost.
    const QString token = portal::NewToken();
    options.insert(QStringLiteral("handle_token"), token);
    const QString path = portal::RequestPath(bus, token);
    ResponseWaiter waiter;
    const QString &requestIface = portal::kRequest;
    bus.connect(kService, path, requestIface, QStringLiteral("Response"), &waiter,
                SLOT(OnResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, method);
    args.append(options);
    call.setArguments(args);
    // This reply only says that the request was taken; the outcome comes with the signal.
    // timeoutMs starts after it, so a step with kCallMs for both can last up to 30 + 30 = 60
    // seconds.
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, kCallMs);
    TScreenCastResult result = TScreenCastResult::Ok;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        *error = "ScreenCast." + Text(method) + "(): " + Text(reply.errorMessage());
        result = portal::IsMissing(reply.errorName()) ? TScreenCastResult::NoPortal : TScreenCastResult::Failed;
    } else {
        if (!waiter.answered) {
            // The loop is the timer's receiver, so a timer still pending when waiter is destroyed
            // goes with it and does not fire into a dead loop.
            QTimer::singleShot(timeoutMs, &waiter.loop, &QEventLoop::quit);
            waiter.loop.exec();
        }
        // Response codes: 0 is success, 1 a cancel by the user, anything else a refusal. *results
        // is written only on 0; otherwise the caller's map keeps what an earlier step put there.
        if (!waiter.answered) {
            *error = "ScreenCast." + Text(method) + "(): no answer from the desktop portal";
            result = TScreenCastResult::Failed;
        } else if (waiter.code == 1) {
            *error = "ScreenCast." + Text(method) + "(): cancelled by the user";
            result = TScreenCastResult::Cancelled;
        } else if (waiter.code != 0) {
            *error = "ScreenCast." + Text(method) + "(): refused by the desktop (response " +
                     std::to_string(waiter.code) + ")";
            result = TScreenCastResult::Failed;
        } else {
            *results = waiter.results;
        }
    }
    bus.disconnect(kService, path, requestIface, QStringLiteral("Response"), &waiter,
                   SLOT(OnResponse(uint, QVariantMap)));
    return result;
}

// A uint32 property of the ScreenCast interface; false when it cannot be read.
bool Property(QDBusConnection &bus, const char *name, uint32_t *value)
{
    return portal::Property(bus, kScreenCast, name, value, kCallMs);
}

}  // namespace

// Reads the version first, because its failure is what shows that the portal is missing; the
// result is then all zeros, and Open takes version 0 as no portal. The two mask reads are not
// checked, so a desktop that gives a version counts as having the portal even when a mask cannot
// be read.
ScreenCastSession::Offer ScreenCastSession::Offered()
{
    Offer offer;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !Property(bus, "version", &offer.version))
        return Offer{};
    Property(bus, "AvailableSourceTypes", &offer.sourceTypes);
    Property(bus, "AvailableCursorModes", &offer.cursorModes);
    return offer;
}

// Each failing step returns at once with *error set and *out untouched. What the user may have to
// wait for is Start; the other steps are bounded by kCallMs.
TScreenCastResult ScreenCastSession::Open(const TScreenCastRequest &request, std::unique_ptr<ScreenCastSession> *out,
                                          std::string *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = "no D-Bus session bus: " + Text(bus.lastError().message());
        return TScreenCastResult::NoPortal;
    }
    const Offer offer = Offered();
    if (offer.version == 0) {
        *error = "the desktop has no ScreenCast portal (org.freedesktop.portal.ScreenCast)";
        return TScreenCastResult::NoPortal;
    }

    // From here on the session owns what the portal hands out, so a plain return is enough to
    // clean up. The constructor is private, hence new instead of make_unique.
    std::unique_ptr<ScreenCastSession> session(new ScreenCastSession());
    QVariantMap results;
    QVariantMap options{{QStringLiteral("session_handle_token"), portal::NewToken()}};
    TScreenCastResult r = Request(bus, QStringLiteral("CreateSession"), {}, options, kCallMs, &results, error);
    if (r != TScreenCastResult::Ok)
        return r;
    // The handle arrives as a string and is wrapped as an object path for the later calls. It is
    // stored in the session at once, so that the destructor can send Close if one of them fails.
    session->handle_ = Text(results.value(QStringLiteral("session_handle")).toString());
    if (session->handle_.empty()) {
        *error = "ScreenCast.CreateSession(): no session handle in the answer";
        return TScreenCastResult::Failed;
    }
    const QDBusObjectPath handle(QString::fromStdString(session->handle_));

    if (request.window && !(offer.sourceTypes & kWindow)) {
        *error = "the desktop's ScreenCast portal offers no window sources";
        return TScreenCastResult::Failed;
    }
    const uint32_t types = request.window ? kWindow : kMonitor;
    // The pointer as metadata where the desktop sends it so (the stream
    // reader draws it), else drawn in by the desktop.
    uint32_t cursor = kCursorHidden;
    // Example: with modes 7 offered a wanted cursor becomes metadata (4), with 3 it becomes
    // embedded (2). When neither bit is offered the cursor stays hidden although it was asked for.
    if (request.cursor && (offer.cursorModes & kCursorMetadata))
        cursor = kCursorMetadata;
    else if (request.cursor && (offer.cursorModes & kCursorEmbedded))
        cursor = kCursorEmbedded;
    options = {{QStringLiteral("types"), QVariant::fromValue(types)},
               {QStringLiteral("multiple"), false},
               {QStringLiteral("cursor_mode"), QVariant::fromValue(cursor)}};
    // Portals before version 4 do not know these two options. persist_mode goes out even without a
    // token to restore, because it is what asks Start for a token to use next time.
    if (offer.version >= 4 && !request.window) {
        options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked));
        if (!request.restoreToken.empty())
            options.insert(QStringLiteral("restore_token"), QString::fromStdString(request.restoreToken));
    }
    r = Request(bus, QStringLiteral("SelectSources"), {QVariant::fromValue(handle)}, options, kCallMs, &results, error);
    if (r != TScreenCastResult::Ok)
        return r;

    // The empty string means that the chooser gets no parent window.
    r = Request(bus, QStringLiteral("Start"), {QVariant::fromValue(handle), QString()}, {}, kChooserMs, &results, error);
    if (r != TScreenCastResult::Ok)
        return r;
    session->restoreToken_ = Text(results.value(QStringLiteral("restore_token")).toString());
    // An array of structures, each a node id and a property map. Reading moves a position within
    // the argument, so each begin needs its end, and later elements are read through even though
    // they are ignored.
    const QDBusArgument streams = results.value(QStringLiteral("streams")).value<QDBusArgument>();
    bool haveStream = false;
    streams.beginArray();
    while (!streams.atEnd()) {
        uint node = 0;
        QVariantMap props;
        streams.beginStructure();
        streams >> node >> props;
        streams.endStructure();
        if (haveStream)
            continue;  // one source was asked for; the first stream is it
        haveStream = true;
        session->node_ = node;
        // Reads a property that is a structure of two ints. Returns false and leaves *a and *b
        // alone when the stream does not carry it.
        const auto pair = [&props](const char *name, int *a, int *b) {
            if (!props.contains(QLatin1String(name)))
                return false;
            const QDBusArgument arg = props.value(QLatin1String(name)).value<QDBusArgument>();
            arg.beginStructure();
            arg >> *a >> *b;
            arg.endStructure();
            return true;
        };
        // A missing size shows as 0 x 0, but (0, 0) is a real position, so whether a position came
        // is kept in a flag of its own.
        pair("size", &session->width_, &session->height_);
        session->hasPosition_ = pair("position", &session->x_, &session->y_);
    }
    streams.endArray();
    if (!haveStream) {
        *error = "ScreenCast.Start(): the desktop started no stream";
        return TScreenCastResult::Failed;
    }

    // This method has no request object and no Response signal, so it is called directly and not
    // through Request.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    call.setArguments({QVariant::fromValue(handle), QVariantMap()});
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, kCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = "ScreenCast.OpenPipeWireRemote(): " + Text(reply.errorMessage());
        return TScreenCastResult::Failed;
    }
    const QDBusUnixFileDescriptor fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    // The descriptor in the reply is closed together with the fd object, so the session keeps a
    // duplicate of its own. Close-on-exec keeps it out of child processes.
    session->fd_ = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (session->fd_ < 0) {
        *error = "ScreenCast.OpenPipeWireRemote(): no usable file descriptor";
        return TScreenCastResult::Failed;
    }
    *out = std::move(session);
    return TScreenCastResult::Ok;
}

// Copes with a session that Open gave up on: without a descriptor nothing is closed, and without a
// handle there is no portal session to end. Close is sent without waiting for a reply.
ScreenCastSession::~ScreenCastSession()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (handle_.empty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(QDBusMessage::createMethodCall(kService, QString::fromStdString(handle_), portal::kSession,
                                                QStringLiteral("Close")));
}

int ScreenCastSession::DupPipeWireFd() const
{
    return fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
}

#include "ScreenCastPortal.moc"
