// The icon in the desktop's tray, where the desktop has one: idle, recording
// or paused at a glance, the elapsed time in its tooltip, and a menu with
// the main window's actions.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Recording, Paused };

    // The menu's actions.
    struct Actions {
        std::function<void()> startPause, stop, openFolder, showWindow, quit;
    };
    explicit TrayIcon(Actions actions, QObject *parent = nullptr);
    ~TrayIcon() override;

    // False when the desktop has no tray: then nothing is shown.
    bool Shown() const;
    State CurrentState() const { return state_; }
    void SetState(State state);
    void SetElapsed(const QString &text);
    // The timed recording's line, on a line of its own in the tooltip
    // (empty: none).
    void SetSchedule(const QString &text);
    // The tooltip as it is (also where there is no tray to show it).
    QString ToolTip() const { return tip_; }
    // A balloon message, for desktops without a notification service.
    void ShowMessage(const QString &title, const QString &text);
    // The icon's menu (made also where there is no tray to show it in).
    QMenu *Menu() const { return menu_; }

protected:
    // Follows the language of the windows.
    bool event(QEvent *event) override;

private:
    // The menu's texts, the icon and the tooltip, for the state.
    void Update();
    // The tooltip alone: it changes every second while recording.
    void UpdateTip();

    Actions actions_;
    QSystemTrayIcon *icon_ = nullptr;
    QMenu *menu_ = nullptr;
    QAction *startPause_ = nullptr, *stop_ = nullptr, *openFolder_ = nullptr, *showWindow_ = nullptr,
            *quit_ = nullptr;
    State state_ = State::Idle;
    QString elapsed_;
    QString schedule_;
    QString tip_;
};
