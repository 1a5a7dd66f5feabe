// The sound meter beside the elapsed time, in the window as the program
// builds it, recording the screen with a sound server of the test's own: a
// tone played into the recorded source shows at its level, silence stays
// near zero, a pause brings the meter to zero, and without sound (or once
// stopped) the meter is hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/SoundTestSupport.h"
#include "app/RecorderGraph.h"
#include "state/SharedState.h"
#include "support/SharedState.h"
#include "support/TempDir.h"
#include "ui/Controls.h"
#include "ui/MessageBox.h"
#include "ui/MainWindow.h"

namespace {

struct MeterCase {
    const char *name;
    bool sound;  // a sound input is chosen (else "no sound")
    bool tone;   // the tone plays into it
    // The highest level the meter shows while recording.
    double low, high;
};

const MeterCase kCases[] = {
    // The player's tone peaks at a fifth of full scale.
    {"a tone", true, true, 0.15, 0.25},
    {"silence", true, false, 0, 0.01},
    {"no sound recorded", false, true, 0, 0},
};

void PrintTo(const MeterCase &c, std::ostream *os)
{
    *os << c.name;
}

class SoundMeter : public ::testing::TestWithParam<MeterCase> {
protected:
    void SetUp() override
    {
        ResetSharedState();
        pub::SettingsIni = std::make_unique<IniFile>(dir / "kestrova.ini");
        SetMessageHandler([this](QWidget *, const QString &text) { messages += text.toStdString() + "\n"; });
    }
    void TearDown() override { SetMessageHandler({}); }

    // Processes events for ms, keeping the highest level shown and whether
    // the meter was hidden at any time.
    void Watch(TForm1 &form, int ms)
    {
        highest = 0;
        hidden = false;
        for (int waited = 0; waited < ms; waited += 50) {
            QTest::qWait(50);
            highest = std::max(highest, form.sSoundLevel->Level());
            hidden = hidden || form.sSoundLevel->isHidden();
        }
    }

    TempDir dir;
    std::string messages;
    double highest = 0;
    bool hidden = false;
};

TEST_P(SoundMeter, FollowsTheRecordedSound)
{
    const MeterCase &c = GetParam();
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    std::unique_ptr<TonePlayer> tone;
    if (c.tone) {
        tone = std::make_unique<TonePlayer>();
        ASSERT_TRUE(tone->Playing());
    }
    const int monitor = MonitorListIndex();
    ASSERT_GE(monitor, 1);
    pub::WatermarkMode = TWatermarkMode::Off;

    TForm1 form;
    // After the window has read its settings.
    pub::AudioDeviceIndex = c.sound ? monitor : 0;
    TRecorderGraph graph;
    graph.LoadMediaLibraries();
    graph.Attach(form);
    form.Controller->WatermarkPath = KESTROVA_SOURCE_DIR "/resources/SoundTrack.png";
    form.sEdit1->setText(QString::fromStdString(dir.path()));
    EXPECT_TRUE(form.sSoundLevel->isHidden()) << "no recording yet";

    form.sBitBtn1Click();
    ASSERT_TRUE(form.sBitBtn2->isEnabled()) << messages;
    // The first second: the engine starts and the first pictures arrive.
    QTest::qWait(1000);
    Watch(form, 1500);
    EXPECT_EQ(hidden, !c.sound);
    EXPECT_GE(highest, c.low);
    EXPECT_LE(highest, c.high);

    form.sBitBtn1Click();  // pause
    QTest::qWait(300);
    Watch(form, 700);
    EXPECT_EQ(highest, 0) << "paused";
    EXPECT_EQ(hidden, !c.sound);

    form.sBitBtn2Click();
    EXPECT_TRUE(form.sSoundLevel->isHidden()) << "stopped";
    EXPECT_EQ(messages, "");
}

INSTANTIATE_TEST_SUITE_P(, SoundMeter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MeterCase> &info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

}  // namespace
