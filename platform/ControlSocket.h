// The remote control of a running copy: a Unix-domain stream socket in the
// user's runtime folder, one per display, so that `kestrova --toggle` and
// `kestrova --stop` reach the copy that records the desktop they were typed
// on. It needs no session bus (plain X11 sessions, test servers, root).
//
// A request is one line (the command); the answer is one line, "ok" when the
// command was taken. The folder is the user's alone (XDG_RUNTIME_DIR, else
// /tmp/kestrova-<uid> made with mode 0700), and a peer of another user is
// turned away.
//
// Not thread-safe: one object, used from the main thread.
#pragma once

#include <functional>
#include <string>

class ControlSocket {
public:
    ControlSocket() = default;
    ~ControlSocket();
    ControlSocket(const ControlSocket &) = delete;
    ControlSocket &operator=(const ControlSocket &) = delete;

    // The socket's path for the display of this process's environment
    // (WAYLAND_DISPLAY, else DISPLAY); empty with the reason in *error when
    // no private folder can be had.
    static std::string DefaultPath(std::string *error = nullptr);

    // Listens on path. A file left there by a copy that has ended is
    // replaced; false with the reason in *error when a running copy already
    // listens there or the socket cannot be made.
    bool Listen(const std::string &path, std::string *error);
    // The listening socket, to watch for requests; -1 when not listening.
    int Fd() const { return fd_; }

    // Takes one waiting request and calls onCommand with its command and a
    // routine that sends the answer line; the request is closed after the
    // answer, or when onCommand returns without keeping the routine.
    using Reply = std::function<void(const std::string &answer)>;
    void Accept(const std::function<void(const std::string &command, Reply reply)> &onCommand);

    // Sends command to the copy listening on path and gives its answer.
    // False with the reason in *error when none listens there or it gave no
    // answer within timeoutMs.
    static bool Send(const std::string &path, const std::string &command, std::string *answer,
                     std::string *error, int timeoutMs = 60000);

private:
    int fd_ = -1;
    std::string path_;
};
