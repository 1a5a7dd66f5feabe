/*
 * Turns commands read from a local socket into the OnToggle and OnStop callbacks. Listen() opens
 * the socket and hangs a notifier on its descriptor; each activation then accepts and answers on
 * the Qt event loop.
 */
#include "ui/RemoteControl.h"

#include <QSocketNotifier>
#include <QTimer>

#include "platform/ControlSocket.h"

RemoteControl::RemoteControl(QObject *parent) : QObject(parent) {}

// Defined here, where ControlSocket is a complete type, as the unique_ptr needs it to delete the
// socket.
RemoteControl::~RemoteControl() = default;

bool RemoteControl::Listen(std::string *error)
{
    const std::string path = ControlSocket::DefaultPath(error);
    if (path.empty())
        return false;
    auto socket = std::make_unique<ControlSocket>();
    if (!socket->Listen(path, error))
        return false;
    // Stored only once listening works, so a failed Listen() leaves socket_ as it was.
    socket_ = std::move(socket);
    auto *notifier = new QSocketNotifier(socket_->Fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        socket_->Accept([this](const std::string &command, const ControlSocket::Reply &reply) {
            if (command == "toggle") {
                reply("ok");
                // A zero timer runs the action from the event loop, after this handler has
                // returned.
                QTimer::singleShot(0, this, [this] {
                    if (OnToggle)
                        OnToggle();
                });
            } else if (command == "stop") {
                if (OnStop)
                    OnStop();
                reply("ok");
            } else {
                reply("unknown command: " + command);
            }
        });
    });
    return true;
}
