/*
 * Asks the desktop portal for the two hotkeys and passes their activations to pressed_. Ask builds
 * one session with its callbacks; Bind puts it in bound_ directly, while Rebind parks it in
 * asking_ until OnBound promotes it or OnFailed drops it. Presses and the deletion of replaced
 * sessions go through zero timers, so a Qt event loop must be running.
 */
#include "recording/DesktopShortcuts.h"

#include <QTimer>

#include "recording/UserText.h"

namespace {

const char *const kStartPauseId = "start-pause";
const char *const kStopId = "stop";

// The desktop lists the shortcuts under these names, in the language of the
// windows.
std::string Name(const char *text)
{
    return UserText("GlobalShortcuts", text);
}

std::vector<TPortalShortcut> Wanted(const THotKeyBinding &keys)
{
    return {{kStartPauseId, Name(QT_TRANSLATE_NOOP("GlobalShortcuts", "开始/暂停录制")),
             PortalShortcutTrigger(keys.Modifiers(THotKeyAction::StartPause), keys.Key(THotKeyAction::StartPause))},
            {kStopId, Name(QT_TRANSLATE_NOOP("GlobalShortcuts", "结束录制")),
             PortalShortcutTrigger(keys.Modifiers(THotKeyAction::Stop), keys.Key(THotKeyAction::Stop))}};
}

}  // namespace

TDesktopShortcuts::TDesktopShortcuts(std::function<void(THotKeyAction)> pressed) : pressed_(std::move(pressed))
{}

TDesktopShortcuts::~TDesktopShortcuts() = default;

std::unique_ptr<GlobalShortcutsPortal> TDesktopShortcuts::Ask(const THotKeyBinding &keys, bool rebinding,
                                                              std::string *error)
{
    auto portal = std::make_unique<GlobalShortcutsPortal>();
    GlobalShortcutsPortal *self = portal.get();
    // A press is acted on after the signal's delivery: a start may wait for
    // its countdown.
    portal->OnActivated = [this](const std::string &id) {
        // Without this check an unknown id would count as StartPause in the choice below.
        if (id != kStopId && id != kStartPauseId)
            return;
        const THotKeyAction action = id == kStopId ? THotKeyAction::Stop : THotKeyAction::StartPause;
        // The lambda copies pressed_ and action instead of holding this, so it still works if this
        // object is destroyed before the timer fires.
        QTimer::singleShot(0, [pressed = pressed_, action] { pressed(action); });
    };
    portal->OnBound = [this, self, rebinding](const std::vector<TPortalShortcut> &bound) {
        if (rebinding) {
            if (asking_.get() != self)
                return;  // asked again since
            // The old session goes once the handler has returned: closing it
            // unbinds the old keys.
            QTimer::singleShot(0, [old = bound_.release()] { delete old; });
            bound_ = std::move(asking_);
        }
        if (OnBound)
            OnBound(bound);
        if (rebinding && OnRebound)
            OnRebound(true, std::string());
    };
    portal->OnFailed = [this, self, rebinding](TShortcutsFailure failure, const std::string &why) {
        if (rebinding) {
            if (asking_.get() != self)
                return;
            // The running handler belongs to this very session: asking_ is emptied now, the object
            // deleted later.
            QTimer::singleShot(0, [failed = asking_.release()] { delete failed; });
            if (OnRebound)
                OnRebound(false, why);
        } else if (OnFailed) {
            OnFailed(failure, why);
        }
    };
    if (!portal->Bind(Wanted(keys), error))
        return nullptr;
    return portal;
}

bool TDesktopShortcuts::Bind(const THotKeyBinding &keys, std::string *error)
{
    bound_ = Ask(keys, false, error);
    return bound_ != nullptr;
}

void TDesktopShortcuts::Rebind(const THotKeyBinding &keys)
{
    std::string error;
    // Drops a request still unanswered, so at most one is pending.
    asking_.reset();
    asking_ = Ask(keys, true, &error);
    // Covers a request that failed at once; bound_ is untouched, so the old keys stay.
    if (!asking_ && OnRebound)
        OnRebound(false, error);
}
