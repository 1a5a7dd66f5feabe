/*
 * Keeps the watermark dialog, pub::WatermarkMode and pub::WatermarkFile in step. The constructor
 * builds the widgets without text, lets RetranslateUi supply the words, then has FormCreate load
 * and show the saved values; a language change reruns only the texts. The handlers write each
 * choice straight to the shared values, and the destructor stores them through
 * settings::SaveWatermark, so nothing here restores the earlier values if the user backs out.
 */
#include "ui/WatermarkDialog.h"

#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "state/Choices.h"
#include "state/Settings.h"
#include "state/SharedState.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/GlyphIndex.h"
#include "ui/Glyphs.h"
#include "ui/MessageBox.h"

TForm6::TForm6(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    Form6 = this;
    setObjectName(QStringLiteral("TForm6"));
    setFixedSize(416, 133);
    setModal(true);

    sRadioButton1 = new QRadioButton(this);
    sRadioButton1->setObjectName(QStringLiteral("sRadioButton1"));
    sRadioButton1->setGeometry(24, 16, 95 + 20, 17);
    sRadioButton2 = new MouseUpRadioButton(this);
    sRadioButton2->setObjectName(QStringLiteral("sRadioButton2"));
    sRadioButton2->setGeometry(24, 39, 83 + 20, 17);
    sRadioButton3 = new MouseUpRadioButton(this);
    sRadioButton3->setObjectName(QStringLiteral("sRadioButton3"));
    sRadioButton3->setGeometry(24, 62, 83 + 20, 17);
    sRadioButton1->setChecked(true);

    sEdit1 = new QLineEdit(this);
    sEdit1->setObjectName(QStringLiteral("sEdit1"));
    sEdit1->setGeometry(29, 88, 241, 21);

    sBitBtn1 = new QPushButton(this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    sBitBtn1->setGeometry(286, 85, 75, 25);
    sBitBtn1->setIcon(CharImageList::Glyph(kGlyphWatermark));
    int glyph = qRound(CharImageList::kBaseSize * CharImageList::Scale(5));
    sBitBtn1->setIconSize(QSize(glyph, glyph));

    // tr runs at each call, so the filter text follows a language change without RetranslateUi.
    ChoosePng = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), tr("Png水印 (*.png)"));
    };

    connect(sRadioButton1, &QRadioButton::clicked, this, &TForm6::sRadioButton1Click);
    connect(sRadioButton2, &MouseUpRadioButton::mouseUp, this, &TForm6::sRadioButton2MouseUp);
    connect(sRadioButton3, &MouseUpRadioButton::mouseUp, this, &TForm6::sRadioButton3MouseUp);
    connect(sEdit1, &QLineEdit::textChanged, this, &TForm6::sEdit1Change);
    connect(sBitBtn1, &QPushButton::clicked, this, &TForm6::sBitBtn1Click);

    RetranslateUi();
    FormCreate();
}

void TForm6::RetranslateUi()
{
    setWindowTitle(tr("水印设置"));
    sRadioButton1->setText(tr("系统默认水印"));
    sRadioButton2->setText(tr("不使用水印"));
    sRadioButton3->setText(tr("自定义水印"));
    sBitBtn1->setText(tr("选择"));
    // sEdit1 is left out: it holds the user's path, not a translated text.
    for (QWidget *w : std::initializer_list<QWidget *>{sRadioButton1, sRadioButton2, sRadioButton3, sBitBtn1})
        FitWidth(w);
}

void TForm6::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

TForm6::~TForm6()
{
    FormDestroy();
    if (Form6 == this)
        Form6 = nullptr;
}

void TForm6::FormCreate()
{
    LoadWatermarkSettings();
    // Has no default: a value outside the three cases leaves sRadioButton1 checked, as the
    // constructor set it, and pub::WatermarkMode unchanged.
    switch (pub::WatermarkMode) {
    case TWatermarkMode::BuiltIn: sRadioButton1->setChecked(true); break;
    case TWatermarkMode::Off: sRadioButton2->setChecked(true); break;
    case TWatermarkMode::UserFile: sRadioButton3->setChecked(true); break;
    }
    // A non-empty path fires textChanged, and sEdit1Change stores the same text again.
    sEdit1->setText(QString::fromStdString(pub::WatermarkFile));
}

void TForm6::FormDestroy()
{
    // Failure comes back as a return value, so no catch is used here; the user sees the text and
    // destruction goes on.
    std::string error;
    if (!SaveWatermarkSettings(&error))
        ShowMessage(QString::fromStdString(error));
}

void TForm6::LoadWatermarkSettings()
{
    // Calling this again discards choices made since the last save.
    const TSettings saved = settings::Load(settings::TSettingsPart::Watermark);
    pub::WatermarkMode = saved.WatermarkMode;
    pub::WatermarkFile = saved.WatermarkFile;
}

bool TForm6::SaveWatermarkSettings(std::string *error)
{
    // Only the two watermark fields are filled; the others hold nothing from the saved settings,
    // so this must not be taken for the full set.
    TSettings now;
    now.WatermarkMode = pub::WatermarkMode;
    now.WatermarkFile = pub::WatermarkFile;
    return settings::SaveWatermark(now, error);
}

void TForm6::sRadioButton1Click()
{
    pub::WatermarkMode = TWatermarkMode::BuiltIn;
}

void TForm6::sRadioButton2MouseUp()
{
    // Without this check, a release that left the button unchecked would still switch the mode to
    // Off.
    if (sRadioButton2->isChecked())
        pub::WatermarkMode = TWatermarkMode::Off;
}

void TForm6::sRadioButton3MouseUp()
{
    if (sRadioButton3->isChecked())
        pub::WatermarkMode = TWatermarkMode::UserFile;
}

void TForm6::sEdit1Change()
{
    pub::WatermarkFile = sEdit1->text().toStdString();
}

void TForm6::sBitBtn1Click()
{
    // An unset ChoosePng counts as a cancelled dialog.
    QString file = ChoosePng ? ChoosePng() : QString();
    // The path reaches pub::WatermarkFile through textChanged; picking a file does not select
    // UserFile.
    if (!file.isEmpty())
        sEdit1->setText(file);
}
