// The hotkeys a Wayland desktop binds, changed while the program runs,
// against the real desktop portal with the tests' GlobalShortcuts backend
// behind it (scripts/wayland/session.sh --shortcuts bind|refuse).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/VirtualKeys.h"
#include "recording/DesktopShortcuts.h"
#include "recording/HotKeyBinding.h"
#include "support/EventLoop.h"
#include "support/Process.h"
#include "support/TestBackends.h"

namespace {

using namespace std::chrono_literals;

std::string Backend(const std::vector<std::string> &call)
{
    return CallTestBackend("Shortcuts", call);
}

constexpr uint16_t kCtrlShiftF9 = hotkey::kCtrl | hotkey::kShift | 0x78;
constexpr uint16_t kCtrlF8 = hotkey::kCtrl | 0x77;
constexpr uint16_t kAltF2 = hotkey::kAlt | 0x71;

struct Keys {
    Keys()
    {
        binding.Bind(THotKeyAction::StartPause, kCtrlShiftF9, true);
        binding.Bind(THotKeyAction::Stop, kAltF2, true);
    }
    THotKeyBinding binding{[](THotKeyAction) {}};
};

TEST(DesktopShortcutsRebind, AChangedKeyIsBoundAtOnceAndPressesFollowIt)
{
    Keys keys;
    std::vector<THotKeyAction> pressed;
    TDesktopShortcuts shortcuts([&](THotKeyAction a) { pressed.push_back(a); });
    int bound = 0;
    std::vector<bool> rebound;
    shortcuts.OnBound = [&](const std::vector<TPortalShortcut> &) { ++bound; };
    shortcuts.OnRebound = [&](bool ok, const std::string &) { rebound.push_back(ok); };
    std::string error;
    ASSERT_TRUE(shortcuts.Bind(keys.binding, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return bound == 1; }, 10s));
    EXPECT_EQ(Backend({"Asked"}), "s \"start-pause=CTRL+SHIFT+F9;stop=ALT+F2\"\n");

    // The start/pause key changes in the window: the desktop is asked at
    // once, and its presses reach the program under the same name.
    keys.binding.Bind(THotKeyAction::StartPause, kCtrlF8);
    shortcuts.Rebind(keys.binding);
    ASSERT_TRUE(WaitUntil([&] { return !rebound.empty(); }, 10s));
    EXPECT_EQ(rebound, std::vector<bool>{true});
    EXPECT_EQ(bound, 2);
    EXPECT_EQ(Backend({"Asked"}), "s \"start-pause=CTRL+F8;stop=ALT+F2\"\n");
    for (const char *id : {"start-pause", "stop"})
        EXPECT_EQ(Backend({"Press", "s", id}), "b true\n");
    EXPECT_TRUE(WaitUntil([&] { return pressed.size() >= 2; }, 5s));
    SpinFor(300ms);
    EXPECT_EQ(pressed, (std::vector<THotKeyAction>{THotKeyAction::StartPause, THotKeyAction::Stop}));
}

// A desktop that refuses: the change is reported as not bound, so the window
// can say that it applies at the next start.
TEST(DesktopShortcutsRebindRefused, AChangedKeyTheDesktopRefusesIsReported)
{
    Keys keys;
    TDesktopShortcuts shortcuts([](THotKeyAction) {});
    std::string failed, whyNot;
    std::vector<bool> rebound;
    shortcuts.OnFailed = [&](TShortcutsFailure, const std::string &why) { failed = why; };
    shortcuts.OnRebound = [&](bool ok, const std::string &why) {
        rebound.push_back(ok);
        whyNot = why;
    };
    std::string error;
    ASSERT_TRUE(shortcuts.Bind(keys.binding, &error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return !failed.empty(); }, 10s));
    keys.binding.Bind(THotKeyAction::Stop, kCtrlF8);
    shortcuts.Rebind(keys.binding);
    ASSERT_TRUE(WaitUntil([&] { return !rebound.empty(); }, 10s));
    EXPECT_EQ(rebound, std::vector<bool>{false});
    EXPECT_NE(whyNot.find("refused by the desktop"), std::string::npos) << whyNot;
    EXPECT_EQ(Backend({"Asked"}), "s \"start-pause=CTRL+SHIFT+F9;stop=CTRL+F8\"\n");
}

}  // namespace
