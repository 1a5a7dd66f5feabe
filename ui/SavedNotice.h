// The notice that a recording was saved: a desktop notification naming the
// file, with actions to open it and to open its folder
// (org.freedesktop.Notifications on the session bus); where no notification
// service answers, the fallback shows it (the tray's balloon).
#pragma once

#include <functional>
#include <map>

#include <QObject>
#include <QString>

class SavedNotice : public QObject {
    Q_OBJECT
public:
    explicit SavedNotice(QObject *parent = nullptr);

    std::function<void(const QString &file)> OpenFile;
    std::function<void(const QString &folder)> OpenFolder;
    std::function<void(const QString &title, const QString &text)> Fallback;

    // Asks for the notification without waiting for the service's answer.
    void Show(const QString &file);

private slots:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);

private:
    bool listening_ = false;
    // The file of each notification still on the screen, by its id.
    std::map<uint, QString> files_;
};
