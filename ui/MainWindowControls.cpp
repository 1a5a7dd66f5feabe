/*
 * Builds the main window's controls at fixed pixel positions and keeps their texts, device lists
 * and glyphs up to date. CreateControls runs once from the constructor: it creates the controls
 * mostly without texts, gives them starting values, connects their signals and then lets
 * RestyleGlyphs and RetranslateUi fill in icons and captions. RetranslateUi runs again at each
 * language change, so a translated text belongs there and not where the control is made.
 * CreateTrayAndNotice comes later, from FormCreate, and ties the tray icon and the saved-file
 * notice to the same handlers the buttons and hotkeys use.
 */
#include "ui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "recording/Desktop.h"
#include "state/DeviceLists.h"
#include "state/Settings.h"
#include "state/SharedState.h"
#include "ui/Controls.h"
#include "ui/GlyphIndex.h"
#include "ui/Glyphs.h"
#include "ui/HotKeyEdit.h"
#include "ui/Language.h"
#include "ui/SavedNotice.h"
#include "ui/TitleBar.h"
#include "ui/TrayIcon.h"

// The main window's controls: where each sits, its texts in the language of
// the windows, the device lists and the glyphs of the buttons.

namespace {

// How often the sound meter is brought up to date while recording.
constexpr int kLevelIntervalMs = 100;

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

// The title is left empty; RetranslateUi sets it. The object name is how style sheets and lookups
// find the box.
QGroupBox *MakeGroup(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, h);
    box->setAlignment(Qt::AlignHCenter);
    return box;
}

// Names and positions a control and returns it with its own type, so it can be created and placed
// in one expression. A width or height of 0 means the size follows the contents.
template <class T> T *Place(T *control, const char *name, int x, int y, int w, int h)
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
    // The given width is widened by 12 pixels: 47 becomes 59.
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
// names, the program's own words in the language of the windows.
QString DeviceEntryText(const pub::TDeviceEntry &entry)
{
    switch (entry.Kind) {
    case pub::TDeviceKind::NoSound: return TForm1::tr("不录制任何声音");
    case pub::TDeviceKind::Monitor: return TForm1::tr("电脑播放的声音 (%1)").arg(Q(entry.Name));
    case pub::TDeviceKind::MonitorWithMicrophone:
        // Both names go into one arg() call, which fills the two places together. With chained
        // calls, a first name that itself contained "%2" would be filled in by the second.
        return TForm1::tr("电脑播放的声音 (%1) 与麦克风 (%2)").arg(Q(entry.Name), Q(entry.MicName));
    case pub::TDeviceKind::Camera:
    case pub::TDeviceKind::SoundInput: break;
    }
    return Q(entry.Name);
}

void FillDeviceBox(QComboBox *box, const std::vector<pub::TDeviceEntry> *entries, int index)
{
    // Clearing and adding entries move the current index; with signals blocked, no listener sees
    // these passing values.
    box->blockSignals(true);
    box->clear();
    // A list that does not exist yet is treated like an empty one.
    if (entries) {
        for (const pub::TDeviceEntry &e : *entries) {
            box->addItem(DeviceEntryText(e));
            box->setItemData(box->count() - 1, int(Qt::AlignCenter), Qt::TextAlignmentRole);
        }
    }
    // An index outside the list selects nothing: a saved index 3 with two entries gives -1, and
    // the box shows its placeholder text. The pub:: index itself is left as it is.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    box->blockSignals(false);
}

QPushButton *MakeGlyphButton(QWidget *parent, const char *name, int x, int y, int glyph)
{
    auto *b = Place(new QPushButton(parent), name, x, y, 66, 31);
    // Only the index is stored here; RestyleGlyphs reads it back through GlyphOf and sets the
    // icon.
    b->setProperty("glyph", glyph);
    return b;
}

void SetCaption(QAbstractButton *b, const QString &text)
{
    b->setText(text);
    // Captions differ in length between languages, so the width is fitted again after each new
    // text.
    FitWidth(b);
}

// Labels placed without a size take the size of their text.
void SetCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

}  // namespace

// Runs before the settings are read, so the values set here are only starting values that
// LoadSettings replaces.
void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Kestrova"));
    // The window has no frame from the desktop; TitleBar takes its place, which is why its height
    // is added to the client height below.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowSystemMenuHint);
    setFixedSize(kClientWidth, kClientHeight + TitleBar::kHeight);
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels keeps the text in proportion to the fixed pixel layout, whatever the
    // screen's dots per inch.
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
    // An action group is exclusive by default, so ticking one language clears the other.
    auto *languages = new QActionGroup(LanguageMenu);
    LanguageChinese = LanguageMenu->addAction(QStringLiteral("中文"));
    LanguageChinese->setObjectName(QStringLiteral("LanguageChinese"));
    LanguageEnglish = LanguageMenu->addAction(QStringLiteral("English"));
    LanguageEnglish->setObjectName(QStringLiteral("LanguageEnglish"));
    for (QAction *a : {LanguageChinese, LanguageEnglish}) {
        a->setCheckable(true);
        languages->addAction(a);
    }
    // triggered comes from the user's choice and not from setChecked, so the ticks RetranslateUi
    // sets do not apply a language again.
    connect(LanguageChinese, &QAction::triggered, this,
            [] { language::Apply(QString::fromLatin1(language::kChinese)); });
    connect(LanguageEnglish, &QAction::triggered, this,
            [] { language::Apply(QString::fromLatin1(language::kEnglish)); });
    FrameRateMenu = new QMenu(PopupMenu1);
    FrameRateMenu->setObjectName(QStringLiteral("FrameRateMenu"));
    PopupMenu1->addMenu(FrameRateMenu);
    auto *rates = new QActionGroup(FrameRateMenu);
    // FrameRateActions must keep the order of kFrameRates, because LoadSettings and RetranslateUi
    // pair the two by index.
    for (TFrameRate rate : choice::kFrameRates) {
        QAction *a = FrameRateMenu->addAction(QString());
        a->setObjectName(QStringLiteral("FrameRate%1").arg(choice::IniNumber(rate)));
        a->setCheckable(true);
        a->setChecked(rate == pub::FrameRate);
        rates->addAction(a);
        // The rate is captured by value, since the loop variable is gone when the entry is chosen.
        connect(a, &QAction::triggered, this, [rate] { pub::FrameRate = rate; });
        FrameRateActions.push_back(a);
    }
    TimedRecording = PopupMenu1->addAction(QString());
    TimedRecording->setObjectName(QStringLiteral("TimedRecording"));
    connect(TimedRecording, &QAction::triggered, this, &TForm1::TimedRecordingClick);
    ChooseSharedScreenAgain = PopupMenu1->addAction(QString());
    ChooseSharedScreenAgain->setObjectName(QStringLiteral("ChooseSharedScreenAgain"));
    // The entry is hidden on other desktops instead of left out, so RetranslateUi can set its text
    // without a test.
    ChooseSharedScreenAgain->setVisible(IsWaylandDesktop());
    connect(ChooseSharedScreenAgain, &QAction::triggered, this, &TForm1::ChooseSharedScreenAgainClick);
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

    // The layout only stacks the title bar and the client area without gaps. The controls inside
    // have no layout; their coordinates count from the corner of ClientArea or of their group box.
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

    // Radio buttons with the same parent exclude each other, so each group box holds one
    // independent choice.
    sGroupBox1 = MakeGroup(c, "sGroupBox1", 8, 8, 321, 73);
    sRadioButton1 = MakeRadio(sGroupBox1, "sRadioButton1", 16, 40, 47, 17);
    sRadioButton2 = MakeRadio(sGroupBox1, "sRadioButton2", 129, 40, 47, 17);
    sRadioButton3 = MakeRadio(sGroupBox1, "sRadioButton3", 242, 40, 59, 17);
    // The button checked first in each group is the one RadioOf returns for a value it has no case
    // for.
    sRadioButton1->setChecked(true);

    sGroupBox2 = MakeGroup(c, "sGroupBox2", 334, 8, 321, 73);
    sRadioButton4 = MakeRadio(sGroupBox2, "sRadioButton4", 16, 40, 43, 17);
    sRadioButton5 = MakeRadio(sGroupBox2, "sRadioButton5", 132, 40, 40, 17);
    sRadioButton6 = MakeRadio(sGroupBox2, "sRadioButton6", 248, 40, 47, 17);
    sRadioButton4->setChecked(true);

    sGroupBox3 = MakeGroup(c, "sGroupBox3", 8, 87, 648, 73);
    // Size 0 lets the label take the size of its text; SetCaption measures it again once the text
    // is known.
    sLabel5 = Place(new QLabel(sGroupBox3), "sLabel5", 16, 38, 0, 0);
    sComboBox2 = MakeDeviceBox(sGroupBox3, "sComboBox2", 93, 34);

    sGroupBox7 = MakeGroup(c, "sGroupBox7", 8, 166, 648, 73);
    sLabel6 = Place(new QLabel(sGroupBox7), "sLabel6", 16, 38, 0, 0);
    sComboBox1 = MakeDeviceBox(sGroupBox7, "sComboBox1", 93, 35);

    sGroupBox4 = MakeGroup(c, "sGroupBox4", 8, 253, 321, 73);
    sRadioButton11 = MakeRadio(sGroupBox4, "sRadioButton11", 16, 40, 47, 17);
    sRadioButton12 = MakeRadio(sGroupBox4, "sRadioButton12", 132, 40, 47, 17);
    // Made directly because MakeRadio creates a plain QRadioButton without the mouseUp signal. The
    // width 59 is what MakeRadio would make of 47.
    sRadioButton13 = new MouseUpRadioButton(sGroupBox4);
    Place(sRadioButton13, "sRadioButton13", 248, 40, 59, 17);
    sRadioButton12->setChecked(true);

    sGroupBox6 = MakeGroup(c, "sGroupBox6", 334, 253, 321, 73);
    sLabel3 = Place(new QLabel(sGroupBox6), "sLabel3", 24, 24, 0, 0);
    HotKey1 = Place(new HotKeyEdit(sGroupBox6), "HotKey1", 24, 42, 89, 19);
    sLabel4 = Place(new QLabel(sGroupBox6), "sLabel4", 184, 24, 0, 0);
    HotKey2 = Place(new HotKeyEdit(sGroupBox6), "HotKey2", 184, 42, 89, 19);
    // Set before the changed signals are connected below: HotKey1Change and HotKey2Change lead to
    // BindHotKey, which uses hotKeys_, and that exists only from FormCreate on.
    const TSettings defaults = settings::Defaults();
    HotKey1->SetHotKey(defaults.StartPauseHotKey);
    HotKey2->SetHotKey(defaults.StopHotKey);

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
    // Kept now, because UpdateSoundLevel halves the bar when a microphone is mixed in and could
    // not recover the full place from the bar itself.
    soundLevelPlace_ = sSoundLevel->geometry();
    // The same lower half UpdateSoundLevel works out from the place above: y 439, height 4.
    sSoundLevel2 = Place(new LevelMeter(c), "sSoundLevel2", 174, 439, 66, 4);
    sSoundLevel2->hide();
    // Only set up here; SetStopEnabled starts and stops it, so it does not tick while nothing can
    // be stopped.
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
    // Preview and stop stay disabled until the controller enables them through the view, or, for
    // stop, until a scheduled start waits.
    sBitBtn3->setEnabled(false);
    sBitBtn2->setEnabled(false);

    // The floating picture: bottom right, 250 pixels in from the right edge,
    // faint and never in the way of the mouse.
    // The picture is blended once here: an opacity effect would render it
    // again, into a new cached pixmap, whenever a control above it repaints
    // (the elapsed time does every second while recording).
    sFloatButtons1 = new QLabel(c);
    sFloatButtons1->setObjectName(QStringLiteral("sFloatButtons1"));
    const QPixmap sample(QStringLiteral(":/Sample.png"));
    QPixmap faint(sample.size());
    // A new pixmap has undefined contents, so it is cleared before the faint picture is drawn onto
    // it.
    faint.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is handed to the label; a pixmap should not
        // be copied while it is being painted on.
        QPainter p(&faint);
        p.setOpacity(100.0 / 255.0);
        p.drawPixmap(0, 0, sample);
    }
    sFloatButtons1->setPixmap(faint);
    // A picture 100 wide would start at x = 663 - 100 - 250 = 313 and end 250 pixels before the
    // right edge, with its lower edge on the bottom of the client area.
    sFloatButtons1->setGeometry(kClientWidth - sample.width() - 250, kClientHeight - sample.height(), sample.width(),
                                sample.height());
    sFloatButtons1->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Under the controls, so that it covers none of them.
    sFloatButtons1->lower();

    // The control signals are connected only now, after the starting values, so that setting those
    // runs no handler.
    connect(sRadioButton1, &QRadioButton::clicked, this, &TForm1::sRadioButton1Click);
    connect(sRadioButton2, &QRadioButton::clicked, this, &TForm1::sRadioButton2Click);
    connect(sRadioButton3, &QRadioButton::clicked, this, &TForm1::sRadioButton3Click);
    connect(sRadioButton4, &QRadioButton::clicked, this, &TForm1::sRadioButton4Click);
    connect(sRadioButton5, &QRadioButton::clicked, this, &TForm1::sRadioButton5Click);
    connect(sRadioButton6, &QRadioButton::clicked, this, &TForm1::sRadioButton6Click);
    connect(sRadioButton11, &QRadioButton::clicked, this, &TForm1::sRadioButton11Click);
    connect(sRadioButton12, &QRadioButton::clicked, this, &TForm1::sRadioButton12Click);
    connect(sRadioButton13, &MouseUpRadioButton::mouseUp, this, &TForm1::sRadioButton13MouseUp);
    // activated is emitted for the user's choice only, so refilling a list or setting its index
    // does not overwrite the shared device index.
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

    // Icons come first, so that the widths fitted by RetranslateUi already allow for them.
    RestyleGlyphs();
    RetranslateUi();
}

// Sets each text anew and may run at any time, also during a recording, so texts that depend on
// the state are made from the stored state.
void TForm1::RetranslateUi()
{
    N5->setText(tr("水印设置"));
    LanguageMenu->setTitle(tr("语言"));
    FrameRateMenu->setTitle(tr("帧率"));
    for (size_t i = 0; i < FrameRateActions.size(); ++i)
        FrameRateActions[i]->setText(tr("每秒 %1 帧").arg(choice::IniNumber(choice::kFrameRates[i])));
    TimedRecording->setText(tr("定时录制"));
    ChooseSharedScreenAgain->setText(tr("重新选择共享屏幕"));
    N2->setText(tr("关于我们"));
    N4->setText(tr("退出程序"));
    // Any language other than English ticks the Chinese entry, so exactly one of the two is
    // ticked.
    const bool english = language::Current() == QLatin1String(language::kEnglish);
    LanguageEnglish->setChecked(english);
    LanguageChinese->setChecked(!english);

    sGroupBox1->setTitle(tr("视频选项"));
    SetCaption(sRadioButton1, tr("全屏"));
    SetCaption(sRadioButton2, tr("区域"));
    SetCaption(sRadioButton3, tr("摄像头"));
    sGroupBox2->setTitle(tr("输出格式"));
    // Format names are the same in both languages and are not translated.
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
    // The text for a bar that stands alone; with a microphone mixed in, the next UpdateSoundLevel
    // changes it again.
    sSoundLevel->setToolTip(tr("声音输入的音量"));
    sSoundLevel2->setToolTip(tr("麦克风的音量"));
    SetCaption(sCheckBox1, tr("录制鼠标"));
    SetCaption(sBitBtn3, tr("预览"));
    // Made from recordState_, so a language change during a recording keeps the caption for
    // pausing or resuming.
    SetCaption(sBitBtn1, QString::fromStdString(TRecordingController::RecordButtonCaption(recordState_)));
    SetCaption(sBitBtn2, tr("结束"));
    // The line with the last saved file contains a translated part and is built again. A
    // schedule's text is shown as it was handed over, until the next ShowSchedule.
    ShowStatusLine();
    // Before the settings are read the device indexes are not the user's yet; FormCreate fills the
    // lists right after loading them.
    if (settingsLoaded_)
        ShowDeviceLists();
}

void TForm1::ShowDeviceLists()
{
    // The numbers cross over: sComboBox2 holds the sound inputs and sComboBox1 the cameras.
    // Filling comes first because the explanations below depend on the entry counts.
    FillDeviceBox(sComboBox2, pub::AudioDeviceList.get(), pub::AudioDeviceIndex);
    FillDeviceBox(sComboBox1, pub::VideoDeviceList.get(), pub::VideoDeviceIndex);
    // Empty lists say why they are empty.
    const QString noCamera = sComboBox1->count() == 0 ? tr("没有找到摄像头") : QString();
    // Set in both cases: once there are cameras, the empty string removes an earlier explanation.
    sRadioButton3->setToolTip(noCamera);
    sComboBox1->setPlaceholderText(noCamera);
    sComboBox2->setPlaceholderText(sComboBox2->count() == 0
                                       ? tr("没有声音输入：声音服务器（PulseAudio 或 PipeWire）没有运行，或它没有输入")
                                       : QString());
}

int TForm1::GlyphOf(QPushButton *button) const
{
    // A button without the property gives 0, because an invalid QVariant converts to 0.
    return button->property("glyph").toInt();
}

// Keeps the index on the button as well as the icon, so RestyleGlyphs can later fetch the same
// glyph again.
void TForm1::SetGlyph(QPushButton *button, int index)
{
    button->setProperty("glyph", index);
    button->setIcon(CharImageList::Glyph(index));
    // Glyphs have their own scales: a base size of 16 with a scale of 1.25 would give an icon 20
    // pixels square.
    int size = qRound(CharImageList::kBaseSize * CharImageList::Scale(index));
    button->setIconSize(QSize(size, size));
    // Last, because the width needed depends on the icon as well as on the text.
    FitWidth(button);
}

// Sets the same glyphs once more. Needed after a hue change, since a button keeps the icon it was
// given.
void TForm1::RestyleGlyphs()
{
    for (QPushButton *b : {sBitBtn1, sBitBtn2, sBitBtn3})
        SetGlyph(b, GlyphOf(b));
    sTitleBar1->UpdateGlyphs();
}

// Used by LoadSettings to tick the saved choice. A value without a case of its own falls to full
// screen, so the result is a real button once CreateControls has run.
QRadioButton *TForm1::RadioOf(TCaptureMode mode) const
{
    switch (mode) {
    case TCaptureMode::Region: return sRadioButton2;
    case TCaptureMode::Camera: return sRadioButton3;
    case TCaptureMode::FullScreen: break;
    }
    return sRadioButton1;
}

// MP4 is the fallback, as at creation.
QRadioButton *TForm1::RadioOf(TContainer container) const
{
    switch (container) {
    case TContainer::Avi: return sRadioButton5;
    case TContainer::Wmv: return sRadioButton6;
    case TContainer::Mp4: break;
    }
    return sRadioButton4;
}

// High quality is the fallback, matching the button checked at creation.
QRadioButton *TForm1::RadioOf(TQuality quality) const
{
    switch (quality) {
    case TQuality::Standard: return sRadioButton11;
    case TQuality::Original: return sRadioButton13;
    case TQuality::High: break;
    }
    return sRadioButton12;
}

void TForm1::CreateTrayAndNotice()
{
    TrayIcon::Actions actions;
    // The tray uses the same entry points as the hotkeys, so stopping from it also brings back a
    // minimised window.
    actions.startPause = [this] { StartPauseRequested(); };
    actions.stop = [this] { StopRequested(); };
    actions.openFolder = [this] { sButton2Click(); };
    actions.showWindow = [this] { RestoreMainWindow(); };
    // Quits through close(), so FormClose saves the settings and releases the hotkeys.
    actions.quit = [this] { close(); };
    // Made before the notice, whose fallback uses Tray without testing it.
    Tray = new TrayIcon(std::move(actions), this);
    Notice = new SavedNotice(this);
    Notice->OpenFile = [this](const QString &file) {
        // The hook is read when the notice is used, so one that is replaced or emptied later is
        // respected.
        if (OpenFileInShell)
            OpenFileInShell(file);
    };
    Notice->OpenFolder = [this](const QString &folder) {
        if (OpenFolderInShell)
            OpenFolderInShell(folder);
    };
    Notice->Fallback = [this](const QString &title, const QString &text) { Tray->ShowMessage(title, text); };
}
