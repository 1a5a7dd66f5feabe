// Kestrova: start-up and shutdown.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include "app/CommandLine.h"
#include "app/RecorderGraph.h"
#include "app/RemoteControl.h"
#include "app/StallGuard.h"
#include "platform/GlobalShortcutsPortal.h"
#include "platform/SessionType.h"
#include "recording/DesktopShortcuts.h"
#include "recording/RecordingSchedule.h"
#include "recording/Schedule.h"
#include "state/SharedState.h"
#include "ui/Forms.h"
#include "ui/Language.h"
#include "ui/MainWindow.h"
#include "ui/Shutdown.h"
#include "ui/Skin.h"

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

const char *const kBindYourself =
    "bind `kestrova --toggle` and `kestrova --stop` to keys in the desktop's settings instead";

std::string KeysText(const std::vector<TPortalShortcut> &bound)
{
    std::string keys;
    for (const TPortalShortcut &s : bound)
        keys += (keys.empty() ? "" : ", ") + s.Id + " " + (s.Trigger.empty() ? "(no key yet)" : s.Trigger);
    return keys;
}

// The two hotkeys on a Wayland desktop that offers them through its
// GlobalShortcuts portal (no program may grab keys there), asked for again
// whenever one changes in the window; null, with a line in the log, where
// there is no session bus. A desktop without the portal is heard of a
// moment later, with the same line.
std::unique_ptr<TDesktopShortcuts> BindDesktopShortcuts()
{
    auto shortcuts = std::make_unique<TDesktopShortcuts>([](THotKeyAction action) {
        if (!Form1)
            return;
        if (action == THotKeyAction::StartPause)
            Form1->StartPauseRequested();
        else
            Form1->StopRequested();
    });
    shortcuts->OnBound = [](const std::vector<TPortalShortcut> &bound) {
        std::fprintf(stderr, "kestrova: hotkeys bound by the desktop (GlobalShortcuts portal): %s\n",
                     KeysText(bound).c_str());
    };
    const auto sayNoHotKeys = [](const std::string &why) {
        std::fprintf(stderr, "kestrova: no hotkeys: %s; %s\n", why.c_str(), kBindYourself);
    };
    shortcuts->OnFailed = [sayNoHotKeys](TShortcutsFailure failure, const std::string &why) {
        if (failure == TShortcutsFailure::NoPortal) {
            sayNoHotKeys(why);
            // Nothing to ask again when a key changes.
            if (Form1)
                Form1->OnHotKeysChanged = nullptr;
            return;
        }
        std::fprintf(stderr, "kestrova: the desktop bound no hotkeys (%s); %s\n", why.c_str(), kBindYourself);
    };
    shortcuts->OnRebound = [](bool bound, const std::string &why) {
        if (bound || !Form1)
            return;
        std::fprintf(stderr, "kestrova: the desktop did not bind the changed hotkeys (%s)\n", why.c_str());
        Form1->HotKeysApplyAtNextStart();
    };
    std::string error;
    if (!shortcuts->Bind(Form1->HotKeys(), &error)) {
        sayNoHotKeys(error);
        return nullptr;
    }
    // A desktop that refuses these keys may still bind changed ones.
    Form1->OnHotKeysChanged = [keys = shortcuts.get()] { keys->Rebind(Form1->HotKeys()); };
    return shortcuts;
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
    // Every text from here on, messages of the start-up included, is in the
    // chosen language.
    language::LoadSetting();
    Skin::Instance().EndUpdate();
    TRecorderGraph recorder;
    recorder.LoadMediaLibraries();
    CreateForms();
    recorder.Attach(*Form1);
    OnAbruptExit([&recorder] { recorder.StopForExit(); });
    QObject::connect(Form1, &TForm1::closed, &app, &QApplication::quit, Qt::QueuedConnection);

    // `kestrova --toggle` and `kestrova --stop` from the desktop's own key
    // bindings act as the two hotkeys do.
    RemoteControl remote;
    auto answer = [](RemoteControl::Reply reply) {
        return [reply](TCommandOutcome outcome, const std::string &file) {
            reply(CommandAnswerLine(outcome, file));
        };
    };
    remote.OnToggle = [&recorder, answer](RemoteControl::Reply reply) {
        if (TRecordingController *controller = recorder.Controller())
            controller->ToggleCommand(answer(reply));
    };
    remote.OnStop = [&recorder, answer](RemoteControl::Reply reply) {
        std::fprintf(stderr, "kestrova: stop asked from the command line\n");
        std::fflush(stderr);
        // A timed recording that has not started yet is what there is to stop.
        if (TRecordingSchedule *schedule = recorder.Schedule(); schedule && schedule->Waiting()) {
            schedule->Cancel();
            return answer(reply)(TCommandOutcome::ScheduleCancelled, {});
        }
        if (TRecordingController *controller = recorder.Controller())
            controller->StopCommand(answer(reply));
    };
    remote.OnSchedule = [&recorder, answer](const std::string &line, RemoteControl::Reply reply) {
        TRecordingSchedule *schedule = recorder.Schedule();
        const std::optional<TSchedule> asked = ParseScheduleLine(line);
        if (!schedule || !asked)
            return reply("refused");
        switch (schedule->Set(*asked)) {
        case TScheduleOutcome::Set: {
            const TScheduleTimes &times = schedule->Times();
            return answer(reply)(TCommandOutcome::Scheduled,
                                 std::to_string(times.StartAt) + " " + std::to_string(times.StopAt));
        }
        case TScheduleOutcome::StartPassed: return answer(reply)(TCommandOutcome::SchedulePassed, {});
        case TScheduleOutcome::RecordingRuns: return answer(reply)(TCommandOutcome::ScheduleRefused, {});
        }
    };
    std::string remoteError;
    if (!remote.Listen(&remoteError))
        std::fprintf(stderr, "kestrova: --toggle and --stop will not reach this copy: %s\n",
                     remoteError.c_str());
    // Kept until the end: closing the portal session unbinds the keys.
    std::unique_ptr<TDesktopShortcuts> shortcuts = wayland ? BindDesktopShortcuts() : nullptr;

    // A signal during start-up has closed the main window already.
    // Every wait of the main thread past a quarter second is written to the
    // log, with the step it happened in.
    auto stallGuard = std::make_unique<TStallGuard>();
    int status = pub::AppClosing ? 0 : app.exec();
    stallGuard.reset();

    OnAbruptExit(nullptr);
    recorder.Finish();
    DestroyForms();
    pub::Shutdown();
    return status;
}
