#include "ui/Shutdown.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "state/SharedState.h"
#include "ui/Forms.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/WatermarkDialog.h"

namespace {

int g_signalPipe[2] = {-1, -1};
// Finishes a recording that still runs; set while the windows exist.
std::function<void()> g_finishRecording;

void OnSignal(int)
{
    const char byte = 1;
    ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

// The display went away without a session end (the X server died): Qt ends
// the process on its own then, so the settings are saved on the way out.
void SaveOnAbruptExit()
{
    // A recording still running is finished, so that its file is complete.
    if (Form1 && g_finishRecording)
        g_finishRecording();
    if (pub::AppClosing || !pub::SettingsIni)
        return;
    // Nothing can be shown any more: a write that fails is let go.
    if (Form1)
        Form1->SaveSettings(nullptr);
    if (Form6)
        Form6->SaveWatermarkSettings(nullptr);
}

}  // namespace

void CloseMainWindow()
{
    // Nothing may wait for the user any more: a box would hold the exit up.
    SuppressMessageBoxes();
    // A modal window would keep its own loop running; end it first.
    for (int guard = 0; guard < 8; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->close();
    }
    if (Form1)
        Form1->close();
}

void OnAbruptExit(std::function<void()> finishRecording)
{
    g_finishRecording = std::move(finishRecording);
}

void InstallShutdownHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buf[16];
        ssize_t ignored = ::read(g_signalPipe[0], buf, sizeof buf);
        (void)ignored;
        CloseMainWindow();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A connection whose peer went away (the X server, the sound server)
    // reports it as an error of the write, not by ending the program.
    std::signal(SIGPIPE, SIG_IGN);

    // The session manager ends the session: close as the close button would.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [](QSessionManager &) {
        CloseMainWindow();
    });
    std::atexit(SaveOnAbruptExit);
}
