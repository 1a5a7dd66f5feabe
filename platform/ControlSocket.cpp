/*
 * Lets one process send a one-line command to another over a Unix-domain socket and read a
 * one-line answer. On the serving side Listen binds the path and Serve then starts a thread
 * running ServeLoop, which polls the wake-up descriptor, the listening socket and the clients
 * still sending. A complete command goes to the handler along with a reply routine that shares
 * ownership of the connection, so the answer can come after the loop has moved on. Send is the
 * other side, and Listen uses it too, to find out whether an existing socket file still has a live
 * owner.
 */
#include "platform/ControlSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A connected socket, closed with its last owner.
struct Connection {
    explicit Connection(int f) : fd(f) {}
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

std::string Errno(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// A folder that only this user can enter, or false.
bool PrivateFolder(const std::string &path, bool create, std::string *error)
{
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = Errno(("mkdir " + path).c_str());
        return false;
    }
    struct stat st {};
    // Checked even if mkdir found the folder already there, since someone else may have made it.
    // lstat does not follow a symbolic link, so a link is refused. Mode 0700 passes, while 0750
    // leaves 050 under the mask and fails.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        if (error)
            *error = path + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

bool MakeAddress(const std::string &path, sockaddr_un &addr, std::string *error)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path as long as sun_path itself is already refused;
    // the copy below takes size() + 1 bytes.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        if (error)
            *error = "the socket path '" + path + "' is empty or too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until fd is ready for events; false on a timeout or an error.
bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int n;
    do
        n = ::poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

// One line from fd (without its end), at most 256 characters; false when
// none came within timeoutMs.
bool ReadLine(int fd, std::string &line, int timeoutMs)
{
    line.clear();
    char c;
    while (line.size() < 256) {
        if (!WaitFor(fd, POLLIN, timeoutMs))
            return false;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

void WriteLine(int fd, const std::string &text)
{
    std::string line = text + "\n";
    // Without MSG_NOSIGNAL, a peer that has already closed would end the whole process with
    // SIGPIPE. A lost line is not reported here; in Send it shows as a missing answer.
    ssize_t ignored = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    (void)ignored;
}

}  // namespace

ControlSocket::~ControlSocket()
{
    // The thread polls wake_ and fd_, so it is woken and joined before either is closed. Closed
    // earlier, their numbers could be reused for other files while the loop still watches them.
    if (server_.joinable()) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(wake_, &one, sizeof one);
        (void)ignored;
        server_.join();
    }
    if (wake_ >= 0)
        ::close(wake_);
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

std::string ControlSocket::DefaultPath(std::string *error)
{
    std::string folder;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or unsuitable runtime folder is no error, only the reason to use the folder
    // in /tmp, which is created on demand. Only a failure there reaches the caller.
    if (runtime && *runtime && PrivateFolder(runtime, false, nullptr)) {
        folder = runtime;
    } else {
        folder = "/tmp/kestrova-" + std::to_string(::getuid());
        if (!PrivateFolder(folder, true, error))
            return {};
    }
    const char *display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display)
        display = std::getenv("DISPLAY");
    std::string name = display && *display ? display : "none";
    // A display name may be a whole path, and its slashes would point into other folders:
    // "/run/user/1000/wayland-1" becomes "_run_user_1000_wayland-1".
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    return folder + "/kestrova-" + name + ".control";
}

bool ControlSocket::Listen(const std::string &path, std::string *error)
{
    sockaddr_un addr;
    if (fd_ >= 0 || !MakeAddress(path, addr, error))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error)
            *error = Errno("socket");
        return false;
    }
    int rc = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE) {
        // Someone answering there is a running copy; a file nobody answers on
        // was left by a copy that ended without cleaning up.
        std::string ignored;
        if (Send(path, "ping", &ignored, nullptr, 2000)) {
            ::close(fd);
            if (error)
                *error = "another copy already listens on " + path;
            return false;
        }
        ::unlink(path.c_str());
        rc = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    if (rc != 0 || ::listen(fd, 8) != 0) {
        if (error)
            *error = Errno(("listen on " + path).c_str());
        ::close(fd);
        return false;
    }
    // Set only once the socket listens, so that the destructor removes a socket file of this
    // object's own and not one where another copy answered.
    fd_ = fd;
    path_ = path;
    return true;
}

bool ControlSocket::Serve(CommandHandler onCommand, std::string *error)
{
    if (fd_ < 0 || server_.joinable()) {
        if (error)
            *error = "not listening";
        return false;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        if (error)
            *error = Errno("eventfd");
        return false;
    }
    // Stored before the thread starts, which lets ServeLoop read it without a lock.
    onCommand_ = std::move(onCommand);
    server_ = std::thread([this] { ServeLoop(); });
    return true;
}

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A client still sending its command.
struct Client {
    std::shared_ptr<Connection> conn;
    int64_t deadlineMs;
    std::string line;
};

// Reads what the client has sent. True when the client is done with:
// its command is whole (in *command) or it failed; *command stays empty then.
bool ReadCommand(Client &client, std::string *command)
{
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(client.conn->fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0)
            return true;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                *command = client.line;
                return true;
            }
            client.line += buf[i];
            if (client.line.size() > 256)
                return true;
        }
    }
}

}  // namespace

void ControlSocket::ServeLoop()
{
    std::vector<Client> clients;
    for (;;) {
        const int64_t now = NowMs();
        // Clients out of time are dropped.
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [&](const Client &c) { return c.deadlineMs <= now; }),
                      clients.end());
        // With no clients the wait has no end. Otherwise it lasts until the nearest deadline: with
        // 40 and 90 ms left, 40. Expired clients are already gone, so a real value is above 0 and
        // cannot be mistaken for -1.
        int timeoutMs = -1;
        for (const Client &c : clients)
            timeoutMs = timeoutMs < 0 ? int(c.deadlineMs - now) : std::min(timeoutMs, int(c.deadlineMs - now));
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
        for (const Client &c : clients)
            fds.push_back({c.conn->fd, POLLIN, 0});
        // After an interrupted poll all revents are still zero, so the pass below keeps every
        // client, accepts none and starts over.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        // Commands first, then new clients: a slot freed here serves one.
        std::vector<Client> waiting;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (!fds[i + 2].revents) {
                waiting.push_back(std::move(clients[i]));
                continue;
            }
            std::string command;
            if (!ReadCommand(clients[i], &command)) {
                waiting.push_back(std::move(clients[i]));
                continue;
            }
            if (command.empty())
                continue;
            if (command == "ping") {
                WriteLine(clients[i].conn->fd, "ok");
                continue;
            }
            // The routine's own share keeps the socket open after this client leaves the list, and
            // closes it if the routine is dropped uncalled. Setting fd to -1 after the answer
            // stops a second answer and a second close.
            auto conn = clients[i].conn;
            onCommand_(command, [conn](const std::string &answer) {
                if (conn->fd < 0)
                    return;
                WriteLine(conn->fd, answer);
                ::close(conn->fd);
                conn->fd = -1;
            });
        }
        clients = std::move(waiting);
        if (!fds[1].revents)
            continue;
        for (;;) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                break;
            auto conn = std::make_shared<Connection>(fd);
            ucred peer{};
            socklen_t len = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
                continue;
            // New clients go to the back and the waiting ones keep their order, so the first is
            // the oldest.
            if (int(clients.size()) >= kMaxClients)
                clients.erase(clients.begin());
            clients.push_back({conn, NowMs() + kCommandMs, {}});
        }
    }
}

bool ControlSocket::Send(const std::string &path, const std::string &command, std::string *answer,
                         std::string *error, int timeoutMs)
{
    sockaddr_un addr;
    if (!MakeAddress(path, addr, error))
        return false;
    // Unlike the served sockets this one blocks, so connect and the sending can wait for the other
    // side. It is closed on each return. answer must not be null, while error may be.
    Connection conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (conn.fd < 0) {
        if (error)
            *error = Errno("socket");
        return false;
    }
    if (::connect(conn.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (error)
            *error = Errno(("connect to " + path).c_str());
        return false;
    }
    WriteLine(conn.fd, command);
    if (!ReadLine(conn.fd, *answer, timeoutMs)) {
        if (error)
            *error = "no answer from the running copy";
        return false;
    }
    return true;
}
