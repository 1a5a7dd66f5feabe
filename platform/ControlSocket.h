// The remote control of a running copy: a Unix-domain stream socket in the
// user's runtime folder, one per display, so that `kestrova --toggle` and
// `kestrova --stop` reach the copy that records the desktop they were typed
// on. It needs no session bus (plain X11 sessions, test servers, root).
//
// A request is one line (the command); the answer is one line. The folder is
// the user's alone (XDG_RUNTIME_DIR, else /tmp/kestrova-<uid> made with mode
// 0700), and a peer of another user is turned away.
//
// The socket is served on a thread of its own, so that a slow or stuck
// client never holds up the program: a command must arrive whole within
// kCommandMs of the connection, at most kMaxClients connections wait at a
// time (the oldest is dropped for a new one), and only complete commands
// are handed on.
//
// Set up and destroyed on one thread.
#pragma once

#include <functional>
#include <string>
#include <thread>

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

    // The time a client has to send its whole command, and how many may be
    // sending at once.
    static constexpr int kCommandMs = 100;
    static constexpr int kMaxClients = 8;

    // Starts serving the listening socket on a thread of its own. Each
    // complete command other than "ping" (answered here) reaches onCommand,
    // on that thread, with a routine that sends the answer line and closes
    // the connection; it may be called later and from any thread, once. A
    // connection whose routine is dropped uncalled is closed unanswered.
    using Reply = std::function<void(const std::string &answer)>;
    using CommandHandler = std::function<void(const std::string &command, Reply reply)>;
    bool Serve(CommandHandler onCommand, std::string *error);

    // Sends command to the copy listening on path and gives its answer.
    // False with the reason in *error when none listens there or it gave no
    // answer within timeoutMs.
    static bool Send(const std::string &path, const std::string &command, std::string *answer,
                     std::string *error, int timeoutMs = 60000);

private:
    void ServeLoop();

    int fd_ = -1;
    std::string path_;
    // Wakes the serving thread to end it.
    int wake_ = -1;
    CommandHandler onCommand_;
    std::thread server_;
};
