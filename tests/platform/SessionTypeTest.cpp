/*
 * Checks the choice of Wayland over a table of session types and display names: the types wayland
 * and x11 decide alone, with others a non-empty display name means Wayland.
 */
#include <gtest/gtest.h>

#include "platform/SessionType.h"

namespace {

TEST(SessionType, WaylandWhereTheSessionSaysSoOrOnlyTheDisplayIsThere)
{
    // A null pointer means unset; empty text must count the same.
    struct Case {
        const char *type, *display;
        bool wayland;
    } cases[] = {
        {"wayland", "wayland-0", true},
        {"wayland", nullptr, true},
        {"x11", "wayland-0", false},  // a nested compositor on an X11 desktop
        {"x11", nullptr, false},
        {"tty", "wayland-1", true},   // a compositor started from a console
        {"tty", nullptr, false},
        {nullptr, "wayland-0", true},
        {nullptr, "", false},
        {"", nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsWaylandSession(c.type, c.display), c.wayland)
            << (c.type ? c.type : "(unset)") << " / " << (c.display ? c.display : "(unset)");
}

}  // namespace
