// The main window: capture source, container, sound input, camera, quality,
// hotkeys, save folder, cursor and the record, pause and stop buttons.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QRect>
#include <QWidget>

#include "recording/HotKeyBinding.h"
#include "recording/RecordingController.h"
#include "state/Choices.h"
#include "ui/TrayIcon.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class HotKeyEdit;
class MouseUpRadioButton;
class TitleBar;
class TrackBar;
class SavedNotice;
class LevelMeter;
class QTimer;
class ScheduleDialog;
class TRecordingSchedule;

class TForm1 : public QWidget, public TRecordingView {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 663;
    static constexpr int kClientHeight = 465;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Settings of section "cfg" (all but the watermark keys).
    void LoadSettings();
    // Throws IniWriteError when the file cannot be written; writes stop there.
    // False with *error set when the settings file cannot be written.
    bool SaveSettings(std::string *error);

    // Replaceable for tests: the folder dialog (empty result: cancelled),
    // opening a folder in the desktop's file manager and a file in its
    // program (both say so when the desktop has no opener).
    std::function<QString()> ChooseFolder;
    // Where the folder dialog opens.
    QString FolderDialogStart() const;
    std::function<void(const QString &)> OpenFolderInShell;
    std::function<void(const QString &)> OpenFileInShell;

    // 1 while the recording is paused; read by the capture threads.
    std::atomic<int32_t> FPauseFlag{0};

    // The controller the buttons drive; built and owned by the recorder
    // graph, which attaches it (none in a window made on its own).
    void Attach(TRecordingController *controller);
    TRecordingController *Controller = nullptr;
    // The timed recording, set up by the recorder graph with the controller
    // (none in a window made on its own).
    TRecordingSchedule *Schedule = nullptr;
    // The schedule's line (empty: none): where the name of the last saved
    // file is, and in the tray's tooltip. While a start waits, the stop
    // button (and the stop hotkey) cancels it.
    void ShowSchedule(const std::string &text);

    // The two global hotkeys as the boxes hold them.
    const THotKeyBinding &HotKeys() const { return *hotKeys_; }
    // A hotkey box got a whole new combination that no grab of the window's
    // binds (a Wayland desktop binds keys itself).
    std::function<void()> OnHotKeysChanged;
    // The desktop did not take the changed keys now: says when they apply.
    void HotKeysApplyAtNextStart();
    // What the two hotkeys do, also asked for from outside (kestrova
    // --toggle, --stop): start, pause or resume; stop and show the window.
    void StartPauseRequested();
    void StopRequested();

    // TRecordingView
    bool RecordEnabled() const override;
    void SetRecordEnabled(bool enabled) override;
    void ShowRecordState(TRecordState state) override;
    bool StopEnabled() const override;
    void SetStopEnabled(bool enabled) override;
    void SetPreviewEnabled(bool enabled) override;
    void SetElapsedText(const std::string &text) override;
    std::string SaveFolderText() const override;
    void ShowMessage(const std::string &text) override;
    TScreenArea PrimaryScreenRect() const override;
    std::optional<TScreenArea> ChooseRegion() override;
    TRegionPick ChooseRegionOn(const TScreenStill &still) override;
    void RunCountdown() override;
    void CancelCountdown() override;
    void ShowPreview() override;
    void ClosePreview() override;
    bool PreviewShowing() const override;
    // The preview window reports here when it is shown or hidden.
    void PreviewShownChanged(bool shown);
    void PaintPreview(const TPictureView &picture) override;
    void RestoreMainWindow() override;
    void RecordingSaved(const std::string &path) override;
    void ShowNotice(const std::string &text) override;
    // The save folder as bytes: the name read from the settings file as it
    // was (also when it is not valid UTF-8) while the box still shows it.
    std::string SaveFolderBytes() const;

    // Controls, by the names of the window design (tests and the styles
    // find them by these names), each with its role.
    QWidget *ClientArea = nullptr;
    TitleBar *sTitleBar1 = nullptr;  // the title bar drawn by the program
    QMenu *PopupMenu1 = nullptr;     // the title bar's menu
    // The menu's entries: N5 watermark settings, N2 about, N4 quit; N1 and
    // N3 are separators.
    QAction *N5 = nullptr, *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N4 = nullptr;
    // The submenu of languages after N5, with one checkable entry for each.
    QMenu *LanguageMenu = nullptr;
    QAction *LanguageChinese = nullptr, *LanguageEnglish = nullptr;
    // The pictures a second of the next recording: one checkable entry per
    // rate, in the order of choice::kFrameRates.
    QMenu *FrameRateMenu = nullptr;
    std::vector<QAction *> FrameRateActions;
    // Opens the timed recording window (made when first opened).
    QAction *TimedRecording = nullptr;
    ScheduleDialog *TimedRecordingWindow = nullptr;
    // Forgets the screen the desktop shares (Wayland only): the next
    // recording shows the desktop's chooser.
    QAction *ChooseSharedScreenAgain = nullptr;
    // The frames: 1 capture source, 2 container, 3 sound input, 4 quality,
    // 5 save folder, 6 hotkeys, 7 camera.
    QGroupBox *sGroupBox1 = nullptr, *sGroupBox2 = nullptr, *sGroupBox3 = nullptr,
              *sGroupBox4 = nullptr, *sGroupBox5 = nullptr, *sGroupBox6 = nullptr,
              *sGroupBox7 = nullptr;
    // Capture source: 1 full screen, 2 region, 3 camera.
    QRadioButton *sRadioButton1 = nullptr, *sRadioButton2 = nullptr, *sRadioButton3 = nullptr;
    // Container: 4 MP4, 5 AVI, 6 WMV.
    QRadioButton *sRadioButton4 = nullptr, *sRadioButton5 = nullptr, *sRadioButton6 = nullptr;
    // Quality: 11 standard (500k), 12 high (1000k), 13 original (2000k,
    // asked for on release).
    QRadioButton *sRadioButton11 = nullptr, *sRadioButton12 = nullptr;
    MouseUpRadioButton *sRadioButton13 = nullptr;
    // Labels: 1 "recording time", 2 the elapsed time, 3 and 4 the hotkey
    // boxes' names, 5 and 6 "device" beside the sound and camera lists.
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr,
           *sLabel5 = nullptr, *sLabel6 = nullptr;
    // The camera list (1) and the sound input list (2).
    QComboBox *sComboBox1 = nullptr, *sComboBox2 = nullptr;
    // The start/pause (1) and stop (2) hotkeys.
    HotKeyEdit *HotKey1 = nullptr, *HotKey2 = nullptr;
    QLineEdit *sEdit1 = nullptr;  // the save folder
    // Change the save folder (1), open it (2).
    QPushButton *sButton1 = nullptr, *sButton2 = nullptr;
    TrackBar *sTrackBar1 = nullptr;  // the hue shift of the windows' skin
    QCheckBox *sCheckBox1 = nullptr;  // draw the mouse pointer
    // Record/pause/resume (1), stop (2), preview (3).
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr, *sBitBtn3 = nullptr;
    // The name of the file saved last.
    QLabel *sLabel7 = nullptr;
    // The level of the sound coming in, beside the elapsed time.
    LevelMeter *sSoundLevel = nullptr;
    // The microphone's level under the computer's sound, where both are
    // mixed; the two share the one bar's place.
    LevelMeter *sSoundLevel2 = nullptr;
    // The tray icon (not shown where the desktop has no tray) and the notice
    // of a saved file.
    TrayIcon *Tray = nullptr;
    SavedNotice *Notice = nullptr;
    QLabel *sFloatButtons1 = nullptr;  // the floating picture "Sample"

    // Glyph index shown on each glyph button.
    int GlyphOf(QPushButton *button) const;
    void SetGlyph(QPushButton *button, int index);

public slots:
    void sRadioButton1Click();
    void sRadioButton2Click();
    void sRadioButton3Click();
    void sRadioButton4Click();
    void sRadioButton5Click();
    void sRadioButton6Click();
    void sRadioButton11Click();
    void sRadioButton12Click();
    void sRadioButton13MouseUp();
    void sComboBox1Change();
    void sComboBox2Change();
    void sButton1Click();
    void sButton2Click();
    void sTrackBar1UserChange();
    void N5Click();
    void TimedRecordingClick();
    void ChooseSharedScreenAgainClick();
    void N2Click();
    void N4Click();
    void HotKey1Change();
    void HotKey2Change();
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sBitBtn3Click();
    // The controller, while the engine's events still reach the window.

signals:
    // The window has closed (after FormClose).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateControls();
    // The radio button of a choice.
    QRadioButton *RadioOf(TCaptureMode mode) const;
    QRadioButton *RadioOf(TContainer container) const;
    QRadioButton *RadioOf(TQuality quality) const;
    // Every text of the window in the language of the windows.
    void RetranslateUi();
    // The device lists and, when they are empty, why.
    void ShowDeviceLists();
    // The line under the folder: the schedule's, else the last saved file.
    void ShowStatusLine();
    // The meter follows the recording's sound (hidden without one).
    void UpdateSoundLevel();
    // Idle, recording or paused, as the controller last showed it.
    TrayIcon::State RecordingState() const;
    void FormCreate();
    void FormClose();
    void RestyleGlyphs();
    // Binds the box's combination to the action and says when it is taken.
    // The first binding (at start-up) takes a combination as it was saved.
    // conflict: the untranslated text of the refusal.
    void BindHotKey(HotKeyEdit *box, THotKeyAction action, bool first, const char *conflict);
    void ReleaseHotKeys();
    void CreateTrayAndNotice();
    void UpdateTrayState();

    std::unique_ptr<THotKeyBinding> hotKeys_;

    bool closedOnce_ = false;
    // The settings were read into the controls: only then are they saved.
    bool settingsLoaded_ = false;
    QString lastChosenFolder_;
    QString lastSavedFile_;
    // The schedule's line, and whether the stop button is enabled for it.
    QString scheduleText_;
    bool stopCancelsSchedule_ = false;
    QTimer *levelTimer_ = nullptr;
    // Where the level bar stands when it is the only one.
    QRect soundLevelPlace_;
    // The save folder as the settings file holds it, and as the box shows it.
    std::string loadedFolder_;
    QString loadedFolderShown_;
    TRecordState recordState_ = TRecordState::Idle;
};
