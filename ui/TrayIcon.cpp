/*
 * Keeps a tray icon, its menu and its tooltip in step with the recording state. The owner pushes
 * changes in through SetState(), SetElapsed() and SetSchedule(), and menu choices go out through
 * the callbacks in actions_. Update() redoes texts and icon, UpdateTip() just the tooltip. On a
 * desktop without a tray icon_ stays null, and the menu and tip text are maintained all the same.
 */
#include "ui/TrayIcon.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace {

// The program's lens on a pink tag, with the state drawn on it: a hollow
// ring when idle, a red dot while recording, two bars while paused.
QIcon StateIcon(TrayIcon::State state)
{
    // Drawn on a 64 by 64 canvas around the centre (32, 32). The tag's outline is 4 wide and
    // centred on its edge, so it covers 2 to 62 and is not cut off.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xc2, 0x18, 0x5b), 4));
    p.setBrush(QColor(0xff, 0xb6, 0xd9));
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    switch (state) {
    case TrayIcon::State::Idle:
        p.setPen(QPen(QColor(0xc2, 0x18, 0x5b), 6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(32, 32), 14, 14);
        break;
    case TrayIcon::State::Recording:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe5, 0x39, 0x35));
        p.drawEllipse(QPointF(32, 32), 18, 18);
        break;
    case TrayIcon::State::Paused:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf5, 0x7c, 0x00));
        // The bars cover 18 to 28 and 36 to 46, which leaves a gap of 8 around the centre.
        p.drawRect(QRectF(18, 16, 10, 32));
        p.drawRect(QRectF(36, 16, 10, 32));
        break;
    }
    return QIcon(pm);
}

}  // namespace

TrayIcon::TrayIcon(Actions actions, QObject *parent) : QObject(parent), actions_(std::move(actions))
{
    // A QMenu accepts only a widget as parent and this is a plain QObject, so the destructor has
    // to delete it.
    menu_ = new QMenu();
    menu_->setObjectName(QStringLiteral("TrayMenu"));
    // The actions start without text; Update() below fills it in. The callbacks are called
    // unchecked, so the caller must supply all of them.
    startPause_ = menu_->addAction(QString(), [this] { actions_.startPause(); });
    stop_ = menu_->addAction(QString(), [this] { actions_.stop(); });
    menu_->addSeparator();
    openFolder_ = menu_->addAction(QString(), [this] { actions_.openFolder(); });
    showWindow_ = menu_->addAction(QString(), [this] { actions_.showWindow(); });
    menu_->addSeparator();
    quit_ = menu_->addAction(QString(), [this] { actions_.quit(); });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_ = new QSystemTrayIcon(this);
        icon_->setContextMenu(menu_);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A plain click; the context menu is opened by the icon itself.
            if (reason == QSystemTrayIcon::Trigger)
                actions_.showWindow();
        });
    }
    Update();
    if (icon_)
        icon_->show();
}

TrayIcon::~TrayIcon()
{
    // The icon goes first because it still refers to the menu, which it does not own.
    delete icon_;
    delete menu_;
}

bool TrayIcon::Shown() const
{
    return icon_ && icon_->isVisible();
}

void TrayIcon::SetState(State state)
{
    // A repeated state returns early and saves drawing the icon again.
    if (state == state_)
        return;
    state_ = state;
    // Otherwise the next recording would begin with the time of the last one in its tooltip.
    if (state == State::Idle)
        elapsed_.clear();
    Update();
}

void TrayIcon::SetElapsed(const QString &text)
{
    // A time that arrives while idle is dropped, so SetState() has to come before the first
    // SetElapsed(). An unchanged text is skipped as well.
    if (state_ == State::Idle || text == elapsed_)
        return;
    elapsed_ = text;
    UpdateTip();
}

void TrayIcon::ShowMessage(const QString &title, const QString &text)
{
    // Without a tray icon the message is silently dropped.
    if (icon_)
        icon_->showMessage(title, text, icon_->icon());
}

bool TrayIcon::event(QEvent *event)
{
    // QObject has no changeEvent() as widgets do, so the language change is picked out here.
    if (event->type() == QEvent::LanguageChange)
        Update();
    return QObject::event(event);
}

void TrayIcon::Update()
{
    stop_->setText(tr("结束"));
    openFolder_->setText(tr("打开文件夹"));
    showWindow_->setText(tr("显示窗口"));
    quit_->setText(tr("退出程序"));
    // One menu entry serves as start, pause and resume; its text names what a click does next.
    switch (state_) {
    case State::Idle: startPause_->setText(tr("录制")); break;
    case State::Recording: startPause_->setText(tr("暂停")); break;
    case State::Paused: startPause_->setText(tr("继续")); break;
    }
    if (icon_)
        icon_->setIcon(StateIcon(state_));
    UpdateTip();
}

void TrayIcon::SetSchedule(const QString &text)
{
    schedule_ = text;
    UpdateTip();
}

void TrayIcon::UpdateTip()
{
    // Built afresh each time: the name, then state and time unless idle, then the schedule on a
    // second line if there is one. Recording at 00:12 gives "Kestrova - 录制中 00:12".
    QString tip = QStringLiteral("Kestrova");
    if (state_ == State::Recording)
        tip += tr(" - 录制中 %1").arg(elapsed_);
    else if (state_ == State::Paused)
        tip += tr(" - 已暂停 %1").arg(elapsed_);
    if (!schedule_.isEmpty())
        tip += QLatin1Char('\n') + schedule_;
    // Kept even when there is no icon to show it.
    tip_ = tip;
    if (icon_)
        icon_->setToolTip(tip);
}
