// The two global hotkeys of the main window: start/pause and stop. Each is
// grabbed from the X server under the combination its hotkey box holds;
// a press of either calls Pressed on the main thread.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class GlobalHotKeys;
class QSocketNotifier;

enum class THotKeyAction { StartPause, Stop };

// What binding a combination came to.
enum class THotKeyBound {
    Grabbed,        // the server sends its presses
    NotGrabbed,     // taken without a grab: the desktop binds keys itself (Wayland), or no atom was left
    WaitingForKey,  // only modifiers so far; the old grab stays but no longer matches
    Conflict,       // the other hotkey or another program holds the combination
};

class THotKeyBinding {
public:
    explicit THotKeyBinding(std::function<void(THotKeyAction)> pressed);
    ~THotKeyBinding();
    THotKeyBinding(const THotKeyBinding &) = delete;
    THotKeyBinding &operator=(const THotKeyBinding &) = delete;

    // Binds the action to a combination as a hotkey box holds it (modifier
    // bits and a virtual key), releasing its previous grab first. When
    // first is true, a combination of modifiers alone is bound as it is (the
    // saved setting at start-up); otherwise the previous grab is kept until
    // a key completes the combination.
    THotKeyBound Bind(THotKeyAction action, uint16_t value, bool first = false);
    // Lets go of both grabs.
    void Release();

    // The action's combination as the X server names its parts
    // (hotkey::kMod* bits and a virtual key).
    uint16_t Modifiers(THotKeyAction action) const;
    uint16_t Key(THotKeyAction action) const;

private:
    struct TSlot {
        uint16_t Value = 0;
        uint16_t Modifiers = 0;
        uint16_t Key = 0;
        uint32_t Atom = 0;
    };
    TSlot &SlotOf(THotKeyAction action) { return slots_[action == THotKeyAction::Stop]; }
    const TSlot &SlotOf(THotKeyAction action) const { return slots_[action == THotKeyAction::Stop]; }
    void Ungrab(TSlot &slot);
    void OnPress(uint16_t modifiers, uint16_t key);

    std::function<void(THotKeyAction)> pressed_;
    std::unique_ptr<GlobalHotKeys> keys_;
    std::unique_ptr<QSocketNotifier> notifier_;
    TSlot slots_[2];
};
