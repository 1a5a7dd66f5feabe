// Kestrova: start-up and shutdown.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <QApplication>

#include "app/CommandLine.h"
#include "app/Composition.h"
#include "platform/ScreenCastPortal.h"
#include "state/Pub.h"
#include "ui/Forms.h"
#include "ui/RemoteControl.h"
#include "ui/Shutdown.h"
#include "ui/Skin.h"
#include "ui/Unit1.h"

namespace {

std::string ExecutablePath(const char *argv0)
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        return buf;
    }
    char *real = ::realpath(argv0, nullptr);
    std::string path = real ? real : argv0;
    std::free(real);
    return path;
}

}  // namespace

int main(int argc, char **argv)
{
    const int optionStatus = HandleCommandLine(argc, argv);
    if (optionStatus >= 0)
        return optionStatus;

    // On a Wayland desktop the screen comes through the desktop's portal and
    // the windows are the desktop's own (XWayland only where Qt's Wayland
    // support is missing); on X11 everything goes through the X server.
    const bool wayland = IsWaylandSession();
    const char *display = std::getenv("DISPLAY");
    if (!wayland && (!display || !*display)) {
        std::fprintf(stderr, "kestrova: no Wayland session and no X display: DISPLAY is not set. "
                             "Start Kestrova from a desktop session.\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb" : "xcb", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    // The installed menu entry, for the desktop to match windows to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrova.Kestrova"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Signals are taken from here on; they close the main window once the
    // event loop runs, so a request during start-up is not lost.
    InstallShutdownHandlers();
    pub::Startup(ExecutablePath(argv[0]));
    Skin::Instance().EndUpdate();
    TRecorderGraph recorder;
    recorder.LoadMediaLibraries();
    CreateForms();
    recorder.Attach(*Form1);
    QObject::connect(Form1, &TForm1::closed, &app, &QApplication::quit, Qt::QueuedConnection);

    // `kestrova --toggle` and `kestrova --stop` from the desktop's own key
    // bindings act as the two hotkeys do.
    RemoteControl remote;
    remote.OnToggle = [] {
        if (Form1)
            Form1->StartPauseRequested();
    };
    remote.OnStop = [] {
        if (Form1)
            Form1->StopRequested();
    };
    std::string remoteError;
    if (!remote.Listen(&remoteError))
        std::fprintf(stderr, "kestrova: --toggle and --stop will not reach this copy: %s\n",
                     remoteError.c_str());

    // A signal during start-up has closed the main window already.
    int status = pub::AppClosing ? 0 : app.exec();

    recorder.Finish();
    DestroyForms();
    pub::Shutdown();
    return status;
}
