#include "app/RemoteControl.h"

#include <QMetaObject>

#include "platform/ControlSocket.h"

namespace {
const std::string kSchedule = "schedule ";
}  // namespace

RemoteControl::RemoteControl(QObject *parent) : QObject(parent) {}

RemoteControl::~RemoteControl()
{
    // The serving thread ends before anything it posts to is gone.
    socket_.reset();
}

bool RemoteControl::Listen(std::string *error)
{
    const std::string path = ControlSocket::DefaultPath(error);
    if (path.empty())
        return false;
    auto socket = std::make_unique<ControlSocket>();
    if (!socket->Listen(path, error))
        return false;
    // Each whole command is taken on this thread's event loop; the answer
    // goes back from there when the action has it.
    const bool serving = socket->Serve(
        [this](const std::string &command, ControlSocket::Reply reply) {
            QMetaObject::invokeMethod(
                this,
                [this, command, reply] {
                    if (command == "toggle" && OnToggle)
                        OnToggle(reply);
                    else if (command == "stop" && OnStop)
                        OnStop(reply);
                    else if (command.rfind(kSchedule, 0) == 0 && OnSchedule)
                        OnSchedule(command.substr(kSchedule.size()), reply);
                    else
                        reply("unknown command: " + command);
                },
                Qt::QueuedConnection);
        },
        error);
    if (!serving)
        return false;
    socket_ = std::move(socket);
    return true;
}
