// The GlobalShortcuts portal client against the real desktop portal, with
// the tests' own backend behind it where a session has one
// (scripts/wayland/session.sh --shortcuts bind|refuse).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/GlobalShortcutsPortal.h"
#include "platform/VirtualKeys.h"
#include "support/EventLoop.h"
#include "support/Process.h"
#include "support/TestBackends.h"

namespace {

using namespace std::chrono_literals;

// Checks how hotkeys become trigger text, then follows a bind request through its possible
// outcomes. Each portal test sets its callbacks before calling Bind, then runs the event loop
// until one of them has filled a local variable, because the answer arrives after Bind has
// returned. Where the binding succeeds, calls to the test backend read back what was asked for and
// simulate presses, which return through OnActivated. The tests expect different desktops, so each
// needs a session set up for its outcome.
std::string Backend(const std::vector<std::string> &call)
{
    return CallTestBackend("Shortcuts", call);
}

// Each entry is id, description and wanted trigger. The ids and triggers, in this order, are what
// the backend's "Asked" reply and the bound list are compared with.
const std::vector<TPortalShortcut> kAsked{{"start-pause", "开始/暂停录制", "CTRL+SHIFT+F9"},
                                          {"stop", "结束录制", "ALT+F2"}};

struct TTriggerCase {
    uint16_t modifiers, key;
    const char *text;
};

TEST(PortalShortcutTrigger, HotKeysReadAsThePortalsShortcutText)
{
    constexpr uint16_t kAlt = hotkey::kModAlt, kCtrl = hotkey::kModCtrl, kShift = hotkey::kModShift;
    // Function keys count up from 0x70 as F1, so 0x78 gives F9. Modifiers come out as CTRL, ALT,
    // SHIFT, and letters in lower case. Without a nameable key (0 or 0xFF) the whole text is
    // empty, not a bare "ALT+".
    const TTriggerCase cases[] = {
        {kAlt, 0x70, "ALT+F1"},
        {kCtrl | kShift, 0x78, "CTRL+SHIFT+F9"},
        {kCtrl | kAlt | kShift, 'A', "CTRL+ALT+SHIFT+a"},
        {kCtrl, '5', "CTRL+5"},
        {0, 0x71, "F2"},
        {kCtrl, 0xBA, "CTRL+semicolon"},
        {kShift, 0x60, "SHIFT+KP_0"},
        {kAlt, 0, ""},
        {kAlt, 0xFF, ""},
    };
    for (const TTriggerCase &c : cases)
        EXPECT_EQ(PortalShortcutTrigger(c.modifiers, c.key), c.text) << "modifiers " << c.modifiers << " key " << c.key;
}

// A desktop without the portal (no backend offers it).
TEST(NoPortalShortcuts, BindSaysTheDesktopHasNone)
{
    EXPECT_EQ(GlobalShortcutsPortal::Version(), 0u);
    GlobalShortcutsPortal portal;
    std::vector<TShortcutsFailure> failures;
    std::string failed;
    portal.OnFailed = [&](TShortcutsFailure failure, const std::string &why) {
        failures.push_back(failure);
        failed = why;
    };
    std::string error;
    ASSERT_TRUE(portal.Bind(kAsked, &error)) << error;
    // A true result from Bind only means the request is under way; even a missing portal is
    // reported later, from the event loop.
    EXPECT_TRUE(failures.empty()) << "answered before Bind returned";
    ASSERT_TRUE(WaitUntil([&] { return !failures.empty(); }, 10s));
    EXPECT_EQ(failures, std::vector<TShortcutsFailure>{TShortcutsFailure::NoPortal});
    EXPECT_NE(failed.find("no GlobalShortcuts portal"), std::string::npos) << failed;
}

TEST(PortalShortcuts, BindAsksForTheKeysAndPressesComeBackByName)
{
    ASSERT_GT(GlobalShortcutsPortal::Version(), 0u);
    GlobalShortcutsPortal portal;
    std::vector<TPortalShortcut> bound;
    std::vector<std::string> pressed;
    std::string failed;
    portal.OnBound = [&](const std::vector<TPortalShortcut> &b) { bound = b; };
    portal.OnFailed = [&](TShortcutsFailure, const std::string &why) { failed = why; };
    portal.OnActivated = [&](const std::string &id) { pressed.push_back(id); };
    std::string error;
    ASSERT_TRUE(portal.Bind(kAsked, &error)) << error;
    // Waiting for either outcome lets a refusal end the wait early, and the next check then shows
    // its reason.
    ASSERT_TRUE(WaitUntil([&] { return !bound.empty() || !failed.empty(); }, 10s));
    ASSERT_EQ(failed, "");

    EXPECT_EQ(Backend({"Asked"}), "s \"start-pause=CTRL+SHIFT+F9;stop=ALT+F2\"\n");
    // Must stop the test on a mismatch, since the lines below index both entries.
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0].Id, "start-pause");
    EXPECT_EQ(bound[0].Trigger, "CTRL+SHIFT+F9");
    EXPECT_EQ(bound[1].Id, "stop");
    EXPECT_EQ(bound[1].Trigger, "ALT+F2");

    // A press and release reports one activation.
    for (const char *id : {"stop", "start-pause", "start-pause"})
        EXPECT_EQ(Backend({"Press", "s", id}), "b true\n");
    EXPECT_TRUE(WaitUntil([&] { return pressed.size() >= 3; }, 5s));
    // The wait above ends at the third activation; this extra time lets a surplus one, such as
    // from a key release, arrive and fail the exact comparison.
    SpinFor(300ms);
    EXPECT_EQ(pressed, (std::vector<std::string>{"stop", "start-pause", "start-pause"}));
}

TEST(PortalShortcutsRefused, RefusalComesThroughOnFailed)
{
    GlobalShortcutsPortal portal;
    bool bound = false;
    std::string failed;
    portal.OnBound = [&](const std::vector<TPortalShortcut> &) { bound = true; };
    portal.OnFailed = [&](TShortcutsFailure, const std::string &why) { failed = why; };
    std::string error;
    ASSERT_TRUE(portal.Bind(kAsked, &error)) << error;
    // Also ends on an unexpected success, so that case fails at the next check instead of timing
    // out.
    ASSERT_TRUE(WaitUntil([&] { return bound || !failed.empty(); }, 10s));
    EXPECT_FALSE(bound);
    EXPECT_NE(failed.find("GlobalShortcuts.BindShortcuts(): refused by the desktop"), std::string::npos) << failed;
}

}  // namespace
