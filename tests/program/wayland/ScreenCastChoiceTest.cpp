// The screen a desktop shares, kept between recordings and chosen again,
// against the real desktop portal with the tests' ScreenCast backend behind it
// (scripts/wayland/session.sh --screencast-test): the backend counts the times
// a user would have seen its chooser, and casts a picture of the test's own.
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "recording/Picture.h"
#include "recording/ScreenCast.h"
#include "state/IniFile.h"
#include "state/Settings.h"
#include "state/SettingsKeys.h"
#include "support/Process.h"
#include "support/Rgb.h"
#include "support/SharedState.h"
#include "support/TestBackends.h"
#include "support/TempDir.h"

namespace {

std::string Backend(const char *method)
{
    return CallTestBackend("ScreenCast", {method});
}

unsigned Choosers()
{
    return unsigned(std::stoul(Backend("Choosers").substr(2)));
}

Rgb StillAt(const TScreenStill &still, int x, int y)
{
    const uint8_t *p = still.Pixels.data() + size_t(y) * size_t(still.Stride) + size_t(x) * 4;
    return {p[2], p[1], p[0]};
}

class ScreenCastChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSharedState();
        pub::SettingsIni = std::make_unique<IniFile>(dir / "kestrova.ini");
    }
    void TearDown() override { ResetSharedState(); }

    std::string Token() const { return pub::SettingsIni->ReadString(cfg::kSection, cfg::kScreenCastToken.Name, ""); }
    // Opens a session as a recording does, and closes it again.
    void Record(TScreenStill *still = nullptr)
    {
        TScreenCast cast;
        TScreenStill picture;
        std::string message;
        ASSERT_TRUE(cast.Open(true, &picture, &message)) << message;
        if (still)
            *still = picture;
        cast.Close();
    }

    TempDir dir;
};

TEST_F(ScreenCastChoice, AKeptChoiceSkipsTheChooserUntilTheUserAsksToChooseAgain)
{
    // The first recording: the chooser, and the desktop's picture.
    TScreenStill still;
    Record(&still);
    EXPECT_EQ(Choosers(), 1u);
    ASSERT_EQ(still.Width, 1280);
    ASSERT_EQ(still.Height, 720);
    EXPECT_TRUE(Near(StillAt(still, 20, 20), Rgb{200, 40, 40}, 2)) << StillAt(still, 20, 20);
    EXPECT_TRUE(Near(StillAt(still, 20, 700), Rgb{40, 40, 200}, 2)) << StillAt(still, 20, 700);
    const std::string first = Token();
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(std::regex_search(Backend("Asked"), std::regex("persist_mode=2;restored=0"))) << Backend("Asked");

    // The next ones restore the kept choice, and keep the token given for it.
    for (int i = 0; i < 2; ++i) {
        Record();
        EXPECT_EQ(Choosers(), 1u) << "recording " << i + 2;
        EXPECT_TRUE(std::regex_search(Backend("Asked"), std::regex("restored=1"))) << Backend("Asked");
        EXPECT_FALSE(Token().empty());
    }

    // "Choose the shared screen again": the next recording shows the chooser.
    std::string error;
    ASSERT_TRUE(settings::ForgetScreenCastToken(&error)) << error;
    Record();
    EXPECT_EQ(Choosers(), 2u);
    EXPECT_TRUE(std::regex_search(Backend("Asked"), std::regex("restored=0"))) << Backend("Asked");
    EXPECT_FALSE(Token().empty());
}

}  // namespace
