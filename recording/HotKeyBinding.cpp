/*
 * Grabs the two hotkeys through GlobalHotKeys and turns their key events into calls of pressed_. A
 * socket notifier wakes ProcessEvents when the connection has data, and OnPress compares each
 * press with the slots. A slot holds the combination last asked for, grabbed or not; its Atom is
 * non-zero only while there is something to free.
 */
#include "recording/HotKeyBinding.h"

#include <string>

#include <QSocketNotifier>

#include "platform/GlobalHotKeys.h"
#include "platform/SessionType.h"
#include "state/SharedState.h"

THotKeyBinding::THotKeyBinding(std::function<void(THotKeyAction)> pressed)
    : pressed_(std::move(pressed)), keys_(std::make_unique<GlobalHotKeys>())
{
    // Without a connection there is no notifier and no press arrives, but Bind still records
    // combinations.
    if (keys_->ConnectionFd() < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(keys_->ConnectionFd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        keys_->ProcessEvents([this](uint16_t modifiers, uint16_t key) { OnPress(modifiers, key); });
    });
}

THotKeyBinding::~THotKeyBinding()
{
    Release();
}

THotKeyBound THotKeyBinding::Bind(THotKeyAction action, uint16_t value, bool first)
{
    TSlot &slot = SlotOf(action);
    const TSlot &other = SlotOf(action == THotKeyAction::Stop ? THotKeyAction::StartPause : THotKeyAction::Stop);
    const pub::THotKeyParts parts = pub::HotKeyToModifiersAndKey(value);
    // Stored before any return, so Modifiers and Key report the requested combination even after
    // Conflict or NotGrabbed.
    slot.Value = value;
    slot.Modifiers = parts.modifiers;
    slot.Key = parts.key;
    if (slot.Key == 0 && !first)
        return THotKeyBound::WaitingForKey;
    // The old grab goes before the new one is tried; if that is refused, the action has no working
    // key.
    Ungrab(slot);
    // The server grants this program one combination twice (and both would
    // share one atom), so freeing one grab would free the other's: the
    // second is refused instead.
    if (slot.Key != 0 && other.Value == value)
        return THotKeyBound::Conflict;
    // A Wayland desktop lets no program grab keys; its own key bindings run
    // `kestrova --toggle` and `kestrova --stop` instead.
    if (IsWaylandSession())
        return THotKeyBound::NotGrabbed;
    slot.Atom = keys_->AddAtom("kestrova_" + std::to_string(value));
    if (slot.Atom == 0)
        return THotKeyBound::NotGrabbed;
    return keys_->Register(slot.Atom, slot.Modifiers, slot.Key) ? THotKeyBound::Grabbed : THotKeyBound::Conflict;
}

void THotKeyBinding::Ungrab(TSlot &slot)
{
    // Makes a repeated release harmless, as in the destructor after Release.
    if (slot.Atom == 0)
        return;
    keys_->Unregister(slot.Atom);
    keys_->DeleteAtom(slot.Atom);
    slot.Atom = 0;
}

void THotKeyBinding::Release()
{
    for (TSlot &slot : slots_)
        Ungrab(slot);
}

uint16_t THotKeyBinding::Modifiers(THotKeyAction action) const
{
    return SlotOf(action).Modifiers;
}

uint16_t THotKeyBinding::Key(THotKeyAction action) const
{
    return SlotOf(action).Key;
}

void THotKeyBinding::OnPress(uint16_t modifiers, uint16_t key)
{
    for (THotKeyAction action : {THotKeyAction::StartPause, THotKeyAction::Stop}) {
        const TSlot &slot = SlotOf(action);
        // Modifiers must match exactly, so an extra one held down makes the press count for
        // neither action.
        if (key == slot.Key && modifiers == slot.Modifiers) {
            pressed_(action);
            return;
        }
    }
}
