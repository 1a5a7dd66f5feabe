/*
 * Runs the main window's behaviour: the handlers copy the user's choices into the shared pub::
 * values, and the record, stop and preview buttons pass on to the attached controller, which
 * answers through the TRecordingView overrides. The constructor creates the controls, loads the
 * settings into them, then binds the hotkeys and makes the tray icon, each step using what the one
 * before left. Closing writes the settings, raises pub::AppClosing, ends a running countdown and
 * releases the hotkeys. Controller, Schedule and the other forms may be absent, so they are tested
 * before use.
 */
#include "ui/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "recording/HotKeyBinding.h"
#include "recording/RecordingSchedule.h"
#include "state/Choices.h"
#include "state/Settings.h"
#include "state/SharedState.h"
#include "ui/AboutDialog.h"
#include "ui/Controls.h"
#include "ui/CountdownWindow.h"
#include "ui/Forms.h"
#include "ui/GlyphIndex.h"
#include "ui/HotKeyEdit.h"
#include "ui/Language.h"
#include "ui/MessageBox.h"
#include "ui/PreviewWindow.h"
#include "ui/RegionOverlay.h"
#include "ui/SavedNotice.h"
#include "ui/ScheduleDialog.h"
#include "ui/ScreenLayout.h"
#include "ui/Skin.h"
#include "ui/TitleBar.h"
#include "ui/TrayIcon.h"
#include "ui/WatermarkDialog.h"

namespace {

// The stop box's conflict, also what entering one combination in both
// boxes shows.
const char *const kStopConflictText = QT_TRANSLATE_NOOP("TForm1", "[结束]热键设置有冲突");
// These texts are only marked for translation here; BindHotKey passes them to tr() when it shows
// one, so the language in use at that moment applies.
const char *const kStartPauseConflictText = QT_TRANSLATE_NOOP("TForm1", "[开始/暂停]热键设置有冲突");
// The refusals when the program starts.
const char *const kStartPauseTakenText = QT_TRANSLATE_NOOP("TForm1", "[开始/暂停]热键有冲突");
const char *const kStopTakenText = QT_TRANSLATE_NOOP("TForm1", "[结束]热键有冲突");

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string S(const QString &s)
{
    return s.toStdString();
}

}  // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    Form1 = this;
    // The handlers call through these hooks at the moment of use, so a replacement set after
    // construction takes effect at once.
    ChooseFolder = [this] {
        return QFileDialog::getExistingDirectory(this, tr("选择文件夹"), FolderDialogStart());
    };
    OpenFolderInShell = [this](const QString &folder) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            ::ShowMessage(tr("没有可以打开文件夹的程序（xdg-open）：%1").arg(folder), this);
    };
    OpenFileInShell = [this](const QString &file) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            ::ShowMessage(tr("没有可以打开文件的程序（xdg-open）：%1").arg(file), this);
    };
    CreateControls();

    FormCreate();
}

TForm1::~TForm1()
{
    // Covers a window destroyed without a close event. After a normal close FormClose has already
    // released the hotkeys, so Release then runs a second time.
    ReleaseHotKeys();
    // Cleared only while it still points here: a window made later has put itself in Form1 and
    // must stay there.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed. The texts were set from code,
    // so they have to be set again.
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QWidget::changeEvent(event);
}

// Called by the timer and by SetStopEnabled. A negative level means there is nothing to show and
// hides the bar.
void TForm1::UpdateSoundLevel()
{
    const double level = Controller ? Controller->SoundLevel() : -1;
    // The microphone is asked for only when the main level exists, so the second bar never stands
    // alone.
    const double microphone = Controller && level >= 0 ? Controller->MicrophoneLevel() : -1;
    sSoundLevel->SetLevel(std::max(level, 0.0));
    sSoundLevel2->SetLevel(std::max(microphone, 0.0));
    // One bar, or two of half its height in its place.
    const QRect &place = soundLevelPlace_;
    // The odd row left by the halving separates the bars. A place at y 434 with height 9 gives
    // half = 4: the upper bar fills rows 434 to 437, row 438 stays free and the lower bar fills
    // 439 to 442.
    const int half = (place.height() - 1) / 2;
    sSoundLevel->setGeometry(microphone >= 0 ? QRect(place.x(), place.y(), place.width(), half) : place);
    sSoundLevel2->setGeometry(place.x(), place.bottom() + 1 - half, place.width(), half);
    sSoundLevel->setToolTip(microphone >= 0 ? tr("电脑播放的声音的音量") : tr("声音输入的音量"));
    sSoundLevel->setVisible(level >= 0);
    sSoundLevel2->setVisible(microphone >= 0);
}

void TForm1::FormCreate()
{
    LoadSettings();
    // Reads the index that LoadSettings has just stored, so it must come after that call; -1
    // stands for no camera.
    sRadioButton3->setEnabled(pub::VideoDeviceIndex != -1);
    // The first filling of the lists. RetranslateUi left them out while the controls were being
    // created, because settingsLoaded_ was still false.
    ShowDeviceLists();

    hotKeys_ = std::make_unique<THotKeyBinding>([this](THotKeyAction action) {
        if (action == THotKeyAction::StartPause)
            StartPauseRequested();
        else
            StopRequested();
    });
    // Takes the combinations LoadSettings put into the boxes. With first = true the focus stays
    // where it is and OnHotKeysChanged is not called.
    BindHotKey(HotKey1, THotKeyAction::StartPause, true, kStartPauseTakenText);
    BindHotKey(HotKey2, THotKeyAction::Stop, true, kStopTakenText);
    CreateTrayAndNotice();
}

QString TForm1::FolderDialogStart() const
{
    // The current save folder, else the last one picked, else the videos
    // folder: never a "Desktop" that may not exist.
    const QString current = sEdit1->text().trimmed();
    if (!current.isEmpty() && QFileInfo(current).isDir())
        return current;
    return lastChosenFolder_.isEmpty() ? QString::fromStdString(pub::GetSpecialFolderPath()) : lastChosenFolder_;
}

// Combines two inputs, the stop button and recordState_. A waiting schedule also enables the stop
// button, but recordState_ is then still Idle, so the answer remains Idle.
TrayIcon::State TForm1::RecordingState() const
{
    // A recording that is being stopped is over for the user.
    if (!sBitBtn2->isEnabled())
        return TrayIcon::State::Idle;
    switch (recordState_) {
    case TRecordState::Recording: return TrayIcon::State::Recording;
    case TRecordState::Paused: return TrayIcon::State::Paused;
    case TRecordState::Idle: break;
    }
    return TrayIcon::State::Idle;
}

// Has to run after a change of either input of RecordingState, which is why both ShowRecordState
// and SetStopEnabled call it. Tray is null until CreateTrayAndNotice has run.
void TForm1::UpdateTrayState()
{
    if (Tray)
        Tray->SetState(RecordingState());
}

void TForm1::RecordingSaved(const std::string &path)
{
    const QString file = QString::fromStdString(path);
    // The full path is kept even while a schedule's line hides it; ShowStatusLine shows the file
    // name once that line is empty again.
    lastSavedFile_ = file;
    ShowStatusLine();
    if (Notice)
        Notice->Show(file);
}

void TForm1::Attach(TRecordingController *controller)
{
    // Only the pointer is kept; the window never deletes the controller.
    Controller = controller;
}

void TForm1::LoadSettings()
{
    const TSettings saved = settings::Load(settings::TSettingsPart::Window);
    pub::CaptureMode = saved.CaptureMode;
    pub::Container = saved.Container;
    pub::Quality = saved.Quality;
    pub::FrameRate = saved.FrameRate;
    // Entry i of the menu belongs to kFrameRates[i]. setChecked does not emit triggered, so
    // ticking an entry here does not write pub::FrameRate a second time.
    for (size_t i = 0; i < FrameRateActions.size(); ++i)
        FrameRateActions[i]->setChecked(choice::kFrameRates[i] == saved.FrameRate);
    pub::VideoDeviceIndex = saved.VideoDevice;
    pub::AudioDeviceIndex = saved.AudioDevice;
    // setChecked does not emit clicked, so the radio handlers do not run; that is why the pub::
    // values are assigned directly above.
    RadioOf(saved.CaptureMode)->setChecked(true);
    RadioOf(saved.Container)->setChecked(true);
    RadioOf(saved.Quality)->setChecked(true);
    HotKey1->SetHotKey(saved.StartPauseHotKey);
    HotKey2->SetHotKey(saved.StopHotKey);
    loadedFolder_ = saved.SaveFolder;
    sEdit1->setText(Q(loadedFolder_));
    // Read back from the box, so that SaveFolderBytes later compares with exactly what the box
    // returns.
    loadedFolderShown_ = sEdit1->text();
    sCheckBox1->setChecked(saved.RecordCursor);
    sTrackBar1->SetPosition(saved.HueOffset);
    // The handler is called directly to bring a saved shift to the skin and the glyphs.
    if (sTrackBar1->value() != 0)
        sTrackBar1UserChange();
    // Set last: from here on FormClose may write the settings and RetranslateUi may refill the
    // device lists.
    settingsLoaded_ = true;
}

// Converting invalid UTF-8 to QString puts replacement characters in place of the bad bytes, and
// converting back would name another folder. Any edit that changes the text switches to the box's
// text, and restoring the same text brings the original bytes back.
std::string TForm1::SaveFolderBytes() const
{
    // A name that is not valid UTF-8 cannot be shown as it is; while the
    // user leaves it alone it is used and saved byte for byte.
    return sEdit1->text() == loadedFolderShown_ ? loadedFolder_ : S(sEdit1->text());
}

// Choices whose handlers keep pub:: up to date are taken from there; the hotkeys, folder, pointer
// box and hue are read from the controls, which hold their only current value.
bool TForm1::SaveSettings(std::string *error)
{
    TSettings now;
    now.CaptureMode = pub::CaptureMode;
    now.Container = pub::Container;
    now.VideoDevice = pub::VideoDeviceIndex;
    now.AudioDevice = pub::AudioDeviceIndex;
    now.Quality = pub::Quality;
    now.FrameRate = pub::FrameRate;
    now.StartPauseHotKey = HotKey1->HotKey();
    now.StopHotKey = HotKey2->HotKey();
    now.SaveFolder = SaveFolderBytes();
    now.RecordCursor = sCheckBox1->isChecked();
    now.HueOffset = sTrackBar1->value();
    return settings::SaveWindow(now, error);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A window can get more than one close event. FormClose runs for the first only, while
    // closed() is emitted for each.
    if (!closedOnce_) {
        closedOnce_ = true;
        FormClose();
    }
    event->accept();
    emit closed();
}

void TForm1::FormClose()
{
    // Closed before the settings were read (a signal during start-up):
    // the controls hold defaults, not the user's settings.
    std::string error;
    // A failed save is reported but does not stop the closing.
    if (settingsLoaded_ && !SaveSettings(&error))
        ::ShowMessage(Q(error), this);
    // Raised before the countdown is closed, since RunCountdown also tests it right after showing
    // the countdown window.
    pub::AppClosing = 1;
    // A countdown that runs ends at once.
    if (Form4)
        Form4->close();
    ReleaseHotKeys();
}

// These handlers hang on clicked, which follows the user's action and not setChecked. They only
// record the choice; SaveSettings writes it to the file on closing.
void TForm1::sRadioButton1Click() { pub::CaptureMode = TCaptureMode::FullScreen; }
void TForm1::sRadioButton2Click() { pub::CaptureMode = TCaptureMode::Region; }
void TForm1::sRadioButton3Click() { pub::CaptureMode = TCaptureMode::Camera; }
void TForm1::sRadioButton4Click() { pub::Container = TContainer::Mp4; }
void TForm1::sRadioButton5Click() { pub::Container = TContainer::Avi; }
void TForm1::sRadioButton6Click() { pub::Container = TContainer::Wmv; }
void TForm1::sRadioButton11Click() { pub::Quality = TQuality::Standard; }
void TForm1::sRadioButton12Click() { pub::Quality = TQuality::High; }

void TForm1::sRadioButton13MouseUp()
{
    // The signal reports a release of the mouse, not a choice, so the button's checked state
    // decides.
    if (sRadioButton13->isChecked())
        pub::Quality = TQuality::Original;
}

// The position in the box is the device index, so FillDeviceBox must add the entries in the order
// of the pub:: lists, without leaving one out.
void TForm1::sComboBox1Change() { pub::VideoDeviceIndex = sComboBox1->currentIndex(); }
void TForm1::sComboBox2Change() { pub::AudioDeviceIndex = sComboBox2->currentIndex(); }

void TForm1::sButton1Click()
{
    QString folder = ChooseFolder ? ChooseFolder() : QString();
    if (folder.isEmpty())
        return;
    // Remembered apart from the box: FolderDialogStart falls back to it when the box later holds
    // something that is not a folder.
    lastChosenFolder_ = folder;
    sEdit1->setText(folder);
}

void TForm1::sButton2Click()
{
    // The box text goes through SaveFolderPath first, and a result that is empty or no existing
    // folder opens nothing and shows no message.
    const QString folder = Q(settings::SaveFolderPath(S(sEdit1->text().trimmed())));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (OpenFolderInShell)
        OpenFolderInShell(folder);
}

void TForm1::sTrackBar1UserChange()
{
    Skin &skin = Skin::Instance();
    // Ignores calls that arrive while the skin is changing, and a position the skin already has,
    // so the windows are not restyled for nothing.
    if (skin.Changing() || skin.HueOffset() == sTrackBar1->value())
        return;
    skin.BeginUpdate();
    skin.SetHueOffset(sTrackBar1->value());
    skin.EndUpdate();
    // Comes after EndUpdate, so that the button icons are fetched again with the new hue in force.
    RestyleGlyphs();
}

void TForm1::N5Click()
{
    if (Form6)
        Form6->exec();
}

void TForm1::TimedRecordingClick()
{
    // Made on first use and then kept, so later clicks show the same window. It is shown without
    // exec(), so this handler returns at once.
    if (!TimedRecordingWindow) {
        TimedRecordingWindow = new ScheduleDialog(this);
        // Schedule is looked up when the callback runs, not when the window is made; without one,
        // setting a time is answered with RecordingRuns.
        TimedRecordingWindow->OnSet = [this](const TSchedule &schedule) {
            return Schedule ? Schedule->Set(schedule) : TScheduleOutcome::RecordingRuns;
        };
        TimedRecordingWindow->OnCancel = [this] {
            if (Schedule)
                Schedule->Cancel();
        };
    }
    TimedRecordingWindow->ShowScheduled(!scheduleText_.isEmpty());
    TimedRecordingWindow->show();
    TimedRecordingWindow->raise();
    TimedRecordingWindow->activateWindow();
}

void TForm1::ChooseSharedScreenAgainClick()
{
    std::string error;
    // The notice below promises that the desktop will ask again, so it is shown only after the
    // token has really been forgotten.
    if (!settings::ForgetScreenCastToken(&error)) {
        ShowMessage(error);
        return;
    }
    ShowNotice(tr("下次录制时，桌面会再问要共享哪个屏幕。").toStdString());
}

void TForm1::ShowSchedule(const std::string &text)
{
    scheduleText_ = QString::fromStdString(text);
    ShowStatusLine();
    if (TimedRecordingWindow)
        TimedRecordingWindow->ShowScheduled(!scheduleText_.isEmpty());
    if (Tray)
        Tray->SetSchedule(scheduleText_);
    // The stop button cancels a start that waits.
    const bool waiting = Schedule && Schedule->Waiting();
    if (waiting && !sBitBtn2->isEnabled()) {
        // Enabled directly and not through SetStopEnabled, which would also start the sound
        // meter's timer. The flag remembers that the schedule enabled the button, so that only
        // this is undone later.
        sBitBtn2->setEnabled(true);
        stopCancelsSchedule_ = true;
    } else if (!waiting && stopCancelsSchedule_) {
        stopCancelsSchedule_ = false;
        // If the wait ended because the recording began, the state is no longer Idle and the
        // button must stay enabled to stop it.
        if (recordState_ == TRecordState::Idle)
            sBitBtn2->setEnabled(false);
    }
}

// The schedule's line wins over the last saved file. The file's line shows the bare name and keeps
// the full path in the tooltip.
void TForm1::ShowStatusLine()
{
    if (!scheduleText_.isEmpty()) {
        sLabel7->setText(scheduleText_);
        sLabel7->setToolTip(QString());
    } else if (!lastSavedFile_.isEmpty()) {
        sLabel7->setText(tr("上次保存：%1").arg(QFileInfo(lastSavedFile_).fileName()));
        sLabel7->setToolTip(lastSavedFile_);
    } else {
        sLabel7->clear();
    }
}

void TForm1::N2Click()
{
    if (Form5)
        Form5->exec();
}

void TForm1::N4Click()
{
    // Goes through closeEvent, so quitting from the menu saves the settings as closing the window
    // does.
    close();
}

// Used at start-up and after each change of a box. WaitingForKey needs no answer, because the
// combination is not complete yet.
void TForm1::BindHotKey(HotKeyEdit *box, THotKeyAction action, bool first, const char *conflict)
{
    switch (hotKeys_->Bind(action, box->HotKey(), first)) {
    case THotKeyBound::Conflict: ::ShowMessage(tr(conflict), this); break;
    case THotKeyBound::Grabbed:
        // After the user's change the focus moves to the folder box, so that further keys do not
        // land in the hotkey box.
        if (!first)
            sEdit1->setFocus();
        break;
    case THotKeyBound::NotGrabbed:
        if (!first && OnHotKeysChanged)
            OnHotKeysChanged();
        break;
    case THotKeyBound::WaitingForKey: break;
    }
}

void TForm1::HotKeysApplyAtNextStart()
{
    ShowNotice(tr("桌面现在不能改绑热键，新的热键在下次启动时生效。").toStdString());
}

void TForm1::ReleaseHotKeys()
{
    if (hotKeys_)
        hotKeys_->Release();
}

void TForm1::HotKey1Change()
{
    BindHotKey(HotKey1, THotKeyAction::StartPause, false, kStartPauseConflictText);
}

void TForm1::HotKey2Change()
{
    BindHotKey(HotKey2, THotKeyAction::Stop, false, kStopConflictText);
}

void TForm1::StartPauseRequested()
{
    sBitBtn1Click();
}

void TForm1::StopRequested()
{
    // The hotkey and the tray come this way, and may find the window minimised by the countdown.
    // The stop button calls sBitBtn2Click directly and needs no restoring.
    sBitBtn2Click();
    if (isMinimized())
        RestoreMainWindow();
}

void TForm1::sBitBtn1Click()
{
    if (Controller)
        Controller->RecordAction();
}
void TForm1::sBitBtn2Click()
{
    // A waiting start has priority: the click cancels it and does not reach the controller.
    if (Schedule && Schedule->Waiting())
        Schedule->Cancel();
    else if (Controller)
        Controller->StopAction();
}
void TForm1::sBitBtn3Click()
{
    if (Controller)
        Controller->PreviewAction();
}
bool TForm1::RecordEnabled() const { return sBitBtn1->isEnabled(); }
void TForm1::SetRecordEnabled(bool enabled) { sBitBtn1->setEnabled(enabled); }

void TForm1::ShowRecordState(TRecordState state)
{
    // Stored first, because UpdateTrayState below reads it and RetranslateUi later makes the
    // caption from it.
    recordState_ = state;
    sBitBtn1->setText(QString::fromStdString(TRecordingController::RecordButtonCaption(state)));
    // Comes after the new caption, since SetGlyph also fits the button's width to its text. Paused
    // shows the record glyph again.
    SetGlyph(sBitBtn1, state == TRecordState::Recording ? kGlyphPause : kGlyphRecord);
    UpdateTrayState();
}

bool TForm1::StopEnabled() const { return sBitBtn2->isEnabled(); }
void TForm1::SetStopEnabled(bool enabled)
{
    sBitBtn2->setEnabled(enabled);
    UpdateTrayState();
    // The sound meter runs while a recording does.
    if (enabled)
        levelTimer_->start();
    else
        levelTimer_->stop();
    // Brings the bars up to date at once: after a stop no further tick would do it, and after a
    // start the first tick is still one interval away.
    UpdateSoundLevel();
}
void TForm1::SetPreviewEnabled(bool enabled) { sBitBtn3->setEnabled(enabled); }
void TForm1::SetElapsedText(const std::string &text)
{
    sLabel2->setText(QString::fromStdString(text));
    if (Tray)
        Tray->SetElapsed(sLabel2->text());
}
std::string TForm1::SaveFolderText() const { return SaveFolderBytes(); }

void TForm1::ShowNotice(const std::string &text)
{
    // The engine waits for its event handlers: the box opens once the
    // handler has returned.
    const QString message = QString::fromStdString(text);
    // The message is copied into the lambda, as text may be gone by then. With the window as
    // context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this, message] { ::ShowMessage(message, this); });
}

void TForm1::RestoreMainWindow()
{
    showNormal();
    raise();
    activateWindow();
}
void TForm1::ShowMessage(const std::string &text)
{
    // After the countdown the window is minimised; a box over a minimised
    // window is not shown by every window manager.
    if (isMinimized())
        RestoreMainWindow();
    ::ShowMessage(QString::fromStdString(text), this);
}

TScreenArea TForm1::PrimaryScreenRect() const
{
    return PrimaryScreenRootRect();
}

std::optional<TScreenArea> TForm1::ChooseRegion()
{
    return Form3 ? Form3->somethingTodo() : std::nullopt;
}

TRegionPick TForm1::ChooseRegionOn(const TScreenStill &still)
{
    // Without an overlay or without pixels the result is an empty pick, the same as choosing
    // nothing.
    if (!Form3 || still.Pixels.empty())
        return {};
    // The overlay shows the still picture instead of a snapshot of its own:
    // a copy, which the overlay keeps after the still is gone.
    QImage picture = QImage(still.Pixels.data(), still.Width, still.Height, still.Stride, QImage::Format_RGB32).copy();
    // The overlay's own snapshot source is set aside and put back before returning. The temporary
    // one refers to the local picture and must not outlive this call.
    std::function<QImage()> snapshot = Form3->TakeSnapshot;
    Form3->TakeSnapshot = [&picture] { return picture; };
    Form3->SharedMonitor = still.Monitor;
    // Runs the selection to its end; only then can WindowWanted tell what the user asked for, so
    // the two calls must keep this order.
    TRegionPick pick{Form3->somethingTodo(), false};
    pick.Window = Form3->WindowWanted();
    Form3->TakeSnapshot = snapshot;
    return pick;
}

void TForm1::RunCountdown()
{
    if (!Form4)
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->geometry();
        // Centres on the primary screen, adding its origin because that need not be 0. A window
        // 200 wide on a screen 1920 wide at x = 1920 goes to 1920 + 860 = 2780.
        Form4->move(g.x() + (g.width() - Form4->width()) / 2, g.y() + (g.height() - Form4->height()) / 2);
    }
    Form4->SetCount(pub::CountdownSeconds);
    Form4->Timer1->start();
    Form4->show();
    showMinimized();
    // The countdown ticks on this thread's event loop; a local loop sleeps
    // until the window goes off the screen, at the countdown's end, when a
    // command cancels it, or when the program closes.
    if (pub::AppClosing)
        Form4->close();
    QEventLoop wait;
    connect(Form4, &TForm4::hidden, &wait, &QEventLoop::quit);
    // If the window has already gone, its hidden signal came before the connection and the loop
    // would never end, so it is entered only while the window is visible.
    if (Form4->isVisible())
        wait.exec();
}

void TForm1::CancelCountdown()
{
    // Closing hides the window, which ends the loop in RunCountdown. That function returns
    // nothing, so a cancelled countdown looks to its caller like a finished one.
    if (Form4)
        Form4->close();
}

void TForm1::ShowPreview()
{
    if (Form2) {
        Form2->show();
        Form2->raise();
    }
}

void TForm1::ClosePreview()
{
    if (Form2)
        Form2->close();
}

bool TForm1::PreviewShowing() const
{
    return Form2 && Form2->Showing();
}

void TForm1::PreviewShownChanged(bool shown)
{
    if (Controller)
        Controller->PreviewShownChanged(shown);
}

void TForm1::PaintPreview(const TPictureView &picture)
{
    // Without a preview window the picture is simply dropped.
    if (Form2)
        Form2->PaintFrame(picture.Pixels, picture.Width, picture.Height, picture.Stride);
}
