// Answers `kestrova --toggle` and `kestrova --stop` typed while this copy
// runs: the start/pause and stop actions of the hotkeys, taken on the main
// thread's event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>

class ControlSocket;

class RemoteControl : public QObject {
    Q_OBJECT
public:
    explicit RemoteControl(QObject *parent = nullptr);
    ~RemoteControl() override;

    // The answer line to a command; may be given later, from the main
    // thread, but only once.
    using Reply = std::function<void(const std::string &answer)>;
    // `kestrova --toggle` and `kestrova --stop`, taken on the main thread's
    // event loop after the command has come in whole.
    std::function<void(Reply)> OnToggle;
    std::function<void(Reply)> OnStop;
    // `kestrova --start-at/--duration/--stop-at`: the schedule's line.
    std::function<void(const std::string &line, Reply)> OnSchedule;

    // Listens on the socket of this display; false (with the reason in
    // *error) when it cannot, for example because another copy does.
    bool Listen(std::string *error);

private:
    std::unique_ptr<ControlSocket> socket_;
};
