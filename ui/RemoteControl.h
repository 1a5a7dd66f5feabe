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

    // The start/pause action runs after the answer (it may wait for a
    // countdown or a region); the stop action runs before it, so that the
    // caller's --stop returns once the file is complete.
    std::function<void()> OnToggle;
    std::function<void()> OnStop;

    // Listens on the socket of this display; false (with the reason in
    // *error) when it cannot, for example because another copy does.
    bool Listen(std::string *error);

private:
    std::unique_ptr<ControlSocket> socket_;
};
