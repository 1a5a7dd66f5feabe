// A recording made by the real program on a desktop with a tray host (a
// StatusNotifierWatcher) and a notification service, both played by this
// test on a private session bus: the tray icon shows idle, recording and
// paused; the saved file is announced once, by name; the notice's "open
// folder" action asks the desktop (xdg-open) to open that folder.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include "support/EventLoop.h"
#include "support/Process.h"
#include "support/ProgramCopy.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestXServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Plays the desktop side of a session bus and checks what the program does with it. The fixture
// starts a private bus daemon, exports a tray watcher and a notification service on it, and points
// the program there through environment variables. The program registers its tray item with the
// watcher, which keeps the address; the fixture then reads the item's properties back over the
// bus, while notices pile up in a list. Both services answer on this test's thread, so waits have
// to keep the event loop running. The bus must be up before the services register, and they before
// the program starts.
class FakeWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ Version)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
public:
    bool HostRegistered() const { return true; }
    int Version() const { return 0; }
    QStringList Items() const { return items; }
    // Bus name and object path of each registered item.
    QStringList items;
    // Address of the latest registered item, which ItemProperty calls. An empty service means
    // nothing has registered yet.
    QString service, path;

public slots:
    void RegisterStatusNotifierItem(const QString &item)
    {
        items << item;
        // An item may register with only an object path; the caller's unique bus name then
        // completes the address. "/Foo" sent by ":1.7" gives service ":1.7" and path "/Foo", while
        // a bus name gets the default path.
        if (item.startsWith(QLatin1Char('/'))) {
            service = message().service();
            path = item;
        } else {
            service = item;
            path = QStringLiteral("/StatusNotifierItem");
        }
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierHostRegistered();
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString summary, body;
        QStringList actions;
    };
    // In order of arrival: the notice with id n is at index n - 1.
    std::vector<Notice> notices;

public slots:
    // Adds an entry for each call and ignores the id to replace, so a repeated or updated notice
    // shows up in the count. Ids start at 1, as 0 is not a valid notification id.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        notices.push_back({summary, body, actions});
        return uint(notices.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

namespace {

// The pictures of an icon (a(iiay)), one after the other.
QByteArray PixmapBytes(const QDBusArgument &arg)
{
    QByteArray all;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        // Each element is read in wire order, since every read moves arg on to the next value.
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
        // Sizes are read only to reach the pixels. A 2x2 and a 4x4 picture at 4 bytes a pixel give
        // 16 + 64 = 80 bytes.
        all += bytes;
    }
    arg.endArray();
    return all;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Running());
        CopyProgramTo(dir.path());
        fs::create_directories(dir / "bin");
        // The desktop's opener: notes what it was asked to open.
        std::ofstream(dir / "bin/xdg-open") << "#!/bin/sh\necho \"$@\" >> " << dir / "opened" << "\n";
        // A newly written file has no execute permission, and the PATH search would pass it over.
        fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);

        daemon_ = ::fork();
        // With --nofork the daemon stays in the forked child, so daemon_ is the process that
        // TearDown ends and reaps.
        if (daemon_ == 0)
            ExecCommand({"dbus-daemon", "--session", "--nofork", "--address=" + address});
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir / "bus"); }, 10s));
        conn = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QString::fromStdString(address),
                                                                              QStringLiteral("desktop")));
        ASSERT_TRUE(conn->isConnected());
        const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                         QDBusConnection::ExportAllProperties;
        // Each object is exported before its name is claimed, so a client that sees the name finds
        // the object there.
        ASSERT_TRUE(conn->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, all));
        ASSERT_TRUE(conn->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        ASSERT_TRUE(conn->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications, all));
        ASSERT_TRUE(conn->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override
    {
        // The bus connection closes only when the last object referring to it is gone, so this one
        // goes before the disconnect by name.
        conn.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        // Stays -1 when SetUp failed before the fork or the fork itself failed; kill(-1) would
        // signal every process this user may signal.
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
    }
    // The program with one option, run without blocking this test's services.
    int Run(const char *option)
    {
        QProcess p;
        p.start(QString::fromStdString(exe), {QString::fromLatin1(option)});
        // QProcess::waitForFinished would block this thread, and the services could not answer the
        // program meanwhile.
        WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 60s);
        // A crash becomes -1, so it cannot pass for the expected 0.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QVariant ItemProperty(const char *name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(watcher.service, watcher.path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
        QDBusMessage reply = conn->call(get);
        // An error reply gives an invalid QVariant, which the callers turn into empty text, so
        // polling can carry on.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps the value in a D-Bus variant. Strings come out ready to use, but arrays of
        // structures stay a QDBusArgument that has to be read piece by piece.
        return reply.arguments()[0].value<QDBusVariant>().variant();
    }
    // What the tray shows as the icon: its name and a digest of its pictures.
    QString IconSeen()
    {
        QString seen = ItemProperty("IconName").toString();
        QVariant pixmaps = ItemProperty("IconPixmap");
        if (pixmaps.canConvert<QDBusArgument>()) {
            const QByteArray bytes = PixmapBytes(pixmaps.value<QDBusArgument>());
            // The digest tells states apart even if they share an icon name or have none.
            seen += QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        }
        return seen;
    }
    // The tooltip's title and text.
    QString ToolTipSeen()
    {
        QVariant tip = ItemProperty("ToolTip");
        if (!tip.canConvert<QDBusArgument>())
            return {};
        // Must be const: on a non-const QDBusArgument, beginStructure picks the overload for
        // writing.
        const QDBusArgument arg = tip.value<QDBusArgument>();
        QString icon, title, text;
        arg.beginStructure();
        arg >> icon;
        // The result is dropped; the call is needed to move arg past the tooltip's pictures to its
        // title.
        PixmapBytes(arg);
        arg >> title >> text;
        arg.endStructure();
        return title + QLatin1Char(' ') + text;
    }

    // Members are built in this order: the paths below need dir, and display needs the running
    // server.
    TempDir dir;
    const std::string exe = dir / "kestrova";
    const std::string address = "unix:path=" + dir / "bus";
    TestXServer server{"640x480x24"};
    ScopedEnv display{"DISPLAY", server.Display()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "run"};
    ScopedEnv sessionBus{"DBUS_SESSION_BUS_ADDRESS", address};
    // Put first, so that the fake xdg-open is found before the system's. For a dir of /tmp/x the
    // value starts with "/tmp/x/bin:".
    ScopedEnv path{"PATH", dir / "bin:" + std::string(std::getenv("PATH"))};
    pid_t daemon_ = -1;
    std::unique_ptr<QDBusConnection> conn;
    FakeWatcher watcher;
    FakeNotifications notifications;
};

TEST_F(Desktop, TheTrayFollowsTheRecordingAndTheSavedFileIsAnnounced)
{
    std::ofstream(dir / "kestrova.ini") << "[cfg]\nsavedir=" << dir / "out" << "\nAudioChoseId=0\n";
    Program p(exe, dir / "home");
    ASSERT_TRUE(WaitUntil([&] { return !watcher.service.isEmpty(); }, 30s)) << p.Stderr();
    // States are compared with each other and not with fixed pictures, so new artwork does not
    // break the test.
    const QString idle = IconSeen();
    ASSERT_FALSE(idle.isEmpty());

    // The same option starts, pauses and resumes, depending on the state the program is in.
    ASSERT_EQ(Run("--toggle"), 0);
    ASSERT_TRUE(WaitUntil([&] { return IconSeen() != idle; }, 30s)) << "no recording state shown";
    const QString recording = IconSeen();
    // The tooltip's time has to advance, not just appear when the recording starts.
    EXPECT_TRUE(WaitUntil([&] { return ToolTipSeen().contains(QStringLiteral("00:00:02")); }, 10s))
        << ToolTipSeen().toStdString();

    ASSERT_EQ(Run("--toggle"), 0);
    ASSERT_TRUE(WaitUntil([&] { return IconSeen() != recording; }, 10s)) << "no paused state shown";
    const QString paused = IconSeen();
    EXPECT_NE(paused, idle);

    ASSERT_EQ(Run("--toggle"), 0);
    // Resuming must bring back exactly the same name and pixels as before the pause.
    EXPECT_TRUE(WaitUntil([&] { return IconSeen() == recording; }, 10s));
    ASSERT_EQ(Run("--stop"), 0);
    EXPECT_TRUE(WaitUntil([&] { return IconSeen() == idle; }, 10s));

    const std::vector<fs::path> files = FilesIn(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    // One entry after start, pause, resume and stop: only the saved file is announced.
    ASSERT_EQ(notifications.notices.size(), 1u);
    const auto &notice = notifications.notices[0];
    EXPECT_TRUE(notice.body.contains(QString::fromStdString(files[0].filename().string())))
        << notice.body.toStdString();
    // The list alternates action keys and labels; the key is what ActionInvoked sends back.
    EXPECT_TRUE(notice.actions.contains(QStringLiteral("open")));
    EXPECT_TRUE(notice.actions.contains(QStringLiteral("folder")));

    // The user picks "open folder" on the notice.
    emit notifications.ActionInvoked(1, QStringLiteral("folder"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir / "opened"); }, 10s));
    EXPECT_EQ(ReadText(dir / "opened"),
              QUrl::fromLocalFile(QString::fromStdString(dir / "out")).toString().toStdString() + "\n");

    p.Signal(SIGTERM);
    // Keeps the services answering while the program shuts down, before its exit code is
    // collected.
    QTest::qWait(1000);
    EXPECT_EQ(p.Wait(), 0);
}

}  // namespace

#include "DesktopTest.moc"
