/*
 * Edits the watermark choice directly in pub::WatermarkMode and pub::WatermarkFile: the handlers
 * write the shared values at once, and nothing here takes them back on cancel. Construction loads
 * both from pub::SettingsIni and shows them; destruction writes them back. The modes are 0 for the
 * default watermark, 1 for none and 2 for a custom file, matching the three radio buttons in
 * order.
 */
#include "ui/Unit6.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "state/Pub.h"
#include "state/SettingsKeys.h"
#include "recording/GlyphIndex.h"
#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Glyphs.h"
#include "ui/MessageBox.h"

TForm6::TForm6(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    Form6 = this;
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(QStringLiteral("水印设置"));
    setFixedSize(416, 133);
    setModal(true);

    sRadioButton1 = new QRadioButton(QStringLiteral("系统默认水印"), this);
    sRadioButton1->setObjectName(QStringLiteral("sRadioButton1"));
    sRadioButton1->setGeometry(24, 16, 95 + 20, 17);
    sRadioButton2 = new MouseUpRadioButton(QStringLiteral("不使用水印"), this);
    sRadioButton2->setObjectName(QStringLiteral("sRadioButton2"));
    sRadioButton2->setGeometry(24, 39, 83 + 20, 17);
    sRadioButton3 = new MouseUpRadioButton(QStringLiteral("自定义水印"), this);
    sRadioButton3->setObjectName(QStringLiteral("sRadioButton3"));
    sRadioButton3->setGeometry(24, 62, 83 + 20, 17);
    sRadioButton1->setChecked(true);

    sEdit1 = new QLineEdit(this);
    sEdit1->setObjectName(QStringLiteral("sEdit1"));
    sEdit1->setGeometry(29, 88, 241, 21);

    sBitBtn1 = new QPushButton(QStringLiteral("选择"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    sBitBtn1->setGeometry(286, 85, 75, 25);
    sBitBtn1->setIcon(CharImageList::Glyph(kGlyphWatermark));
    int glyph = qRound(CharImageList::kBaseSize * CharImageList::Scale(5));
    sBitBtn1->setIconSize(QSize(glyph, glyph));

    ChoosePng = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Png水印 (*.png)"));
    };

    connect(sRadioButton1, &QRadioButton::clicked, this, &TForm6::sRadioButton1Click);
    connect(sRadioButton2, &MouseUpRadioButton::mouseUp, this, &TForm6::sRadioButton2MouseUp);
    connect(sRadioButton3, &MouseUpRadioButton::mouseUp, this, &TForm6::sRadioButton3MouseUp);
    connect(sEdit1, &QLineEdit::textChanged, this, &TForm6::sEdit1Change);
    connect(sBitBtn1, &QPushButton::clicked, this, &TForm6::sBitBtn1Click);

    // Last, because it checks and fills the widgets made above. The signals are already connected,
    // so filling sEdit1 can also run sEdit1Change.
    FormCreate();
}

TForm6::~TForm6()
{
    FormDestroy();
    // Another dialog may have taken over Form6 since; only this one's own pointer is cleared.
    if (Form6 == this)
        Form6 = nullptr;
}

void TForm6::FormCreate()
{
    LoadWatermarkSettings();
    switch (pub::WatermarkMode) {
    case 1: sRadioButton2->setChecked(true); break;
    case 2: sRadioButton3->setChecked(true); break;
    case 0: sRadioButton1->setChecked(true); break;
    default:
        // A stored 7, say, becomes 0 here, and 0 is what gets saved unless the user picks another
        // mode.
        pub::WatermarkMode = 0;
        sRadioButton1->setChecked(true);
    }
    sEdit1->setText(QString::fromStdString(pub::WatermarkFile));
}

void TForm6::FormDestroy()
{
    // This runs from the destructor, which is noexcept by default: an IniWriteError let through
    // would end the program.
    try {
        SaveWatermarkSettings();
    } catch (const IniWriteError &e) {
        ShowMessage(QString::fromStdString(e.what()));
    }
}

void TForm6::LoadWatermarkSettings()
{
    // Needs SettingsIni to be set, unlike saving, which returns quietly without it.
    pub::WatermarkMode = pub::SettingsIni->ReadInteger(cfg::kSection, cfg::kWatermarkMode.Name, cfg::kWatermarkMode.Default);
    pub::WatermarkFile = pub::SettingsIni->ReadString(cfg::kSection, cfg::kWatermarkFile.Name, cfg::kWatermarkFile.Default);
}

void TForm6::SaveWatermarkSettings()
{
    if (!pub::SettingsIni)
        return;
    pub::SettingsIni->WriteInteger(cfg::kSection, cfg::kWatermarkMode.Name, pub::WatermarkMode);
    pub::SettingsIni->WriteString(cfg::kSection, cfg::kWatermarkFile.Name, pub::WatermarkFile);
}

void TForm6::sRadioButton1Click()
{
    pub::WatermarkMode = 0;
}

void TForm6::sRadioButton2MouseUp()
{
    // The release alone is not enough; the mode changes only if the button ended up checked.
    if (sRadioButton2->isChecked())
        pub::WatermarkMode = 1;
}

void TForm6::sRadioButton3MouseUp()
{
    if (sRadioButton3->isChecked())
        pub::WatermarkMode = 2;
}

void TForm6::sEdit1Change()
{
    pub::WatermarkFile = sEdit1->text().toStdString();
}

void TForm6::sBitBtn1Click()
{
    QString file = ChoosePng ? ChoosePng() : QString();
    // Empty means cancelled or no chooser set, and the old path stays. Otherwise setText reaches
    // WatermarkFile through sEdit1Change; the mode is left alone, even when it is not 2.
    if (!file.isEmpty())
        sEdit1->setText(file);
}
