// Keeping the machine awake while recording, seen from the desktop's side:
// a screen saver (org.freedesktop.ScreenSaver) and a desktop portal
// (org.freedesktop.portal.Inhibit) played by this test on a private session
// bus note every call they get. The real program takes the inhibition when
// its recording starts and gives it back when the recording is stopped or
// the program is ended with SIGTERM; without either service it records all
// the same and says so once. The inhibitor itself is driven directly for the
// portal and for answers that come after the release.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QVariantMap>

#include "platform/SleepInhibitor.h"
#include "support/EventLoop.h"
#include "support/Process.h"
#include "support/ProgramCopy.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestXServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The calls both services got, in order, as one line each.
using TCalls = std::vector<std::string>;

// With delayAnswers, Inhibit answers only when the test says so.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit FakeScreenSaver(TCalls &calls) : calls_(calls) {}
    bool delayAnswers = false;
    std::vector<std::function<void()>> answers;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        const uint cookie = uint(100 + calls_.size());
        const std::string call = "Inhibit " + application.toStdString() + ": " + reason.toStdString();
        if (!delayAnswers) {
            calls_.push_back(call + " -> " + std::to_string(cookie));
            return cookie;
        }
        setDelayedReply(true);
        answers.push_back([this, call, cookie, m = message(), c = connection()] {
            calls_.push_back(call + " -> " + std::to_string(cookie));
            c.send(m.createReply(cookie));
        });
        return 0;
    }
    void UnInhibit(uint cookie) { calls_.push_back("UnInhibit " + std::to_string(cookie)); }

private:
    TCalls &calls_;
};

class FakeRequest : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit FakeRequest(TCalls &calls) : calls_(calls) {}

public slots:
    void Close() { calls_.push_back("Close " + message().path().toStdString()); }

private:
    TCalls &calls_;
};

class FakeInhibitPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit FakeInhibitPortal(TCalls &calls) : calls_(calls), request_(calls) {}
    bool delayAnswers = false;
    std::vector<std::function<void()>> answers;

public slots:
    QDBusObjectPath Inhibit(const QString &window, uint flags, const QVariantMap &options)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/test/") +
                             options.value(QStringLiteral("handle_token")).toString();
        connection().registerObject(path, &request_, QDBusConnection::ExportAllSlots);
        const std::string call = "portal.Inhibit " + std::to_string(flags) + " " +
                                 options.value(QStringLiteral("reason")).toString().toStdString() + " -> " +
                                 path.toStdString();
        if (!delayAnswers) {
            calls_.push_back(call);
            return QDBusObjectPath(path);
        }
        setDelayedReply(true);
        answers.push_back([this, call, path, m = message(), c = connection()] {
            calls_.push_back(call);
            c.send(m.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        });
        return {};
    }

private:
    TCalls &calls_;
    FakeRequest request_;
};

namespace {

bool Contains(const TCalls &calls, const std::string &call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::string Lines(const TCalls &calls)
{
    std::string text;
    for (const std::string &c : calls)
        text += "  " + c + "\n";
    return text;
}

// A private session bus for this test program, made the session bus of the
// program it runs and of this process (before anything here asks for it).
// It starts no services of its own: the machine's desktop portal stays out.
class PrivateBus {
public:
    PrivateBus()
    {
        std::ofstream(dir_ / "bus.conf") << "<busconfig><type>session</type><listen>" << address_
                                         << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                            "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        pid_ = ::fork();
        if (pid_ == 0)
            ExecCommand({"dbus-daemon", "--nofork", "--config-file=" + dir_ / "bus.conf"});
        WaitUntil([&] { return fs::exists(dir_ / "bus"); }, 10s);
    }
    ~PrivateBus()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string &Address() const { return address_; }

private:
    TempDir dir_;
    std::string address_ = "unix:path=" + dir_ / "bus";
    ScopedEnv env_{"DBUS_SESSION_BUS_ADDRESS", address_};
    pid_t pid_ = -1;
};

PrivateBus &Bus()
{
    static PrivateBus bus;
    return bus;
}

// Which services the desktop offers.
struct TDesktop {
    bool screenSaver = true;
    bool portal = false;
    bool delayAnswers = false;
};

class Inhibit : public ::testing::Test {
protected:
    void Offer(const TDesktop &desktop)
    {
        ASSERT_TRUE(conn.isConnected());
        screenSaver.delayAnswers = portal.delayAnswers = desktop.delayAnswers;
        if (desktop.screenSaver) {
            ASSERT_TRUE(conn.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                            QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(conn.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        }
        if (desktop.portal) {
            ASSERT_TRUE(conn.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                            QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(conn.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        }
    }
    void TearDown() override
    {
        conn.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        conn.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        conn.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        conn.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
    }

    const std::string &address = Bus().Address();
    QDBusConnection conn = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("desktop"));
    TCalls calls;
    FakeScreenSaver screenSaver{calls};
    FakeInhibitPortal portal{calls};
};

// The inhibitor on its own, released at once after the Inhibit: the
// services answer before the release or after it.
struct TInhibitorCase {
    const char *name;
    TDesktop desktop;
    bool viaPortal;
    TCalls expected;  // with "?" for the portal's handle token
    bool unavailable;
};

const std::string kSaver = "Inhibit Kestrova: Recording the screen -> 100";
const std::string kPortal = "portal.Inhibit 12 Recording the screen -> /org/freedesktop/portal/desktop/request/test/?";

const TInhibitorCase kInhibitorCases[] = {
    {"ScreenSaver", {true, false, false}, false, {kSaver, "UnInhibit 100"}, false},
    {"ScreenSaverAnswersAfterTheRelease", {true, false, true}, false, {kSaver, "UnInhibit 100"}, false},
    {"PortalOnly", {false, true, false}, true, {kPortal, "Close ?"}, false},
    {"BothAnswerAfterTheRelease", {true, true, true}, true, {kSaver, kPortal, "UnInhibit 100", "Close ?"}, false},
    {"ScreenSaverOnlyOnX11", {true, true, false}, false, {kSaver, "UnInhibit 100"}, false},
    {"Neither", {false, false, false}, true, {}, true},
};

void PrintTo(const TInhibitorCase &c, std::ostream *os)
{
    *os << c.name;
}

class Inhibitor : public Inhibit, public ::testing::WithParamInterface<TInhibitorCase> {};

TEST_P(Inhibitor, EveryInhibitionTakenIsGivenBack)
{
    const TInhibitorCase &c = GetParam();
    Offer(c.desktop);
    std::vector<std::string> unavailable;
    {
        SleepInhibitor inhibitor("Kestrova", c.viaPortal);
        inhibitor.OnUnavailable = [&](const std::string &why) { unavailable.push_back(why); };
        inhibitor.Inhibit("Recording the screen");
        // The calls have reached the services (which may hold their answers).
        const size_t offered = size_t(c.desktop.screenSaver) + size_t(c.viaPortal && c.desktop.portal);
        ASSERT_TRUE(WaitUntil(
            [&] { return calls.size() + screenSaver.answers.size() + portal.answers.size() == offered; }, 10s));
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Held());
        if (c.unavailable) {
            EXPECT_TRUE(WaitUntil([&] { return !unavailable.empty(); }, 10s));
        }
    }
    // The answers come after the release (and after the inhibitor went).
    for (const auto &answer : screenSaver.answers)
        answer();
    for (const auto &answer : portal.answers)
        answer();
    WaitUntil([&] { return calls.size() >= c.expected.size(); }, 10s);
    SpinFor(200ms);
    // The portal's handle carries a token of the program's own.
    TCalls seen = calls;
    for (std::string &s : seen)
        if (const size_t at = s.find("/request/test/"); at != std::string::npos)
            s.replace(at + 14, std::string::npos, "?");
    for (std::string &s : seen)
        if (s.rfind("Close ", 0) == 0)
            s = "Close ?";
    EXPECT_EQ(seen, c.expected) << Lines(calls);
    // The handle closed is the one handed out.
    if (c.viaPortal && c.desktop.portal) {
        const auto handed = std::find_if(calls.begin(), calls.end(), [](auto &s) { return s.find("-> /") != s.npos; });
        ASSERT_NE(handed, calls.end());
        EXPECT_TRUE(Contains(calls, "Close " + handed->substr(handed->find("-> /") + 3))) << Lines(calls);
    }
    ASSERT_EQ(unavailable.size(), size_t(c.unavailable));
    if (c.unavailable) {
        EXPECT_NE(unavailable[0].find("no org.freedesktop.ScreenSaver on the session bus"), std::string::npos)
            << unavailable[0];
        EXPECT_NE(unavailable[0].find("no org.freedesktop.portal.Inhibit on the session bus"), std::string::npos)
            << unavailable[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, Inhibitor, ::testing::ValuesIn(kInhibitorCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The real program: a recording started with `kestrova --toggle`, paused
// and resumed, and ended by `kestrova --stop` or by SIGTERM.
struct TProgramCase {
    const char *name;
    bool screenSaver;
    bool stopBySignal;
};

const TProgramCase kProgramCases[] = {
    {"Stop", true, false},
    {"Sigterm", true, true},
    {"NoService", false, false},
};

void PrintTo(const TProgramCase &c, std::ostream *os)
{
    *os << c.name;
}

class Recording : public Inhibit, public ::testing::WithParamInterface<TProgramCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Running());
        CopyProgramTo(dir.path());
        std::ofstream(dir / "kestrova.ini") << "[cfg]\nsavedir=" << dir / "out"
                                            << "\nAudioChoseId=-1\n";
    }
    // The program with one option, run without blocking this test's services.
    int Run(const char *option)
    {
        QProcess p;
        p.start(QString::fromStdString(exe), {QString::fromLatin1(option)});
        WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 60s);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    TempDir dir;
    const std::string exe = dir / "kestrova";
    TestXServer server{"640x480x24"};
    ScopedEnv display{"DISPLAY", server.Display()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "run"};
};

TEST_P(Recording, TheInhibitionLastsFromTheStartToTheEnd)
{
    const TProgramCase &c = GetParam();
    Offer({c.screenSaver, false, false});
    Program p(exe, dir / "home");
    ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();
    const std::string inhibit = "Inhibit Kestrova: Recording the screen -> 100";

    ASSERT_EQ(Run("--toggle"), 0) << p.Stderr();
    // The countdown runs: nothing records yet.
    SpinFor(1000ms);
    EXPECT_TRUE(calls.empty()) << Lines(calls);
    if (c.screenSaver) {
        ASSERT_TRUE(WaitUntil([&] { return Contains(calls, inhibit); }, 20s)) << Lines(calls) << p.Stderr();
    } else {
        SpinFor(6000ms);
    }
    // A pause keeps the screen on.
    ASSERT_EQ(Run("--toggle"), 0);
    SpinFor(1000ms);
    ASSERT_EQ(Run("--toggle"), 0);
    SpinFor(1000ms);
    EXPECT_EQ(calls, (c.screenSaver ? TCalls{inhibit} : TCalls{})) << Lines(calls);

    if (c.stopBySignal) {
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(), 0) << p.Stderr();
    } else {
        ASSERT_EQ(Run("--stop"), 0) << p.Stderr();
    }
    if (c.screenSaver) {
        EXPECT_TRUE(WaitUntil([&] { return calls.size() >= 2; }, 10s));
    }
    SpinFor(300ms);
    EXPECT_EQ(calls, (c.screenSaver ? TCalls{inhibit, "UnInhibit 100"} : TCalls{})) << Lines(calls);

    const std::vector<fs::path> files = FilesIn(dir / "out");
    ASSERT_EQ(files.size(), 1u) << p.Stderr();
    EXPECT_GT(fs::file_size(files[0]), 0u);
    if (!c.stopBySignal) {
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(), 0) << p.Stderr();
    }
    // Without a service, one line says so.
    const std::string log = p.Stderr();
    size_t lines = 0;
    for (size_t at = log.find("kestrova: the screen may blank"); at != std::string::npos;
         at = log.find("kestrova: the screen may blank", at + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(!c.screenSaver)) << log;
}

INSTANTIATE_TEST_SUITE_P(Recordings, Recording, ::testing::ValuesIn(kProgramCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

#include "InhibitTest.moc"
