/*
 * Checks the small helpers in pub with tables of values, then the lookup of the videos folder and
 * the life of the shared globals. The folder test builds up its sources one at a time in the
 * process environment, so its steps depend on their order. The startup test ends with Shutdown,
 * which leaves the globals it checks empty again.
 */
#include <gtest/gtest.h>

#include "state/SharedState.h"
#include "platform/VirtualKeys.h"
#include "support/TempDir.h"

#include <fstream>

namespace {

TEST(Pub, PadTwoDigits)
{
    // Two is a minimum width: 123 is not cut, and -1 already fills two characters with its sign.
    std::pair<int, const char *> cases[] = {{0, "00"}, {5, "05"}, {12, "12"}, {123, "123"}, {-1, "-1"}};
    for (auto [value, text] : cases)
        EXPECT_EQ(pub::PadTwoDigits(value), text) << value;
}

TEST(Pub, HotKeyToModifiersAndKey)
{
    // The low byte is the key and the top three bits are the modifiers. For example 32880 is
    // 0x8070: 0x8000 gives Alt and 0x70 gives key 112.
    struct Case {
        uint16_t hotkey;
        uint16_t modifiers;
        uint16_t key;
    } cases[] = {
        {32880, hotkey::kModAlt, 112},  // Alt+F1 as saved
        {32881, hotkey::kModAlt, 113},  // Alt+F2 as saved
        {hotkey::kCtrl | 'A', hotkey::kModCtrl, 'A'},
        {hotkey::kShift | 0x70, hotkey::kModShift, 0x70},
        {hotkey::kAlt | hotkey::kCtrl | hotkey::kShift | 'Z', hotkey::kModAlt | hotkey::kModCtrl | hotkey::kModShift,
         'Z'},
        {0x0070, 0, 0x70},        // no modifier
        {0x1F70, 0, 0x70},        // bits 8 to 12 mean nothing
    };
    for (const Case &c : cases) {
        pub::THotKeyParts p = pub::HotKeyToModifiersAndKey(c.hotkey);
        EXPECT_EQ(p.modifiers, c.modifiers) << c.hotkey;
        EXPECT_EQ(p.key, c.key) << c.hotkey;
    }
}

TEST(Pub, VideosFolderFollowsTheUserDirectories)
{
    TempDir home;
    // Copied into a string, because setenv may invalidate the pointer from getenv, which is also
    // null when HOME is unset.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_VIDEOS_DIR");
    ::setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);

    // With neither the variable nor the file, the folder falls back to Videos under HOME.
    EXPECT_EQ(pub::GetSpecialFolderPath(), home / "Videos");

    std::filesystem::create_directories(home / "cfg");
    std::ofstream(home / "cfg/user-dirs.dirs") << "# comment\nXDG_VIDEOS_DIR=\"$HOME/影片\"\n";
    EXPECT_EQ(pub::GetSpecialFolderPath(), home / "影片");

    ::setenv("XDG_VIDEOS_DIR", "/srv/videos", 1);
    // The file from the previous step is still there, so this shows that the variable wins over
    // it.
    EXPECT_EQ(pub::GetSpecialFolderPath(), "/srv/videos");

    ::unsetenv("XDG_VIDEOS_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", oldHome.c_str(), 1);
}

TEST(Pub, StartupPlacesTheSettingsBesideTheExecutable)
{
    TempDir dir;
    pub::Startup(dir / "recorder");
    // AppDir ends with a slash, so a file name can be appended directly.
    EXPECT_EQ(pub::AppDir, dir.path() + "/");
    ASSERT_TRUE(pub::SettingsIni);
    EXPECT_EQ(pub::SettingsIni->FileName(), dir / "recorder.ini");
    ASSERT_TRUE(pub::VideoDeviceList);
    ASSERT_TRUE(pub::AudioDeviceList);
    pub::Shutdown();
    EXPECT_FALSE(pub::SettingsIni);
    EXPECT_TRUE(pub::AppDir.empty());
    EXPECT_FALSE(pub::AudioDeviceList);
}

}  // namespace
