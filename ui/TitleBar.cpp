/*
 * Lays out a caption row with window buttons and moves the window when the row is dragged. The
 * minimise and close buttons act directly on the window passed in, while the settings button opens
 * the caller's menu. A drag runs from press through motion to release: the press just records
 * where the window was gripped, and the first motion decides whether the window manager or this
 * widget does the moving.
 */
#include "ui/TitleBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

#include "ui/GlyphIndex.h"
#include "ui/Glyphs.h"

TitleBar::TitleBar(QWidget *window, const QString &caption, const QString &subtitle,
                   QMenu *settingsMenu, bool minimiseButton)
    : QWidget(window), window_(window)
{
    setObjectName(QStringLiteral("TitleBar"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute, and
    // the gradient for #TitleBar would be missing.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(kHeight);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(6);
    // This stretch and the equal one after the captions centre them in the space the buttons
    // leave.
    row->addStretch(1);

    FormCaption = new QLabel(caption, this);
    FormCaption->setObjectName(QStringLiteral("FormCaption"));
    QFont capFont(QStringLiteral("Tahoma"));
    capFont.setPixelSize(13);
    capFont.setBold(true);
    FormCaption->setFont(capFont);
    // The application's sheet sets 11px for every QWidget and wins over setFont(), so the size is
    // repeated in a sheet of the label's own.
    FormCaption->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: bold;"));
    row->addWidget(FormCaption, 0, Qt::AlignVCenter);

    if (!subtitle.isEmpty()) {
        FormSubTitle = new QLabel(subtitle, this);
        FormSubTitle->setObjectName(QStringLiteral("FormSubTitle"));
        FormSubTitle->setStyleSheet(QStringLiteral("font-size: 9px;"));
        row->addWidget(FormSubTitle, 0, Qt::AlignBottom);
        row->addSpacing(0);
    }
    row->addStretch(1);

    if (settingsMenu) {
        SettingButton = new QToolButton(this);
        SettingButton->setObjectName(QStringLiteral("SettingButton"));
        SettingButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        SettingButton->setFixedSize(100, 35);
        // The menu opens on the press itself, with no separate click action.
        SettingButton->setPopupMode(QToolButton::InstantPopup);
        SettingButton->setMenu(settingsMenu);
        row->addWidget(SettingButton);
    }
    if (minimiseButton) {
        MinimiseButton = new QToolButton(this);
        // The close button has the same name, so one rule of the skin styles both.
        MinimiseButton->setObjectName(QStringLiteral("TitleButton"));
        MinimiseButton->setText(QStringLiteral("—"));
        MinimiseButton->setFixedSize(35, 35);
        connect(MinimiseButton, &QToolButton::clicked, window_, &QWidget::showMinimized);
        row->addWidget(MinimiseButton);
    }
    CloseButton = new QToolButton(this);
    CloseButton->setObjectName(QStringLiteral("TitleButton"));
    CloseButton->setText(QStringLiteral("✕"));
    CloseButton->setFixedSize(35, 35);
    connect(CloseButton, &QToolButton::clicked, window_, &QWidget::close);
    row->addWidget(CloseButton);
    RetranslateUi();
    UpdateGlyphs();
}

void TitleBar::RetranslateUi()
{
    // The settings and minimise buttons are optional and may be null; the close button is always
    // created.
    if (SettingButton)
        SettingButton->setText(tr("设置"));
    if (MinimiseButton)
        MinimiseButton->setToolTip(tr("最小化"));
    CloseButton->setToolTip(tr("关闭"));
}

void TitleBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        RetranslateUi();
    QWidget::changeEvent(event);
}

void TitleBar::UpdateGlyphs()
{
    // The icon is a ready-made picture that a new style sheet does not recolour, so this has to be
    // called again after the skin changes.
    if (SettingButton) {
        SettingButton->setIcon(CharImageList::Glyph(kGlyphSettings));
        SettingButton->setIconSize(QSize(20, 20));
    }
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragging_ = false;
    // The grip point relative to the window's frame: a press at (500, 300) on a window at (420,
    // 290) gives (80, 10). Both are screen coordinates.
    dragOffset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    // Motion without a press on the bar, or after a release that never arrived here, ends the
    // drag.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        pressed_ = dragging_ = false;
        return;
    }
    if (!dragging_) {
        // The move starts with the first motion while the button is held,
        // never at the press: a press and release that arrive together (a
        // tap) would leave the window manager moving the window with no
        // button down. Let the window manager move it where it can.
        if (QWindow *w = window_->windowHandle(); w && w->startSystemMove()) {
            // The window manager now has the drag and may keep the release to itself, so later
            // motion must not be taken for a drag of ours.
            pressed_ = false;
            return;
        }
        // Set once the system move was refused, so it is not asked for again at every motion.
        dragging_ = true;
    }
    // Keeps the grip point under the pointer: with the offset (80, 10), a pointer at (530, 310)
    // puts the window at (450, 300).
    window_->move(event->globalPosition().toPoint() - dragOffset_);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *)
{
    pressed_ = dragging_ = false;
}
