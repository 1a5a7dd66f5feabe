/*
 * Builds a fixed-size modal dialog with a logo, a shadowed title and a block of description text.
 * The constructor creates the widgets once and leaves the translated texts to RetranslateUi, which
 * a language change calls again on the living dialog. The large title is a plain literal outside
 * tr, so it reads the same in both languages.
 */
#include "ui/AboutDialog.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include "ui/Forms.h"

TForm5::TForm5(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    // CreateForms discards the result of new, so the dialog is reached, and later deleted, through
    // this pointer.
    Form5 = this;
    setObjectName(QStringLiteral("TForm5"));
    setFixedSize(476, 244);
    setModal(true);

    sImage1 = new QLabel(this);
    sImage1->setObjectName(QStringLiteral("sImage1"));
    sImage1->setGeometry(96, 16, 73, 66);
    sImage1->setPixmap(QPixmap(QStringLiteral(":/Logo.png")));
    sImage1->setScaledContents(true);

    sLabelFX1 = new QLabel(QStringLiteral("Kestrova"), this);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    sLabelFX1->setGeometry(200, 32, 188, 43);
    sLabelFX1->setStyleSheet(QStringLiteral("color: black; font-weight: bold; font-size: 29px;"));
    auto *shadow = new QGraphicsDropShadowEffect(sLabelFX1);
    shadow->setOffset(4, 4);
    shadow->setBlurRadius(6);
    shadow->setColor(QColor(0, 0, 0, 110));
    sLabelFX1->setGraphicsEffect(shadow);

    sLabel1 = new QLabel(this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    sLabel1->setGeometry(64, 104, 385, 121);
    sLabel1->setWordWrap(true);
    sLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text keeps the line breaks and the run of 64 spaces from DescriptionText; rich text
    // would collapse them.
    sLabel1->setTextFormat(Qt::PlainText);
    // Comes last because it writes into sLabel1, which must exist by then.
    RetranslateUi();
}

void TForm5::RetranslateUi()
{
    setWindowTitle(tr("关于我们"));
    sLabel1->setText(DescriptionText());
}

void TForm5::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QDialog::changeEvent(event);
}

QString TForm5::DescriptionText()
{
    const QString author = QString(64, QLatin1Char(' ')) + tr("—— Kestrova 开发组");
    return tr("Kestrova能帮你声画同步录制 MP4、AVI、WMV 格式的标清、高清、原画视频，操作简单，"
              "录制游戏视频、录制会议、录制网课均能轻松解决，五大录制模式鼎力支撑，下载即用") +
           QStringLiteral("\r\n\r\n\r\n") + tr("系统支持:Linux     x86&x64") + QStringLiteral("\r\n\r\n") + author;
}
