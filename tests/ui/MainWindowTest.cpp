// The main window and the watermark window against the settings file.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTime>
#include <QTimeEdit>

#include "state/Choices.h"
#include "state/SharedState.h"
#include "platform/GlobalHotKeys.h"
#include "platform/VirtualKeys.h"
#include "recording/RecordingSchedule.h"
#include "support/IdleEngine.h"
#include "support/ScopedEnv.h"
#include "support/SharedState.h"
#include "support/TempDir.h"
#include "support/TextFile.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/HotKeyEdit.h"
#include "ui/Language.h"
#include "ui/MessageBox.h"
#include "ui/Skin.h"
#include "ui/MainWindow.h"
#include "ui/AboutDialog.h"
#include "ui/ScheduleDialog.h"
#include "ui/TrayIcon.h"
#include "ui/WatermarkDialog.h"

namespace {

// Fixture for the window tests. The windows read their settings while they are constructed, so a
// test first calls WriteSettings and Devices and only then builds a form. Files live in a
// temporary folder of the test, and message boxes end up in a list instead of on the screen.
class WindowTest : public ::testing::Test {
protected:
    // State, skin and language are shared by the whole process, so they are put back to a known
    // start here; otherwise one test's choices would show up in the next. Chinese is applied
    // because most expected texts below are Chinese.
    void SetUp() override
    {
        ResetSharedState();
        // The file need not exist yet: tests write it after this line, and the forms still find
        // its values.
        pub::SettingsIni = std::make_unique<IniFile>(dir / "kestrova.ini");
        ::setenv("XDG_VIDEOS_DIR", "/videos/of/user", 1);
        // The handler holds a pointer to this fixture, so TearDown has to take it off before the
        // message list is destroyed.
        SetMessageHandler([this](QWidget *, const QString &text) { messages << text; });
        Skin::Instance().SetHueOffset(0);
        language::Apply(QString::fromLatin1(language::kChinese));
    }
    void TearDown() override
    {
        // A test that stopped early in English would otherwise pass that language on.
        language::Apply(QString::fromLatin1(language::kChinese));
        SetMessageHandler({});
        ::unsetenv("XDG_VIDEOS_DIR");
    }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before a form reads it.
    void WriteSettings(const std::string &text) { std::ofstream(dir / "kestrova.ini") << text; }
    // Fills the device lists as a form expects to find them. With sounds above zero the no-sound
    // entry takes index 0 and the inputs start at 1, so Devices(2, 2) gives two cameras and three
    // sound entries. With zero the sound list stays empty, without even the no-sound entry.
    void Devices(int cameras, int sounds)
    {
        for (int i = 0; i < cameras; ++i)
            pub::VideoDeviceList->push_back({pub::TDeviceKind::Camera, "Camera " + std::to_string(i), ""});
        if (sounds > 0)
            pub::AudioDeviceList->push_back({pub::TDeviceKind::NoSound, "", ""});
        for (int i = 0; i < sounds; ++i)
            pub::AudioDeviceList->push_back({pub::TDeviceKind::SoundInput, "Input " + std::to_string(i), ""});
    }

    // Joining with a slash gives the full path of a file in this folder, as text.
    TempDir dir;
    QStringList messages;
};

// One row of the settings table: the file's text and the device counts go in, the remaining fields
// are what the state and the controls must show afterwards.
struct SettingsCase {
    const char *name;
    const char *file;
    int cameras, sounds;
    // expected
    int captureMode;
    // Object names of the radio buttons that must be checked; the test looks the buttons up by
    // these names.
    const char *sourceButton;
    const char *outext;
    const char *outputButton;
    // Positions in the device lists, and -1 where the list is empty.
    int videoIndex, audioIndex;
    const char *bitrate;
    const char *qualityButton;
    // Modifier bits in the high byte, virtual key in the low one: 32880 is 0x8070, Alt with F1.
    int hotkey1;
    const char *savedir;
    bool cursor;
    // Kept within 0 to 360: a saved -5 becomes 0 and a saved 400 becomes 360.
    int hue;
    // Frames per second. A saved rate that is not offered, such as 25, falls back to 15.
    int fps;
};

// The rows pin the fallback rules. A device index out of range goes to the first camera, or to
// sound entry 1, the first real input, while a saved 0 keeps the no-sound entry. A saved camera
// mode survives even without a camera, though its button is disabled then. For the hot key, $9F70
// loses the bits 0x1F00 and becomes 0x8070; a value with no usable key gives Alt+F1.
const SettingsCase kSettings[] = {
    {"no file", "", 2, 2, 0, "sRadioButton1", "mp4", "sRadioButton4", 0, 1, "1000k", "sRadioButton12", 32880,
     "/videos/of/user", true, 0, 15},
    {"every value set",
     "[cfg]\nfrom=1\noutext=wmv\nvideoChoseId=1\nAudioChoseId=2\nqingxidu=2000k\nhotkey1=0x8073\n"
     "savedir=/data/录像\nshowcuor=0\nhug=120\nfps=60\n",
     2, 2, 1, "sRadioButton2", "wmv", "sRadioButton6", 1, 2, "2000k", "sRadioButton13", 32883, "/data/录像", false, 120,
     60},
    {"unknown values fall back", "[cfg]\nfrom=3\noutext=MP4\nqingxidu=3000k\nshowcuor=2\nhug=-5\nfps=25\n", 0, 0, 0,
     "sRadioButton1", "mp4", "sRadioButton4", -1, -1, "1000k", "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
    {"indexes out of range", "[cfg]\nvideoChoseId=7\nAudioChoseId=-1\nhug=400\n", 2, 2, 0, "sRadioButton1", "mp4",
     "sRadioButton4", 0, 1, "1000k", "sRadioButton12", 32880, "/videos/of/user", true, 360, 15},
    {"no devices at all", "[cfg]\nvideoChoseId=5\nAudioChoseId=1\nfrom=2\n", 0, 0, 2, "sRadioButton3", "mp4",
     "sRadioButton4", -1, -1, "1000k", "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
    {"no-sound entry kept", "[cfg]\nAudioChoseId=0\nqingxidu=500k\noutext=avi\n", 1, 1, 0, "sRadioButton1", "avi",
     "sRadioButton5", 0, 0, "500k", "sRadioButton11", 32880, "/videos/of/user", true, 0, 15},
    {"one sound entry only", "[cfg]\nAudioChoseId=9\n", 0, 0, 0, "sRadioButton1", "mp4", "sRadioButton4", -1, -1,
     "1000k", "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
    {"hotkey junk bits dropped", "[cfg]\nhotkey1=$9F70\n", 0, 0, 0, "sRadioButton1", "mp4", "sRadioButton4", -1, -1,
     "1000k", "sRadioButton12", 0x8070, "/videos/of/user", true, 0, 15},
    // No combination at all: the default, and no clash box.
    {"hotkey minus one", "[cfg]\nhotkey1=-1\n", 0, 0, 0, "sRadioButton1", "mp4", "sRadioButton4", -1, -1, "1000k",
     "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
    {"hotkey zero", "[cfg]\nhotkey1=0\n", 0, 0, 0, "sRadioButton1", "mp4", "sRadioButton4", -1, -1, "1000k",
     "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
    {"hotkey two to the fortieth", "[cfg]\nhotkey1=1099511627776\n", 0, 0, 0, "sRadioButton1", "mp4", "sRadioButton4",
     -1, -1, "1000k", "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
    {"hotkey garbage", "[cfg]\nhotkey1=Alt+F1\n", 0, 0, 0, "sRadioButton1", "mp4", "sRadioButton4", -1, -1, "1000k",
     "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
    {"hotkey unknown key", "[cfg]\nhotkey1=0x80FF\n", 0, 0, 0, "sRadioButton1", "mp4", "sRadioButton4", -1, -1, "1000k",
     "sRadioButton12", 32880, "/videos/of/user", true, 0, 15},
};

// GoogleTest finds this overload by the argument's type and prints the row's name in a failure,
// not the bytes of the struct.
void PrintTo(const SettingsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the fixture with the table, so SetUp and TearDown run around each row.
class SettingsLoad : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

// Loads one row and checks the same setting twice, in the shared state and in the control that
// shows it, so that a value reaching just one of them is noticed.
TEST_P(SettingsLoad, StateAndControlsFollowTheFile)
{
    const SettingsCase &c = GetParam();
    // File and devices must be in place before the form, whose constructor reads both.
    WriteSettings(c.file);
    Devices(c.cameras, c.sounds);
    TForm1 form;
    EXPECT_EQ(choice::IniNumber(pub::CaptureMode), c.captureMode);
    EXPECT_TRUE(form.findChild<QRadioButton *>(c.sourceButton)->isChecked());
    EXPECT_STREQ(choice::IniText(pub::Container), c.outext);
    EXPECT_TRUE(form.findChild<QRadioButton *>(c.outputButton)->isChecked());
    EXPECT_EQ(pub::VideoDeviceIndex, c.videoIndex);
    EXPECT_EQ(pub::AudioDeviceIndex, c.audioIndex);
    EXPECT_EQ(form.sComboBox1->currentIndex(), c.videoIndex);
    EXPECT_EQ(form.sComboBox2->currentIndex(), c.audioIndex);
    EXPECT_EQ(form.sComboBox1->count(), c.cameras);
    // Recording from a camera can be chosen only while there is one.
    EXPECT_EQ(form.sRadioButton3->isEnabled(), c.cameras > 0);
    EXPECT_STREQ(choice::IniText(pub::Quality), c.bitrate);
    EXPECT_TRUE(form.findChild<QRadioButton *>(c.qualityButton)->isChecked());
    EXPECT_EQ(form.HotKey1->HotKey(), c.hotkey1);
    // No row sets the second hot key, so it stays at its default, 32881, which is Alt+F2.
    EXPECT_EQ(form.HotKey2->HotKey(), 32881);
    EXPECT_EQ(form.sEdit1->text().toStdString(), c.savedir);
    EXPECT_EQ(form.sCheckBox1->isChecked(), c.cursor);
    EXPECT_EQ(form.sTrackBar1->value(), c.hue);
    EXPECT_EQ(Skin::Instance().HueOffset(), c.hue);
    EXPECT_EQ(choice::IniNumber(pub::FrameRate), c.fps);
    // The menu entries carry the rate in their object name, for example FrameRate15.
    EXPECT_TRUE(form.findChild<QAction *>(QStringLiteral("FrameRate%1").arg(c.fps))->isChecked());
    // Bad values are replaced silently, and registering the resulting hot keys raises no conflict.
    EXPECT_TRUE(messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLoad, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingsCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "no-sound entry kept" becomes
                             // no_sound_entry_kept. Two rows must not end up with the same name.
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Compares the complete file text, so the order of the keys and the absence of others are checked
// too. The main window saves when it closes; the watermark window's two keys are added later, on
// its own way out.
TEST_F(WindowTest, ClosingWritesTheTenKeysThenTheWatermarkKeys)
{
    Devices(1, 2);
    {
        TForm1 form;
        // Declared after its parent and so destroyed before it. The other way round, the parent
        // would try to delete an object that lives on the stack.
        TForm6 watermark(&form);
        EXPECT_EQ(pub::WatermarkMode, TWatermarkMode::Off) << "no key: no watermark";
        // The off button has to agree with the state, and off is what the file stores as 1.
        EXPECT_TRUE(watermark.sRadioButton2->isChecked());
        form.close();
        EXPECT_EQ(pub::AppClosing, 1);
        // Taken while the watermark window still exists: its keys are not in the file yet.
        // AudioChoseId is 1 because the first input follows the no-sound entry.
        EXPECT_EQ(ReadText(dir / "kestrova.ini"),
                  "[cfg]\nfrom=0\noutext=mp4\nvideoChoseId=0\nAudioChoseId=1\nqingxidu=1000k\n"
                  "hotkey1=32880\nhotkey2=32881\nsavedir=/videos/of/user\nshowcuor=1\nhug=0\nfps=15\n");
    }
    // Read after the block has destroyed both windows, which is when the last two keys are there.
    EXPECT_EQ(ReadText(dir / "kestrova.ini"),
              "[cfg]\nfrom=0\noutext=mp4\nvideoChoseId=0\nAudioChoseId=1\nqingxidu=1000k\n"
              "hotkey1=32880\nhotkey2=32881\nsavedir=/videos/of/user\nshowcuor=1\nhug=0\nfps=15\n"
              "shuiyingChose=1\nshuiyingFile=\n");
}

// The computer's sound with the microphone is kept by its two sources: a
// device plugged in before it does not switch it, and choosing one input
// again forgets it. A file that never knew a mix has no key for it (above).
TEST_F(WindowTest, AMixIsKeptByItsSourcesNotByItsPlaceInTheList)
{
    using pub::TDeviceKind;
    // An entry is kind, name and source; a mix adds the microphone's name and source behind them.
    const pub::TDeviceEntry none{TDeviceKind::NoSound, "", ""}, mic{TDeviceKind::SoundInput, "Mic", "mic"},
        usb{TDeviceKind::SoundInput, "USB", "usb"}, speakers{TDeviceKind::Monitor, "Speakers", "spk.monitor"},
        hdmi{TDeviceKind::Monitor, "HDMI", "hdmi.monitor"},
        speakersMix{TDeviceKind::MonitorWithMicrophone, "Speakers", "spk.monitor", "Mic", "mic"},
        hdmiMix{TDeviceKind::MonitorWithMicrophone, "HDMI", "hdmi.monitor", "Mic", "mic"};
    // Setting the index from code does not emit activated, which a combo box sends for a user's
    // choice, so the signal is sent by hand after the move.
    auto choose = [](TForm1 &form, int index) {
        form.sComboBox2->setCurrentIndex(index);
        emit form.sComboBox2->activated(index);
    };
    *pub::AudioDeviceList = {none, mic, speakers, speakersMix};
    {
        TForm1 form;
        // Index 3 is the mix of speakers and microphone; its output alone sits at index 2, the
        // number expected in the file.
        choose(form, 3);
        form.close();
    }
    const std::string saved = ReadText(dir / "kestrova.ini");
    EXPECT_NE(saved.find("\nAudioChoseId=2\n"), std::string::npos) << "the output alone, for older copies";
    EXPECT_NE(saved.find("\nAudioMix=spk.monitor|mic\n"), std::string::npos) << saved;

    *pub::AudioDeviceList = {none, usb, mic, hdmi, hdmiMix, speakers, speakersMix};
    {
        TForm1 form;
        // The new list has the microphone at the saved index 2. The saved pair of sources wins
        // over that number and finds the same mix at index 6.
        EXPECT_EQ(pub::AudioDeviceIndex, 6);
        EXPECT_EQ(form.sComboBox2->currentIndex(), 6);
        // Index 2 is now the plain microphone, so the key for the mix stays in the file but loses
        // its value.
        choose(form, 2);
        form.close();
    }
    const std::string forgotten = ReadText(dir / "kestrova.ini");
    EXPECT_NE(forgotten.find("\nAudioChoseId=2\n"), std::string::npos);
    EXPECT_NE(forgotten.find("\nAudioMix=\n"), std::string::npos) << forgotten;
}

TEST_F(WindowTest, ASaveFolderThatIsNotUtf8IsKeptByteForByte)
{
    // The bytes ff and fe cannot occur in UTF-8, and c3 lacks its second byte, while e5 bd 95 is a
    // proper character. Passing the name through QString would replace the broken bytes and name a
    // different folder.
    const std::string raw = "/data/\xff\xfe\xe5\xbd\x95\xc3(";
    WriteSettings("[cfg]\nsavedir=" + raw + "\n");
    {
        TForm1 form;
        EXPECT_EQ(form.SaveFolderText(), raw) << "the recording goes to the folder of that name";
        form.close();
        // The save has to write the original bytes too, or the next start would look for another
        // folder.
        EXPECT_NE(ReadText(dir / "kestrova.ini").find("\nsavedir=" + raw + "\n"), std::string::npos);
    }
    // A name the user typed is taken as typed.
    TForm1 form;
    // Once the box is changed, the bytes read from the file no longer count and the new text is
    // used as UTF-8.
    form.sEdit1->setText(QStringLiteral("/data/录像"));
    EXPECT_EQ(form.SaveFolderText(), "/data/录像");
}

TEST_F(WindowTest, AFailedSaveShowsThePathAndWritesNothingMore)
{
    // The folder "gone" is not created, so the settings file cannot be opened for writing.
    pub::SettingsIni = std::make_unique<IniFile>(dir / "gone/kestrova.ini");
    TForm1 form;
    form.close();
    // One box for the whole save, although many keys were due: the first failure ends the writing.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QString::fromStdString("Unable to write to " + dir / "gone/kestrova.ini"));
    // Closing goes on after the failure, so a user is not trapped in a window that cannot save.
    EXPECT_EQ(pub::AppClosing, 1);
}

// Works the controls as a user would and checks the shared state after each step, as the recording
// settings are taken from there.
TEST_F(WindowTest, ControlsWriteTheSharedState)
{
    Devices(2, 2);
    TForm1 form;
    form.show();
    QTest::mouseClick(form.sRadioButton2, Qt::LeftButton);
    EXPECT_EQ(pub::CaptureMode, TCaptureMode::Region);
    QTest::mouseClick(form.sRadioButton5, Qt::LeftButton);
    EXPECT_EQ(pub::Container, TContainer::Avi);
    QTest::mouseClick(form.sRadioButton11, Qt::LeftButton);
    EXPECT_EQ(pub::Quality, TQuality::Standard);

    // "原画" reacts to the mouse only: moving to it with the keyboard keeps
    // the bitrate in force, and that is what a save writes.
    form.sRadioButton12->click();
    EXPECT_EQ(pub::Quality, TQuality::High);
    form.activateWindow();
    // Keyboard focus needs an active window; without the wait the key press could arrive before
    // the window manager has answered.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.sRadioButton12->setFocus();
    QTest::keyClick(form.sRadioButton12, Qt::Key_Right);
    // The check mark has moved but the quality has not, so here the button and the state differ on
    // purpose.
    EXPECT_TRUE(form.sRadioButton13->isChecked());
    EXPECT_EQ(pub::Quality, TQuality::High);
    QTest::mouseClick(form.sRadioButton13, Qt::LeftButton);
    EXPECT_EQ(pub::Quality, TQuality::Original);
    form.findChild<QAction *>(QStringLiteral("FrameRate30"))->trigger();
    EXPECT_EQ(pub::FrameRate, TFrameRate::Fps30);

    // The signal is sent before the index moves, so the slot, which takes no index, is called once
    // more after the move.
    emit form.sComboBox2->activated(0);
    form.sComboBox2->setCurrentIndex(0);
    form.sComboBox2Change();
    EXPECT_EQ(pub::AudioDeviceIndex, 0) << "the no-sound entry";

    // Folder dialog: cancel changes nothing, OK replaces the text.
    form.ChooseFolder = [] { return QString(); };
    // An empty name from the dialog stands for cancel.
    QTest::mouseClick(form.sButton1, Qt::LeftButton);
    EXPECT_EQ(form.sEdit1->text(), QStringLiteral("/videos/of/user"));
    form.ChooseFolder = [] { return QStringLiteral("/picked/folder"); };
    QTest::mouseClick(form.sButton1, Qt::LeftButton);
    EXPECT_EQ(form.sEdit1->text(), QStringLiteral("/picked/folder"));

    // Opening the folder: only an existing folder reaches the desktop.
    QStringList opened;
    form.OpenFolderInShell = [&](const QString &f) { opened << f; };
    // The box still holds /picked/folder, which does not exist, so this click must not reach the
    // opener. The next one, with the temporary folder, is the single entry expected.
    QTest::mouseClick(form.sButton2, Qt::LeftButton);
    form.sEdit1->setText(QString::fromStdString(dir.path()));
    QTest::mouseClick(form.sButton2, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QString::fromStdString(dir.path())});
    // "~/…" lies in the home folder.
    std::filesystem::create_directories(dir / "clips");
    // Points the home folder at the temporary one, so that ~/clips means the folder just created
    // and not one of the user running the tests.
    ScopedEnv home("HOME", dir.path());
    form.sEdit1->setText(QStringLiteral("~/clips"));
    QTest::mouseClick(form.sButton2, Qt::LeftButton);
    EXPECT_EQ(opened.last(), QString::fromStdString(dir / "clips"));
    form.close();
}

// Devices is not called here, so both lists are empty and the controls must explain why nothing
// can be chosen.
TEST_F(WindowTest, EmptyListsSayWhyAndTheFolderDialogStartsInTheSaveFolder)
{
    TForm1 form;
    EXPECT_FALSE(form.sRadioButton3->isEnabled());
    EXPECT_EQ(form.sRadioButton3->toolTip(), QStringLiteral("没有找到摄像头"));
    EXPECT_EQ(form.sComboBox1->placeholderText(), QStringLiteral("没有找到摄像头"));
    EXPECT_TRUE(form.sComboBox2->placeholderText().contains(QStringLiteral("声音服务器")));

    form.sEdit1->setText(QString::fromStdString(dir.path()));
    EXPECT_EQ(form.FolderDialogStart(), QString::fromStdString(dir.path()));
    // This folder does not exist, so the dialog starts in the user's videos folder instead.
    form.sEdit1->setText(QString::fromStdString(dir / "gone"));
    EXPECT_EQ(form.FolderDialogStart(), QStringLiteral("/videos/of/user"));

    // The floating picture lies under the save-folder box, not over it.
    const QObjectList order = form.ClientArea->children();
    // Qt paints sibling widgets in the order of the child list, later ones on top, so the lower
    // index is the one underneath.
    EXPECT_LT(order.indexOf(static_cast<QObject *>(form.sFloatButtons1)),
              order.indexOf(static_cast<QObject *>(form.sGroupBox5)));
    form.close();
}

// The opener is left as the form sets it up, unlike in the tests that replace OpenFolderInShell,
// so the real search for a program runs and fails.
TEST_F(WindowTest, WithoutAnOpenerTheFolderButtonSaysSo)
{
    TForm1 form;
    // A desktop without xdg-open or any browser to fall back on.
    std::filesystem::create_directories(dir / "empty");
    // An empty folder as the search path hides an xdg-open installed on the machine.
    ScopedEnv path("PATH", dir / "empty");
    ScopedEnv browser("BROWSER", "");
    form.sEdit1->setText(QString::fromStdString(dir.path()));
    QTest::mouseClick(form.sButton2, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("xdg-open"))) << messages[0].toStdString();
    // The path is in the text so that the user can still open the folder by hand.
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(dir.path())));
    form.close();
}

TEST_F(WindowTest, HueFollowsTheTrackBar)
{
    TForm1 form;
    form.sTrackBar1->setValue(90);  // a user move
    EXPECT_EQ(Skin::Instance().HueOffset(), 90);
    // The sheet is kept for comparison: the hue must reach the style of the application, not just
    // the stored number.
    QString tinted = qApp->styleSheet();
    form.sTrackBar1->setValue(0);
    EXPECT_EQ(Skin::Instance().HueOffset(), 0);
    EXPECT_NE(qApp->styleSheet(), tinted);
}

// Follows a key press through the box: toolkit key to stored value to shown text, with the changed
// signal for user input.
TEST_F(WindowTest, HotKeyBoxesTurnKeyPressesIntoValues)
{
    TForm1 form;
    int changes = 0;
    QObject::connect(form.HotKey1, &HotKeyEdit::changed, [&] { ++changes; });
    EXPECT_EQ(form.HotKey1->text(), QStringLiteral("Alt + F1"));
    QTest::keyClick(form.HotKey1, Qt::Key_F5, Qt::ControlModifier);
    // 0x74 is the virtual key of F5; letters and digits use their character code, as with R below.
    EXPECT_EQ(form.HotKey1->HotKey(), hotkey::kCtrl | 0x74);
    EXPECT_EQ(form.HotKey1->text(), QStringLiteral("Ctrl + F5"));
    QTest::keyClick(form.HotKey1, Qt::Key_R, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(form.HotKey1->HotKey(), hotkey::kAlt | hotkey::kShift | 'R');
    EXPECT_EQ(form.HotKey1->text(), QStringLiteral("Shift + Alt + R"));
    QTest::keyClick(form.HotKey1, Qt::Key_Backspace);
    // Backspace empties the box, and 0 stands for no combination.
    EXPECT_EQ(form.HotKey1->HotKey(), 0);
    // Ctrl+F5, Shift+Alt+R and Backspace make three; clearing counts as a change as well.
    EXPECT_EQ(changes, 3);
    // Setting a value is not a user change.
    form.HotKey1->SetHotKey(32881);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(form.HotKey1->text(), QStringLiteral("Alt + F2"));

    // With Shift held the toolkit reports the shifted symbol; the value
    // keeps the key.
    struct {
        // The symbol as the toolkit reports it: an exclamation mark for Shift with 1 on a US
        // layout. The value next to it must hold the code of 1, since a global hot key is
        // registered by key and not by symbol.
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        uint16_t value;
        const char *text;
    } shifted[] = {
        {Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, hotkey::kCtrl | hotkey::kShift | '1',
         "Ctrl + Shift + 1"},
        {Qt::Key_ParenRight, Qt::ShiftModifier | Qt::AltModifier, hotkey::kAlt | hotkey::kShift | '0',
         "Shift + Alt + 0"},
        {Qt::Key_Question, Qt::ShiftModifier | Qt::ControlModifier, hotkey::kCtrl | hotkey::kShift | 0xBF,
         "Ctrl + Shift + /"},
        {Qt::Key_BraceLeft, Qt::ShiftModifier | Qt::ControlModifier, hotkey::kCtrl | hotkey::kShift | 0xDB,
         "Ctrl + Shift + ["},
        {Qt::Key_Asterisk, Qt::KeypadModifier | Qt::ControlModifier, hotkey::kCtrl | 0x6A, "Ctrl + Num *"},
    };
    for (const auto &s : shifted) {
        QTest::keyClick(form.HotKey1, s.key, s.mods);
        EXPECT_EQ(form.HotKey1->HotKey(), s.value) << s.text;
        EXPECT_EQ(form.HotKey1->text(), QString::fromUtf8(s.text));
    }
}

// One combination in both boxes is a conflict of the box that was changed,
// and a change of one box never frees the other's grab.
TEST_F(WindowTest, OneCombinationInBothBoxesIsAConflict)
{
    {
        // Saved so: the stop box's registration is refused at start.
        WriteSettings("[cfg]\nhotkey1=32881\nhotkey2=32881\n");
        // The start box registers Alt+F2 first, so the stop box is the one that fails, with a text
        // slightly different from that after a change.
        TForm1 same;
        EXPECT_EQ(messages, QStringList{QStringLiteral("[结束]热键有冲突")});
        same.close();
        // Closing has just saved the doubled combination again; emptying the file lets the next
        // form start with Alt+F1 and Alt+F2.
        WriteSettings("");
    }
    TForm1 form;
    // A second registrar in the same process, used as a probe for what the form has really
    // grabbed.
    GlobalHotKeys otherClient;
    // Another client can take only what the form does not hold.
    auto held = [&](uint16_t mods, uint16_t key) {
        // A refused registration means that the form holds the combination. A successful one is
        // undone at once, or the probe itself would block the form's next step.
        if (!otherClient.Register(1, mods, key))
            return true;
        otherClient.Unregister(1);
        return false;
    };
    const QStringList startConflict{QStringLiteral("[开始/暂停]热键设置有冲突")};
    const QStringList stopConflict{QStringLiteral("[结束]热键设置有冲突")};
    // The steps build on each other, so their order matters. In step 3 the stop box asks for
    // Ctrl+F7, which the start box holds: it is refused, and its old Alt+F2 is free afterwards,
    // because a changed box gives up its former combination even if the new one fails. Step 4 then
    // takes Alt+F2 again.
    struct Step {
        HotKeyEdit *box;
        Qt::Key key;
        Qt::KeyboardModifier mod;
        bool refused;
        bool altF2, ctrlF7;  // held by the form afterwards
    } steps[] = {
        {form.HotKey1, Qt::Key_F2, Qt::AltModifier, true, true, false},       // the stop box's Alt+F2
        {form.HotKey1, Qt::Key_F7, Qt::ControlModifier, false, true, true},   // the stop box keeps its grab
        {form.HotKey2, Qt::Key_F7, Qt::ControlModifier, true, false, true},   // the start box's Ctrl+F7
        {form.HotKey2, Qt::Key_F2, Qt::AltModifier, false, true, true},
    };
    for (const Step &st : steps) {
        // Clears the boxes of the step before, and on the first round the one from the form built
        // from the saved duplicate.
        messages.clear();
        QTest::keyClick(st.box, st.key, st.mod);
        EXPECT_EQ(messages, !st.refused ? QStringList() : st.box == form.HotKey1 ? startConflict : stopConflict);
        // Modifier 1 is Alt and 2 is Ctrl; 0x71 and 0x76 are the virtual keys of F2 and F7.
        EXPECT_EQ(held(1, 0x71), st.altF2) << "Alt+F2";
        EXPECT_EQ(held(2, 0x76), st.ctrlF7) << "Ctrl+F7";
    }
    form.close();
}

TEST_F(WindowTest, SettingsMenuAndButtons)
{
    TForm1 form;
    // This list includes hidden entries, so the indexes used below count them too, while the list
    // of shown texts leaves them out.
    QList<QAction *> entries = form.PopupMenu1->actions();
    QStringList shown;
    for (QAction *a : entries)
        if (a->isVisible())
            shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Choosing the shared screen again is for Wayland only.
    EXPECT_FALSE(form.ChooseSharedScreenAgain->isVisible());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("水印设置"), QStringLiteral("语言"), QStringLiteral("帧率"),
                                  QStringLiteral("定时录制"), QStringLiteral("-"), QStringLiteral("关于我们"),
                                  QStringLiteral("-"), QStringLiteral("退出程序")}));
    EXPECT_EQ(entries[1]->menu(), form.LanguageMenu);
    QStringList languages;
    // The star marks the checked entry, so one comparison covers the texts, their order and the
    // current choice.
    for (QAction *a : form.LanguageMenu->actions())
        languages << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
    EXPECT_EQ(languages, (QStringList{QStringLiteral("中文 *"), QStringLiteral("English")}));
    EXPECT_EQ(entries[2]->menu(), form.FrameRateMenu);
    QStringList rates;
    for (QAction *a : form.FrameRateMenu->actions())
        rates << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
    EXPECT_EQ(rates, (QStringList{QStringLiteral("每秒 15 帧 *"), QStringLiteral("每秒 30 帧"),
                                  QStringLiteral("每秒 60 帧")}));
    // Nothing is being recorded, so only the first of the three buttons can be used.
    EXPECT_TRUE(form.sBitBtn1->isEnabled());
    EXPECT_FALSE(form.sBitBtn2->isEnabled());
    EXPECT_FALSE(form.sBitBtn3->isEnabled());
    EXPECT_EQ(form.GlyphOf(form.sBitBtn1), 0);
    EXPECT_EQ(form.GlyphOf(form.sBitBtn2), 2);
    EXPECT_EQ(form.GlyphOf(form.sBitBtn3), 4);
    EXPECT_FALSE(form.sBitBtn1->icon().isNull());
    EXPECT_EQ(form.sLabel2->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(form.size(), QSize(663, 465 + 35));
}

// The timed recording window from the menu: what it refuses and why, the
// schedule's line under the folder and in the tray's tooltip in either
// language, and the stop button cancelling a start that waits.
TEST_F(WindowTest, TimedRecordingWindowSetsShowsAndCancels)
{
    TForm1 form;
    IdleEngine engine;
    // Declared after the form and so destroyed before it; the form's pointers to it and to the
    // schedule are therefore cleared at the end of the test.
    TRecordingController controller(form, engine);
    TRecordingSchedule schedule(controller);
    // Connects the parts by hand: the controller reports its state to the schedule, and the
    // schedule sends its status line to the form.
    controller.OnRecordStateChanged = [&](TRecordState state) { schedule.RecordStateChanged(state); };
    schedule.ShowStatus = [&](const std::string &text) { form.ShowSchedule(text); };
    form.Attach(&controller);
    form.Schedule = &schedule;
    form.sLabel7->setText(QString());

    form.TimedRecording->trigger();
    ScheduleDialog *window = form.TimedRecordingWindow;
    // Stops the test here, since the window is used through this pointer from now on.
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("定时录制"));
    EXPECT_FALSE(window->CancelScheduleButton->isEnabled());

    // Read once, so that the check for midnight gives the same answer for the whole table.
    const QTime now = QTime::currentTime();
    struct Case {
        const char *name;
        // The accepted case has to be last: the refused ones expect that nothing is waiting, and
        // the checks after the loop need its schedule.
        bool tomorrow;
        QTime start;
        const char *duration;
        const char *problem;  // empty: set
    } cases[] = {
        {"a duration that cannot be read", true, QTime(9, 0), "ninety", "看不懂录制时长“ninety”"},
        // The first second of the day has always passed (unless it is that
        // second now).
        {"a start time that has passed", false, QTime(0, 0, 0), "10m", "今天的 00:00:00 已经过去了"},
        {"a start tomorrow", true, QTime(9, 30), "1h30m", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Just after midnight 00:00:00 may not have passed yet, so that row is skipped.
        if (now < QTime(0, 0, 2) && !c.tomorrow)
            continue;
        (c.tomorrow ? window->StartTomorrow : window->StartToday)->click();
        window->StartTime->setTime(c.start);
        window->StopAfter->click();
        window->Duration->setText(QString::fromUtf8(c.duration));
        window->SetButton->click();
        if (*c.problem) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->Problem->isVisible());
            EXPECT_TRUE(window->Problem->text().contains(QString::fromUtf8(c.problem)))
                << window->Problem->text().toStdString();
            // A refusal must leave no trace outside the window: no schedule, no stop button, no
            // line under the folder.
            EXPECT_FALSE(schedule.Waiting());
            EXPECT_FALSE(form.sBitBtn2->isEnabled());
            EXPECT_EQ(form.sLabel7->text(), QString());
        } else {
            EXPECT_FALSE(window->isVisible());
            EXPECT_TRUE(schedule.Waiting());
        }
    }
    // The typed 1h30m comes back as 1:30:00, and the start is named by its day as well as its
    // time.
    const QString line = QStringLiteral("定时录制：明天 09:30 开始，录满 1:30:00 后停止");
    EXPECT_EQ(form.sLabel7->text(), line);
    // There may be no tray icon, for example on a desktop without a tray, so its checks are
    // conditional.
    if (form.Tray) {
        EXPECT_TRUE(form.Tray->ToolTip().endsWith(QLatin1Char('\n') + line)) << form.Tray->ToolTip().toStdString();
    }
    language::Apply(QString::fromLatin1(language::kEnglish));
    // Setting the current schedule again changes nothing but makes the status line anew; the line
    // is finished text and does not follow the language by itself.
    schedule.Set(schedule.Current());  // the line is made again in the new language
    EXPECT_EQ(form.sLabel7->text(),
              QStringLiteral("Timed recording: starts tomorrow at 09:30, stops after 1:30:00 of recording"));
    language::Apply(QString::fromLatin1(language::kChinese));

    // The stop button cancels the start that waits, and is off again.
    EXPECT_TRUE(form.sBitBtn2->isEnabled());
    form.sBitBtn2->click();
    EXPECT_FALSE(schedule.Waiting());
    EXPECT_FALSE(form.sBitBtn2->isEnabled());
    EXPECT_EQ(form.sLabel7->text(), QString());
    if (form.Tray) {
        EXPECT_FALSE(form.Tray->ToolTip().contains(QLatin1Char('\n')));
    }
    // Schedule and controller are destroyed before the form, which must not keep pointers to them.
    form.Schedule = nullptr;
    form.Attach(nullptr);
}

// The desktop's kept permission is forgotten, and nothing else of the file
// changes.
TEST_F(WindowTest, ChoosingTheSharedScreenAgainForgetsTheDesktopsPermission)
{
    WriteSettings("[cfg]\nfps=30\nscreencast_token=9f3c-kept\n");
    TForm1 form;
    form.ChooseSharedScreenAgain->trigger();
    // The form is not closed before this, as its save would add the other settings and the exact
    // comparison would fail. The key stays, with an empty value.
    EXPECT_EQ(ReadText(dir / "kestrova.ini"), "[cfg]\nfps=30\nscreencast_token=\n");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WindowTest, WatermarkWindow)
{
    // A choice outside the known range, and a path with a space that must survive unchanged.
    WriteSettings("[cfg]\nshuiyingChose=5\nshuiyingFile=/marks/a b.png\n");
    TForm1 form;
    {
        TForm6 w(&form);
        EXPECT_EQ(pub::WatermarkMode, TWatermarkMode::BuiltIn) << "out of range is the built-in picture";
        EXPECT_TRUE(w.sRadioButton1->isChecked());
        EXPECT_EQ(w.sEdit1->text(), QStringLiteral("/marks/a b.png"));

        // Choosing a file fills the box and the state but leaves the choice.
        w.ChoosePng = [] { return QStringLiteral("/marks/new.png"); };
        w.show();
        QTest::mouseClick(w.sBitBtn1, Qt::LeftButton);
        EXPECT_EQ(pub::WatermarkFile, "/marks/new.png");
        // The picture's path and the decision to use it are separate settings.
        EXPECT_EQ(pub::WatermarkMode, TWatermarkMode::BuiltIn);

        // The keyboard moves the check mark without changing the choice.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.sRadioButton1->setFocus();
        QTest::keyClick(w.sRadioButton1, Qt::Key_Down);
        EXPECT_TRUE(w.sRadioButton2->isChecked());
        // As with the quality buttons, the choice changes on a mouse click, so the state keeps its
        // value although another button is checked.
        EXPECT_EQ(pub::WatermarkMode, TWatermarkMode::BuiltIn);
        QTest::mouseClick(w.sRadioButton3, Qt::LeftButton);
        EXPECT_EQ(pub::WatermarkMode, TWatermarkMode::UserFile);
        QTest::mouseClick(w.sRadioButton1, Qt::LeftButton);
        EXPECT_EQ(pub::WatermarkMode, TWatermarkMode::BuiltIn);
        w.close();
        EXPECT_FALSE(w.isVisible());
    }
    // The main window is still open here, so these two keys come from the watermark window itself.
    // The choice is 0 because the last click went back to the built-in picture, yet the chosen
    // path is kept.
    EXPECT_NE(ReadText(dir / "kestrova.ini").find("shuiyingChose=0\nshuiyingFile=/marks/new.png\n"),
              std::string::npos);
}

// The window is built after the language is applied, so its title and text come out in that
// language.
TEST_F(WindowTest, AboutWindowTextNamesLinuxInEitherLanguage)
{
    struct Case {
        const char *language, *title, *systems;
    };
    for (const Case &c : {Case{"zh", "关于我们", "系统支持:Linux     x86&x64"},
                          Case{"en", "About", "Supported systems: Linux     x86&x64"}}) {
        SCOPED_TRACE(c.language);
        language::Apply(QString::fromLatin1(c.language));
        TForm5 about;
        EXPECT_EQ(about.windowTitle(), QString::fromUtf8(c.title));
        QStringList lines = TForm5::DescriptionText().split(QStringLiteral("\r\n"));
        // The lines are read by index below, so a wrong count has to end the test here.
        ASSERT_EQ(lines.size(), 6);
        EXPECT_TRUE(lines[1].isEmpty() && lines[2].isEmpty() && lines[4].isEmpty());
        EXPECT_EQ(lines[3], QString::fromUtf8(c.systems));
        // The last line is pushed to the right with 64 spaces, which a translation has to keep.
        EXPECT_TRUE(lines[5].startsWith(QString(64, QLatin1Char(' '))));
        EXPECT_EQ(about.sLabel1->text(), TForm5::DescriptionText());
    }
}

}  // namespace
