#include "ui/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "state/Choices.h"
#include "state/DeviceLists.h"
#include "state/SharedState.h"
#include "state/SettingsKeys.h"
#include "platform/GlobalHotKeys.h"
#include "platform/VirtualKeys.h"
#include "platform/SessionType.h"
#include "platform/XdgPaths.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Glyphs.h"
#include "ui/HotKeyEdit.h"
#include "ui/Language.h"
#include "ui/MessageBox.h"
#include "ui/ScreenLayout.h"
#include "ui/SavedNotice.h"
#include "ui/Skin.h"
#include "ui/TitleBar.h"
#include "ui/TrayIcon.h"
#include "ui/PreviewWindow.h"
#include "ui/RegionOverlay.h"
#include "ui/CountdownWindow.h"
#include "ui/AboutDialog.h"
#include "ui/WatermarkDialog.h"

namespace {

// The stop box's conflict, also what entering one combination in both
// boxes shows.
const char *const kStopConflictText = QT_TRANSLATE_NOOP("TForm1", "[结束]热键设置有冲突");
const char *const kStartPauseConflictText = QT_TRANSLATE_NOOP("TForm1", "[开始/暂停]热键设置有冲突");
// The refusals when the program starts.
const char *const kStartPauseTakenText = QT_TRANSLATE_NOOP("TForm1", "[开始/暂停]热键有冲突");
const char *const kStopTakenText = QT_TRANSLATE_NOOP("TForm1", "[结束]热键有冲突");

// How often the sound meter is brought up to date while recording.
constexpr int kLevelIntervalMs = 100;

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string S(const QString &s)
{
    return s.toStdString();
}

QGroupBox *MakeGroup(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, h);
    box->setAlignment(Qt::AlignHCenter);
    return box;
}

template <class T>
T *Place(T *control, const char *name, int x, int y, int w, int h)
{
    control->setObjectName(QString::fromLatin1(name));
    if (w > 0 && h > 0)
        control->setGeometry(x, y, w, h);
    else {
        control->adjustSize();
        control->move(x, y);
    }
    return control;
}

QRadioButton *MakeRadio(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *b = Place(new QRadioButton(parent), name, x, y, w + 12, h);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QComboBox *MakeDeviceBox(QWidget *parent, const char *name, int x, int y)
{
    auto *box = Place(new QComboBox(parent), name, x, y, 540, 21);
    box->setEditable(false);
    return box;
}

// An entry of a device list as the list shows it: the devices by their
// names (after the input's "audio=" prefix), the program's own words in the
// language of the windows.
QString DeviceEntryText(const std::string &entry)
{
    if (entry == pub::kNoSoundEntry)
        return TForm1::tr("不录制任何声音");
    const std::string monitor = pub::MonitorEntryName("");
    const std::string head = monitor.substr(0, monitor.size() - 1), tail = monitor.substr(monitor.size() - 1);
    const size_t at = entry.find(head);
    if (at != std::string::npos && (at == 0 || entry.compare(0, at, "audio=") == 0) &&
        entry.size() > at + monitor.size() && entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0)
        return Q(entry.substr(0, at)) + TForm1::tr("电脑播放的声音 (%1)")
                                            .arg(Q(entry.substr(at + head.size(), entry.size() - at - monitor.size())));
    return Q(entry);
}

void FillDeviceBox(QComboBox *box, const std::vector<std::string> *entries, int index)
{
    box->blockSignals(true);
    box->clear();
    if (entries) {
        for (const std::string &e : *entries) {
            box->addItem(DeviceEntryText(e));
            box->setItemData(box->count() - 1, int(Qt::AlignCenter), Qt::TextAlignmentRole);
        }
    }
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    box->blockSignals(false);
}

QPushButton *MakeGlyphButton(QWidget *parent, const char *name, int x, int y, int glyph)
{
    auto *b = Place(new QPushButton(parent), name, x, y, 66, 31);
    b->setProperty("glyph", glyph);
    return b;
}

void SetCaption(QAbstractButton *b, const QString &text)
{
    b->setText(text);
    FitWidth(b);
}

// Labels placed without a size take the size of their text.
void SetCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

}  // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    Form1 = this;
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
    ReleaseHotKeys();
    // No event of the engine reaches the window from here on.
    EventsMuted = true;
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Kestrova"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    setFixedSize(kClientWidth, kClientHeight + TitleBar::kHeight);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N5 = PopupMenu1->addAction(QString());
    N5->setObjectName(QStringLiteral("N5"));
    // The languages, each named in its own.
    LanguageMenu = new QMenu(PopupMenu1);
    LanguageMenu->setObjectName(QStringLiteral("LanguageMenu"));
    PopupMenu1->addMenu(LanguageMenu);
    auto *languages = new QActionGroup(LanguageMenu);
    LanguageChinese = LanguageMenu->addAction(QStringLiteral("中文"));
    LanguageChinese->setObjectName(QStringLiteral("LanguageChinese"));
    LanguageEnglish = LanguageMenu->addAction(QStringLiteral("English"));
    LanguageEnglish->setObjectName(QStringLiteral("LanguageEnglish"));
    for (QAction *a : {LanguageChinese, LanguageEnglish}) {
        a->setCheckable(true);
        languages->addAction(a);
    }
    connect(LanguageChinese, &QAction::triggered, this, [] { language::Apply(QString::fromLatin1(language::kChinese)); });
    connect(LanguageEnglish, &QAction::triggered, this, [] { language::Apply(QString::fromLatin1(language::kEnglish)); });
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QString());
    N2->setObjectName(QStringLiteral("N2"));
    N3 = PopupMenu1->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    N4 = PopupMenu1->addAction(QString());
    N4->setObjectName(QStringLiteral("N4"));
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    sTitleBar1 = new TitleBar(this, QStringLiteral("Kestrova"), QStringLiteral("v2021.5.18.1"), PopupMenu1, true);
    sTitleBar1->setObjectName(QStringLiteral("TitleBar"));
    frame->addWidget(sTitleBar1);
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setAttribute(Qt::WA_StyledBackground, true);
    ClientArea->setFixedSize(kClientWidth, kClientHeight);
    frame->addWidget(ClientArea);
    QWidget *c = ClientArea;

    sGroupBox1 = MakeGroup(c, "sGroupBox1", 8, 8, 321, 73);
    sRadioButton1 = MakeRadio(sGroupBox1, "sRadioButton1", 16, 40, 47, 17);
    sRadioButton2 = MakeRadio(sGroupBox1, "sRadioButton2", 129, 40, 47, 17);
    sRadioButton3 = MakeRadio(sGroupBox1, "sRadioButton3", 242, 40, 59, 17);
    sRadioButton1->setChecked(true);

    sGroupBox2 = MakeGroup(c, "sGroupBox2", 334, 8, 321, 73);
    sRadioButton4 = MakeRadio(sGroupBox2, "sRadioButton4", 16, 40, 43, 17);
    sRadioButton5 = MakeRadio(sGroupBox2, "sRadioButton5", 132, 40, 40, 17);
    sRadioButton6 = MakeRadio(sGroupBox2, "sRadioButton6", 248, 40, 47, 17);
    sRadioButton4->setChecked(true);

    sGroupBox3 = MakeGroup(c, "sGroupBox3", 8, 87, 648, 73);
    sLabel5 = Place(new QLabel(sGroupBox3), "sLabel5", 16, 38, 0, 0);
    sComboBox2 = MakeDeviceBox(sGroupBox3, "sComboBox2", 93, 34);

    sGroupBox7 = MakeGroup(c, "sGroupBox7", 8, 166, 648, 73);
    sLabel6 = Place(new QLabel(sGroupBox7), "sLabel6", 16, 38, 0, 0);
    sComboBox1 = MakeDeviceBox(sGroupBox7, "sComboBox1", 93, 35);

    sGroupBox4 = MakeGroup(c, "sGroupBox4", 8, 253, 321, 73);
    sRadioButton11 = MakeRadio(sGroupBox4, "sRadioButton11", 16, 40, 47, 17);
    sRadioButton12 = MakeRadio(sGroupBox4, "sRadioButton12", 132, 40, 47, 17);
    sRadioButton13 = new MouseUpRadioButton(sGroupBox4);
    Place(sRadioButton13, "sRadioButton13", 248, 40, 59, 17);
    sRadioButton12->setChecked(true);

    sGroupBox6 = MakeGroup(c, "sGroupBox6", 334, 253, 321, 73);
    sLabel3 = Place(new QLabel(sGroupBox6), "sLabel3", 24, 24, 0, 0);
    HotKey1 = Place(new HotKeyEdit(sGroupBox6), "HotKey1", 24, 42, 89, 19);
    sLabel4 = Place(new QLabel(sGroupBox6), "sLabel4", 184, 24, 0, 0);
    HotKey2 = Place(new HotKeyEdit(sGroupBox6), "HotKey2", 184, 42, 89, 19);
    HotKey1->SetHotKey(hotkey::kDefaultStartPause);
    HotKey2->SetHotKey(hotkey::kDefaultStop);

    sGroupBox5 = MakeGroup(c, "sGroupBox5", 8, 332, 647, 73);
    sEdit1 = Place(new QLineEdit(sGroupBox5), "sEdit1", 16, 40, 401, 21);
    sButton1 = Place(new QPushButton(sGroupBox5), "sButton1", 432, 38, 75, 25);
    sButton2 = Place(new QPushButton(sGroupBox5), "sButton2", 528, 38, 86, 25);

    // The last saved file, in the gap under the save-folder box.
    sLabel7 = Place(new QLabel(c), "sLabel7", 16, 406, 420, 15);
    sLabel1 = Place(new QLabel(c), "sLabel1", 16, 431, 0, 0);
    sLabel2 = Place(new QLabel(QStringLiteral("00:00:00"), c), "sLabel2", 71, 428, 72, 19);
    sLabel2->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    // Tahoma is rarely installed here; let the time fit whatever font stands in.
    sLabel2->resize(100, 19);
    // The level of the sound coming in, beside the time; shown while a
    // recording with sound runs.
    sSoundLevel = Place(new LevelMeter(c), "sSoundLevel", 174, 434, 66, 9);
    sSoundLevel->hide();
    levelTimer_ = new QTimer(this);
    levelTimer_->setInterval(kLevelIntervalMs);
    connect(levelTimer_, &QTimer::timeout, this, &TForm1::UpdateSoundLevel);
    sTrackBar1 = Place(new TrackBar(c), "sTrackBar1", 250, 427, 79, 28);
    sTrackBar1->setRange(0, 360);
    sTrackBar1->setPageStep(24);
    sTrackBar1->SetPosition(0);
    sCheckBox1 = Place(new QCheckBox(c), "sCheckBox1", 347, 431, 73, 17);
    sCheckBox1->setChecked(true);
    sBitBtn3 = MakeGlyphButton(c, "sBitBtn3", 436, 422, kGlyphPreview);
    sBitBtn1 = MakeGlyphButton(c, "sBitBtn1", 512, 422, kGlyphRecord);
    sBitBtn2 = MakeGlyphButton(c, "sBitBtn2", 587, 422, kGlyphStop);
    sBitBtn3->setEnabled(false);
    sBitBtn2->setEnabled(false);

    // The floating picture: bottom right, 250 pixels in from the right edge,
    // faint and never in the way of the mouse.
    sFloatButtons1 = new QLabel(c);
    sFloatButtons1->setObjectName(QStringLiteral("sFloatButtons1"));
    QPixmap sample(QStringLiteral(":/Sample.png"));
    sFloatButtons1->setPixmap(sample);
    sFloatButtons1->setGeometry(kClientWidth - sample.width() - 250, kClientHeight - sample.height(),
                                sample.width(), sample.height());
    sFloatButtons1->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *blend = new QGraphicsOpacityEffect(sFloatButtons1);
    blend->setOpacity(100.0 / 255.0);
    sFloatButtons1->setGraphicsEffect(blend);
    // Under the controls, so that it covers none of them.
    sFloatButtons1->lower();

    connect(sRadioButton1, &QRadioButton::clicked, this, &TForm1::sRadioButton1Click);
    connect(sRadioButton2, &QRadioButton::clicked, this, &TForm1::sRadioButton2Click);
    connect(sRadioButton3, &QRadioButton::clicked, this, &TForm1::sRadioButton3Click);
    connect(sRadioButton4, &QRadioButton::clicked, this, &TForm1::sRadioButton4Click);
    connect(sRadioButton5, &QRadioButton::clicked, this, &TForm1::sRadioButton5Click);
    connect(sRadioButton6, &QRadioButton::clicked, this, &TForm1::sRadioButton6Click);
    connect(sRadioButton11, &QRadioButton::clicked, this, &TForm1::sRadioButton11Click);
    connect(sRadioButton12, &QRadioButton::clicked, this, &TForm1::sRadioButton12Click);
    connect(sRadioButton13, &MouseUpRadioButton::mouseUp, this, &TForm1::sRadioButton13MouseUp);
    connect(sComboBox1, &QComboBox::activated, this, &TForm1::sComboBox1Change);
    connect(sComboBox2, &QComboBox::activated, this, &TForm1::sComboBox2Change);
    connect(sButton1, &QPushButton::clicked, this, &TForm1::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TForm1::sButton2Click);
    connect(sTrackBar1, &TrackBar::userChange, this, &TForm1::sTrackBar1UserChange);
    connect(HotKey1, &HotKeyEdit::changed, this, &TForm1::HotKey1Change);
    connect(HotKey2, &HotKeyEdit::changed, this, &TForm1::HotKey2Change);
    connect(sBitBtn1, &QPushButton::clicked, this, &TForm1::sBitBtn1Click);
    connect(sBitBtn2, &QPushButton::clicked, this, &TForm1::sBitBtn2Click);
    connect(sBitBtn3, &QPushButton::clicked, this, &TForm1::sBitBtn3Click);

    RestyleGlyphs();
    RetranslateUi();
}

void TForm1::RetranslateUi()
{
    N5->setText(tr("水印设置"));
    LanguageMenu->setTitle(tr("语言"));
    N2->setText(tr("关于我们"));
    N4->setText(tr("退出程序"));
    const bool english = language::Current() == QLatin1String(language::kEnglish);
    LanguageEnglish->setChecked(english);
    LanguageChinese->setChecked(!english);

    sGroupBox1->setTitle(tr("视频选项"));
    SetCaption(sRadioButton1, tr("全屏"));
    SetCaption(sRadioButton2, tr("区域"));
    SetCaption(sRadioButton3, tr("摄像头"));
    sGroupBox2->setTitle(tr("输出格式"));
    SetCaption(sRadioButton4, QStringLiteral("MP4"));
    SetCaption(sRadioButton5, QStringLiteral("AVI"));
    SetCaption(sRadioButton6, QStringLiteral("WMV"));
    sGroupBox3->setTitle(tr("音频选项"));
    SetCaption(sLabel5, tr("设备选择"));
    sGroupBox7->setTitle(tr("视频选项"));
    SetCaption(sLabel6, tr("设备选择"));
    sGroupBox4->setTitle(tr("画质设置"));
    SetCaption(sRadioButton11, tr("标清"));
    SetCaption(sRadioButton12, tr("高清"));
    SetCaption(sRadioButton13, tr("原画"));
    sGroupBox6->setTitle(tr("热键设置"));
    SetCaption(sLabel3, tr("开始/暂停"));
    SetCaption(sLabel4, tr("结束"));
    sGroupBox5->setTitle(tr("保存到文件夹"));
    SetCaption(sButton1, tr("更改目录"));
    SetCaption(sButton2, tr("打开文件夹"));
    SetCaption(sLabel1, tr("录制时长:"));
    sSoundLevel->setToolTip(tr("声音输入的音量"));
    SetCaption(sCheckBox1, tr("录制鼠标"));
    SetCaption(sBitBtn3, tr("预览"));
    const TrayIcon::State state = RecordingState();
    SetCaption(sBitBtn1, QString::fromStdString(TRecordingController::RecordButtonCaption(
                             state != TrayIcon::State::Idle, state == TrayIcon::State::Paused)));
    SetCaption(sBitBtn2, tr("结束"));
    if (!lastSavedFile_.isEmpty())
        sLabel7->setText(tr("上次保存：%1").arg(QFileInfo(lastSavedFile_).fileName()));
    if (settingsLoaded_)
        ShowDeviceLists();
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QWidget::changeEvent(event);
}

void TForm1::ShowDeviceLists()
{
    FillDeviceBox(sComboBox2, pub::AudioDeviceList.get(), pub::AudioDeviceIndex);
    FillDeviceBox(sComboBox1, pub::VideoDeviceList.get(), pub::VideoDeviceIndex);
    // Empty lists say why they are empty.
    const QString noCamera = sComboBox1->count() == 0 ? tr("没有找到摄像头") : QString();
    sRadioButton3->setToolTip(noCamera);
    sComboBox1->setPlaceholderText(noCamera);
    sComboBox2->setPlaceholderText(
        sComboBox2->count() == 0 ? tr("没有声音输入：声音服务器（PulseAudio 或 PipeWire）没有运行，或它没有输入")
                                 : QString());
}

void TForm1::UpdateSoundLevel()
{
    const double level = Controller ? Controller->SoundLevel() : -1;
    sSoundLevel->SetLevel(std::max(level, 0.0));
    sSoundLevel->setVisible(level >= 0);
}

int TForm1::GlyphOf(QPushButton *button) const
{
    return button->property("glyph").toInt();
}

void TForm1::SetGlyph(QPushButton *button, int index)
{
    button->setProperty("glyph", index);
    button->setIcon(CharImageList::Glyph(index));
    int size = qRound(CharImageList::kBaseSize * CharImageList::Scale(index));
    button->setIconSize(QSize(size, size));
    FitWidth(button);
}

void TForm1::RestyleGlyphs()
{
    for (QPushButton *b : {sBitBtn1, sBitBtn2, sBitBtn3})
        SetGlyph(b, GlyphOf(b));
    sTitleBar1->UpdateGlyphs();
}

void TForm1::FormCreate()
{
    LoadSettings();
    sRadioButton3->setEnabled(pub::VideoDeviceIndex != -1);
    ShowDeviceLists();

    hotKeys_ = std::make_unique<GlobalHotKeys>();
    if (hotKeys_->ConnectionFd() >= 0) {
        hotKeyNotifier_ = new QSocketNotifier(hotKeys_->ConnectionFd(), QSocketNotifier::Read, this);
        connect(hotKeyNotifier_, &QSocketNotifier::activated, this, [this] {
            hotKeys_->ProcessEvents([this](uint16_t mods, uint16_t key) { WMHotKey(mods, key); });
        });
    }
    RegisterStartupHotKey(HotKey1, nullptr, StartPauseHotkeyAtom, StartPauseHotkeyModifiers, StartPauseHotkeyKey,
                          kStartPauseTakenText);
    RegisterStartupHotKey(HotKey2, HotKey1, StopHotkeyAtom, StopHotkeyModifiers, StopHotkeyKey, kStopTakenText);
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

void TForm1::CreateTrayAndNotice()
{
    TrayIcon::Actions actions;
    actions.startPause = [this] { StartPauseRequested(); };
    actions.stop = [this] { StopRequested(); };
    actions.openFolder = [this] { sButton2Click(); };
    actions.showWindow = [this] { RestoreMainWindow(); };
    actions.quit = [this] { close(); };
    Tray = new TrayIcon(std::move(actions), this);
    Notice = new SavedNotice(this);
    Notice->OpenFile = [this](const QString &file) {
        if (OpenFileInShell)
            OpenFileInShell(file);
    };
    Notice->OpenFolder = [this](const QString &folder) {
        if (OpenFolderInShell)
            OpenFolderInShell(folder);
    };
    Notice->Fallback = [this](const QString &title, const QString &text) { Tray->ShowMessage(title, text); };
}

TrayIcon::State TForm1::RecordingState() const
{
    if (!sBitBtn2->isEnabled())
        return TrayIcon::State::Idle;
    return GlyphOf(sBitBtn1) == kGlyphPause ? TrayIcon::State::Recording : TrayIcon::State::Paused;
}

void TForm1::UpdateTrayState()
{
    if (Tray)
        Tray->SetState(RecordingState());
}

void TForm1::RecordingSaved(const std::string &path)
{
    const QString file = QString::fromStdString(path);
    lastSavedFile_ = file;
    sLabel7->setText(tr("上次保存：%1").arg(QFileInfo(file).fileName()));
    sLabel7->setToolTip(file);
    if (Notice)
        Notice->Show(file);
}

void TForm1::Attach(TRecordingEngine *engine, TRecordingController *controller)
{
    Engine = engine;
    Controller = controller;
}

void TForm1::LoadSettings()
{
    IniFile &ini = *pub::SettingsIni;

    // A value no choice has gives the key's default.
    pub::CaptureMode = choice::CaptureModeFromIni(ini.ReadInteger(cfg::kSection, cfg::kCaptureMode.Name,
                                                                  choice::IniNumber(cfg::kCaptureMode.Default)))
                           .value_or(cfg::kCaptureMode.Default);
    switch (pub::CaptureMode) {
    case TCaptureMode::FullScreen: sRadioButton1->setChecked(true); break;
    case TCaptureMode::Region: sRadioButton2->setChecked(true); break;
    case TCaptureMode::Camera: sRadioButton3->setChecked(true); break;
    }

    pub::Container = choice::ContainerFromIni(
                         ini.ReadString(cfg::kSection, cfg::kContainer.Name, choice::IniText(cfg::kContainer.Default)))
                         .value_or(cfg::kContainer.Default);
    switch (pub::Container) {
    case TContainer::Mp4: sRadioButton4->setChecked(true); break;
    case TContainer::Avi: sRadioButton5->setChecked(true); break;
    case TContainer::Wmv: sRadioButton6->setChecked(true); break;
    }

    pub::VideoDeviceIndex = ini.ReadInteger(cfg::kSection, cfg::kVideoDevice.Name, cfg::kVideoDevice.Default);
    const int videoCount = pub::VideoDeviceList ? int(pub::VideoDeviceList->size()) : 0;
    if (videoCount == 0)
        pub::VideoDeviceIndex = -1;
    else if (pub::VideoDeviceIndex < 0 || pub::VideoDeviceIndex >= videoCount)
        pub::VideoDeviceIndex = 0;

    pub::AudioDeviceIndex = ini.ReadInteger(cfg::kSection, cfg::kAudioDevice.Name, cfg::kAudioDevice.Default);
    const int audioCount = pub::AudioDeviceList ? int(pub::AudioDeviceList->size()) : 0;
    if (audioCount == 0)
        pub::AudioDeviceIndex = -1;
    else if (pub::AudioDeviceIndex < 0 || pub::AudioDeviceIndex >= audioCount)
        pub::AudioDeviceIndex = audioCount >= 2 ? 1 : 0;

    pub::Quality = choice::QualityFromIni(
                       ini.ReadString(cfg::kSection, cfg::kQuality.Name, choice::IniText(cfg::kQuality.Default)))
                       .value_or(cfg::kQuality.Default);
    switch (pub::Quality) {
    case TQuality::Standard: sRadioButton11->setChecked(true); break;
    case TQuality::High: sRadioButton12->setChecked(true); break;
    case TQuality::Original: sRadioButton13->setChecked(true); break;
    }

    for (const auto &[box, key] : {std::pair{HotKey1, cfg::kStartPauseHotKey}, std::pair{HotKey2, cfg::kStopHotKey}})
        box->SetHotKey(SavedHotKeyOr(ini.ReadInteger(cfg::kSection, key.Name, key.Default), uint16_t(key.Default)));

    loadedFolder_ = ini.ReadString(cfg::kSection, cfg::kSaveFolder, pub::GetSpecialFolderPath());
    sEdit1->setText(Q(loadedFolder_));
    loadedFolderShown_ = sEdit1->text();
    sCheckBox1->setChecked(ini.ReadBool(cfg::kSection, cfg::kRecordCursor.Name, cfg::kRecordCursor.Default != 0));

    sTrackBar1->SetPosition(std::clamp(ini.ReadInteger(cfg::kSection, cfg::kHueOffset.Name, cfg::kHueOffset.Default), 0, 360));
    if (sTrackBar1->value() != 0)
        sTrackBar1UserChange();
    settingsLoaded_ = true;
}

std::string TForm1::SaveFolderBytes() const
{
    // A name that is not valid UTF-8 cannot be shown as it is; while the
    // user leaves it alone it is used and saved byte for byte.
    return sEdit1->text() == loadedFolderShown_ ? loadedFolder_ : S(sEdit1->text());
}

void TForm1::SaveSettings()
{
    IniFile &ini = *pub::SettingsIni;
    ini.WriteInteger(cfg::kSection, cfg::kCaptureMode.Name, choice::IniNumber(pub::CaptureMode));
    ini.WriteString(cfg::kSection, cfg::kContainer.Name, choice::IniText(pub::Container));
    ini.WriteInteger(cfg::kSection, cfg::kVideoDevice.Name, pub::VideoDeviceIndex);
    ini.WriteInteger(cfg::kSection, cfg::kAudioDevice.Name, pub::AudioDeviceIndex);
    ini.WriteString(cfg::kSection, cfg::kQuality.Name, choice::IniText(pub::Quality));
    ini.WriteInteger(cfg::kSection, cfg::kStartPauseHotKey.Name, HotKey1->HotKey());
    ini.WriteInteger(cfg::kSection, cfg::kStopHotKey.Name, HotKey2->HotKey());
    ini.WriteString(cfg::kSection, cfg::kSaveFolder, SaveFolderBytes());
    ini.WriteBool(cfg::kSection, cfg::kRecordCursor.Name, sCheckBox1->isChecked());
    ini.WriteInteger(cfg::kSection, cfg::kHueOffset.Name, sTrackBar1->value());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!closedOnce_) {
        closedOnce_ = true;
        FormClose();
    }
    event->accept();
    emit closed();
}

void TForm1::FormClose()
{
    try {
        // Closed before the settings were read (a signal during start-up):
        // the controls hold defaults, not the user's settings.
        if (settingsLoaded_)
            SaveSettings();
    } catch (const IniWriteError &e) {
        ::ShowMessage(QString::fromStdString(e.what()), this);
    }
    pub::AppClosing = 1;
    // A countdown that runs ends at once.
    if (Form4)
        Form4->close();
    ReleaseHotKeys();
}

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
    if (sRadioButton13->isChecked())
        pub::Quality = TQuality::Original;
}

void TForm1::sComboBox1Change() { pub::VideoDeviceIndex = sComboBox1->currentIndex(); }
void TForm1::sComboBox2Change() { pub::AudioDeviceIndex = sComboBox2->currentIndex(); }

void TForm1::sButton1Click()
{
    QString folder = ChooseFolder ? ChooseFolder() : QString();
    if (folder.isEmpty())
        return;
    lastChosenFolder_ = folder;
    sEdit1->setText(folder);
}

void TForm1::sButton2Click()
{
    const QString folder = QString::fromStdString(UserFolderPath(sEdit1->text().trimmed().toStdString()));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    if (OpenFolderInShell)
        OpenFolderInShell(folder);
}

void TForm1::sTrackBar1UserChange()
{
    Skin &skin = Skin::Instance();
    if (skin.Changing() || skin.HueOffset() == sTrackBar1->value())
        return;
    skin.BeginUpdate();
    skin.SetHueOffset(sTrackBar1->value());
    skin.EndUpdate();
    RestyleGlyphs();
}

void TForm1::N5Click()
{
    if (Form6)
        Form6->exec();
}

void TForm1::N2Click()
{
    if (Form5)
        Form5->exec();
}

void TForm1::N4Click()
{
    close();
}

uint16_t TForm1::StoreHotKey(HotKeyEdit *box, uint16_t &modifiers, uint16_t &key)
{
    const uint16_t value = box->HotKey();
    pub::THotKeyParts parts = pub::HotKeyToModifiersAndKey(value);
    modifiers = parts.modifiers;
    key = parts.key;
    return value;
}

bool TForm1::AddAndRegisterHotKey(uint16_t value, uint32_t &atom, uint16_t modifiers, uint16_t key)
{
    // A Wayland desktop lets no program grab keys; its own key bindings run
    // `kestrova --toggle` and `kestrova --stop` instead.
    if (IsWaylandSession()) {
        atom = 0;
        return true;
    }
    atom = hotKeys_->AddAtom("kestrova_" + std::to_string(value));
    return atom == 0 || hotKeys_->Register(atom, modifiers, key);
}

bool TForm1::SameAsOther(uint16_t value, uint16_t key, const HotKeyEdit *other)
{
    // The server grants this program one combination twice (and both boxes
    // would share one atom), so freeing one box's grab would free the
    // other's: the second box is refused instead.
    return key != 0 && other && value == other->HotKey();
}

void TForm1::RegisterStartupHotKey(HotKeyEdit *box, const HotKeyEdit *other, uint32_t &atom, uint16_t &modifiers,
                                   uint16_t &key, const char *conflict)
{
    const uint16_t value = StoreHotKey(box, modifiers, key);
    if (SameAsOther(value, key, other) || !AddAndRegisterHotKey(value, atom, modifiers, key))
        ::ShowMessage(tr(conflict), this);
}

void TForm1::ChangeHotKey(HotKeyEdit *box, const HotKeyEdit *other, uint32_t &atom, uint16_t &modifiers,
                          uint16_t &key, const char *conflict)
{
    const uint16_t value = StoreHotKey(box, modifiers, key);
    // Only modifiers so far: the old grab stays, but no longer matches.
    if (key == 0)
        return;
    if (atom != 0) {
        hotKeys_->Unregister(atom);
        hotKeys_->DeleteAtom(atom);
        atom = 0;
    }
    if (SameAsOther(value, key, other) || !AddAndRegisterHotKey(value, atom, modifiers, key))
        ::ShowMessage(tr(conflict), this);
    else if (atom != 0)
        sEdit1->setFocus();
}

void TForm1::ReleaseHotKeys()
{
    if (!hotKeys_)
        return;
    for (uint32_t *atom : {&StartPauseHotkeyAtom, &StopHotkeyAtom}) {
        if (*atom != 0) {
            hotKeys_->Unregister(*atom);
            hotKeys_->DeleteAtom(*atom);
            *atom = 0;
        }
    }
}

void TForm1::HotKey1Change()
{
    ChangeHotKey(HotKey1, HotKey2, StartPauseHotkeyAtom, StartPauseHotkeyModifiers, StartPauseHotkeyKey,
                 kStartPauseConflictText);
}

void TForm1::HotKey2Change()
{
    ChangeHotKey(HotKey2, HotKey1, StopHotkeyAtom, StopHotkeyModifiers, StopHotkeyKey, kStopConflictText);
}

void TForm1::WMHotKey(uint16_t modifiers, uint16_t key)
{
    if (key == StartPauseHotkeyKey && modifiers == StartPauseHotkeyModifiers)
        StartPauseRequested();
    else if (key == StopHotkeyKey && modifiers == StopHotkeyModifiers)
        StopRequested();
}

void TForm1::StartPauseRequested()
{
    sBitBtn1Click();
}

void TForm1::StopRequested()
{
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
    if (Controller)
        Controller->StopAction();
}
void TForm1::sBitBtn3Click()
{
    if (Controller)
        Controller->PreviewAction();
}
TRecordingController *TForm1::EventTarget() const
{
    return EventsMuted ? nullptr : Controller;
}
void TForm1::FFEncoderStart(int taskIndex)
{
    if (TRecordingController *c = EventTarget())
        c->OnStart(taskIndex);
}
void TForm1::FFEncoderProgress(const TProgressInfo &info)
{
    if (TRecordingController *c = EventTarget())
        c->OnProgress(info);
}
void TForm1::FFEncoderPreviewBitmap(const TPreviewInfo &info)
{
    if (TRecordingController *c = EventTarget())
        c->OnPreviewBitmap(info);
}
void TForm1::FFEncoderTerminate(const TTerminateInfo &info)
{
    if (TRecordingController *c = EventTarget())
        c->OnTerminate(info);
}
void TForm1::FFEncoderNotice(const TInputNotice &notice)
{
    if (TRecordingController *c = EventTarget())
        c->OnNotice(notice);
}

bool TForm1::RecordEnabled() const { return sBitBtn1->isEnabled(); }
void TForm1::SetRecordEnabled(bool enabled) { sBitBtn1->setEnabled(enabled); }

void TForm1::SetRecordButton(const std::string &caption, int glyph)
{
    sBitBtn1->setText(QString::fromStdString(caption));
    SetGlyph(sBitBtn1, glyph);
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

std::optional<TScreenArea> TForm1::ChooseRegionOn(const TScreenStill &still)
{
    if (!Form3 || still.Pixels.empty())
        return std::nullopt;
    // The overlay shows the still picture instead of a snapshot of its own:
    // a copy, which the overlay keeps after the still is gone.
    QImage picture = QImage(still.Pixels.data(), still.Width, still.Height, still.Stride, QImage::Format_RGB32).copy();
    std::function<QImage()> snapshot = Form3->TakeSnapshot;
    Form3->TakeSnapshot = [&picture] { return picture; };
    std::optional<TScreenArea> chosen = Form3->somethingTodo();
    Form3->TakeSnapshot = snapshot;
    return chosen;
}

void TForm1::RunCountdown()
{
    if (!Form4)
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->geometry();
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
    if (Form4->isVisible())
        wait.exec();
}

void TForm1::CancelCountdown()
{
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
    if (TRecordingController *c = EventTarget())
        c->PreviewShownChanged(shown);
}

void TForm1::PaintPreview(const TPictureView &picture)
{
    if (Form2)
        Form2->PaintFrame(picture.Pixels, picture.Width, picture.Height, picture.Stride);
}
