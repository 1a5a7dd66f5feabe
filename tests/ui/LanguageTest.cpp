// The windows in either language: every text the windows show (main window,
// its menus, the tray menu, the watermark, About, preview and countdown
// windows, messages of the recording layer, the buttons of Qt's message
// boxes) is in the chosen language, chosen
// at start from the settings file or from the menu while the windows are
// open; captions that grow in English collide with nothing; and the choice
// is written to the settings file last and read back at the next start.
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>

#include "state/DeviceLists.h"
#include "state/SharedState.h"
#include "support/IdleEngine.h"
#include "support/Process.h"
#include "support/SharedState.h"
#include "support/TempDir.h"
#include "ui/Forms.h"
#include "ui/HotKeyEdit.h"
#include "ui/Language.h"
#include "ui/MessageBox.h"
#include "ui/TrayIcon.h"
#include "ui/MainWindow.h"
#include "ui/PreviewWindow.h"
#include "ui/RegionOverlay.h"
#include "ui/CountdownWindow.h"
#include "ui/AboutDialog.h"
#include "ui/WatermarkDialog.h"

namespace {

struct ShownText {
    QString where, text;
};

void CollectMenu(const QMenu *menu, const QString &where, QList<ShownText> &out)
{
    out.push_back({where, menu->title()});
    for (const QAction *a : menu->actions()) {
        // The languages are named each in its own.
        if (a->menu() && a->menu()->objectName() == QLatin1String("LanguageMenu")) {
            out.push_back({where + QStringLiteral("/LanguageMenu"), a->menu()->title()});
            continue;
        }
        if (a->menu())
            CollectMenu(a->menu(), where + QLatin1Char('/') + a->menu()->objectName(), out);
        else
            out.push_back({where + QLatin1Char('/') + a->objectName(), a->text()});
    }
}

// Every text a window and its controls show; the save folder and the
// watermark file (the user's own names) are left out.
QList<ShownText> Texts(QWidget *window)
{
    QList<ShownText> out;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        const QString where = window->objectName() + QLatin1Char('/') + w->objectName();
        if (w->isWindow())
            out.push_back({where, w->windowTitle()});
        out.push_back({where, w->toolTip()});
        if (auto *label = qobject_cast<QLabel *>(w))
            out.push_back({where, label->text()});
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            out.push_back({where, button->text()});
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            out.push_back({where, group->title()});
        else if (auto *box = qobject_cast<QComboBox *>(w)) {
            out.push_back({where, box->placeholderText()});
            for (int i = 0; i < box->count(); ++i)
                out.push_back({where, box->itemText(i)});
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            out.push_back({where, edit->placeholderText()});
            if (qobject_cast<HotKeyEdit *>(w))
                out.push_back({where, edit->text()});
        } else if (auto *menu = qobject_cast<QMenu *>(w)) {
            if (menu->objectName() != QLatin1String("LanguageMenu"))
                CollectMenu(menu, where, out);
        }
    }
    return out;
}

// Chinese characters and punctuation.
const QRegularExpression kCjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
// Names that stay as they are in Chinese: formats, products, systems, keys,
// the version's "v", the "x" of x86 and the sound list's "audio=" prefix.
const QStringList kNames{QStringLiteral("MP"),         QStringLiteral("AVI"),      QStringLiteral("WMV"),
                         QStringLiteral("FPS"),        QStringLiteral("Kestrova"), QStringLiteral("Linux"),
                         QStringLiteral("PulseAudio"), QStringLiteral("PipeWire"), QStringLiteral("Alt"),
                         QStringLiteral("Ctrl"),       QStringLiteral("Shift"),    QStringLiteral("F"),
                         QStringLiteral("v"),          QStringLiteral("x"),        QStringLiteral("audio")};

// The texts that are not in the language: CJK with English, words other
// than names with Chinese.
QStringList Foreign(const QList<ShownText> &texts, bool english)
{
    QStringList wrong;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    for (const ShownText &t : texts) {
        bool bad = false;
        if (english) {
            bad = t.text.contains(kCjk);
        } else {
            for (auto it = word.globalMatch(t.text); it.hasNext();)
                bad = bad || !kNames.contains(it.next().captured());
        }
        if (bad)
            wrong << t.where + QStringLiteral(": ") + t.text;
    }
    return wrong;
}

// The caption (and icon) of a button fit its contents: for a push button
// its contents rectangle, for a radio button or check box the room beside
// the indicator.
bool CaptionFits(QAbstractButton *b)
{
    const int text = b->fontMetrics().horizontalAdvance(b->text());
    if (auto *push = qobject_cast<QPushButton *>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
        return contents.width() >= text + (push->icon().isNull() ? 0 : push->iconSize().width() + 4);
    }
    return b->width() >= b->sizeHint().width();
}

// Controls of one parent that overlap (a caption grown over its neighbour);
// the faint decorative picture lies under the controls on purpose.
QStringList Collisions(QWidget *window)
{
    QStringList found;
    QList<QWidget *> parents = window->findChildren<QWidget *>();
    parents.prepend(window);
    for (QWidget *parent : parents) {
        QList<QWidget *> controls;
        for (QObject *o : parent->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && !w->isWindow() && !w->isHidden() && w->objectName() != QLatin1String("sFloatButtons1") &&
                (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) || qobject_cast<QLineEdit *>(w) ||
                 qobject_cast<QComboBox *>(w) || w->inherits("LevelMeter")))
                controls << w;
        }
        for (int i = 0; i < controls.size(); ++i)
            for (int j = i + 1; j < controls.size(); ++j)
                if (controls[i]->geometry().intersects(controls[j]->geometry()))
                    found << controls[i]->objectName() + QStringLiteral(" / ") + controls[j]->objectName();
        for (QWidget *c : controls) {
            if (auto *b = qobject_cast<QAbstractButton *>(c); b && !CaptionFits(b))
                found << b->objectName() + QStringLiteral(" cuts its caption");
            if (auto *l = qobject_cast<QLabel *>(c);
                l && !l->text().isEmpty() && !l->wordWrap() && l->width() < l->sizeHint().width())
                found << l->objectName() + QStringLiteral(" cuts its text");
            if (!parent->rect().contains(c->geometry()))
                found << c->objectName() + QStringLiteral(" leaves its parent");
        }
    }
    return found;
}

void ProcessLanguageChange()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

struct LanguageCase {
    const char *name;
    const char *fileLanguage;  // the key's value in the settings file; null: no key
    QAction *TForm1::*chosen;  // the menu entry chosen once the windows are open; null: none
    bool english;
};

const LanguageCase kCases[] = {
    {"Chinese by default", nullptr, nullptr, false},
    {"English from the settings file", "en", nullptr, true},
    {"English chosen from the menu", "zh", &TForm1::LanguageEnglish, true},
    {"back to Chinese from the menu", "en", &TForm1::LanguageChinese, false},
};

void PrintTo(const LanguageCase &c, std::ostream *os)
{
    *os << c.name;
}

class Languages : public ::testing::TestWithParam<LanguageCase> {
protected:
    void SetUp() override
    {
        ResetSharedState();
        pub::SettingsIni = std::make_unique<IniFile>(dir / "kestrova.ini");
        // The program's own entries of the sound list; no camera, so that
        // the camera list says why it is empty.
        pub::AudioDeviceList->push_back({pub::TDeviceKind::NoSound, "", ""});
        pub::AudioDeviceList->push_back({pub::TDeviceKind::Monitor, "1", "out.monitor"});
        SetMessageHandler([this](QWidget *, const QString &text) { messages.push_back({QStringLiteral("message"), text}); });
    }
    void TearDown() override
    {
        DestroyForms();
        SetMessageHandler({});
        language::Apply(QString::fromLatin1(language::kChinese));
        ProcessLanguageChange();
    }
    TempDir dir;
    QList<ShownText> messages;
};

TEST_P(Languages, EveryWindowShowsOnlyTheChosenLanguage)
{
    const LanguageCase &c = GetParam();
    if (c.fileLanguage)
        std::ofstream(dir / "kestrova.ini") << "[cfg]\nlanguage=" << c.fileLanguage << "\n";
    language::LoadSetting();
    CreateForms();
    ProcessLanguageChange();
    if (c.chosen) {
        (Form1->*c.chosen)->trigger();
        ProcessLanguageChange();
    }
    EXPECT_EQ(language::Current(), QString::fromLatin1(c.english ? language::kEnglish : language::kChinese));
    EXPECT_TRUE((c.english ? Form1->LanguageEnglish : Form1->LanguageChinese)->isChecked());

    // A message of the recording layer: the save folder is not usable.
    IdleEngine engine;
    TRecordingController controller(*Form1, engine);
    Form1->Attach(&controller);
    Form1->sEdit1->clear();
    Form1->sBitBtn1Click();
    ASSERT_EQ(messages.size(), 1);

    QList<ShownText> texts = messages;
    for (QWidget *window : std::initializer_list<QWidget *>{Form1, Form2, Form3, Form4, Form5, Form6})
        texts += Texts(window);
    ASSERT_TRUE(Form1->Tray && Form1->Tray->Menu());
    CollectMenu(Form1->Tray->Menu(), QStringLiteral("TrayMenu"), texts);
    // Qt's own dialogs: the buttons of a message box.
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
    for (QAbstractButton *b : box.buttons())
        texts.push_back({QStringLiteral("QMessageBox"), b->text()});
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8(c.english ? "Cancel" : "取消"));
    EXPECT_EQ(Foreign(texts, c.english).join(QLatin1Char('\n')).toStdString(), "");
    // The texts are there at all: one window's worth at least.
    EXPECT_GT(std::count_if(texts.begin(), texts.end(), [](const ShownText &t) { return !t.text.isEmpty(); }), 40);

    for (QWidget *window : std::initializer_list<QWidget *>{Form1, Form4, Form5, Form6})
        EXPECT_EQ(Collisions(window).join(QLatin1Char('\n')).toStdString(), "") << window->objectName().toStdString();
    Form1->Attach(nullptr);

    // The choice is written (a new key after every other) and read at the
    // next start.
    DestroyForms();
    const std::string file = ReadText(dir / "kestrova.ini");
    const std::string code = c.english ? "en" : "zh";
    EXPECT_TRUE(std::regex_search(file, std::regex(c.fileLanguage ? "\nlanguage=" + code + "\n"
                                                                  : "shuiyingFile=[^\n]*\nlanguage=" + code + "\n$")))
        << file;
    language::Apply(QString::fromLatin1(c.english ? language::kChinese : language::kEnglish));
    language::LoadSetting();
    EXPECT_EQ(language::Current().toStdString(), code);
}

INSTANTIATE_TEST_SUITE_P(, Languages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LanguageCase> &info) {
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

}  // namespace
