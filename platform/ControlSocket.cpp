#include "platform/ControlSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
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
    ssize_t ignored = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    (void)ignored;
}

}  // namespace

ControlSocket::~ControlSocket()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

std::string ControlSocket::DefaultPath(std::string *error)
{
    std::string folder;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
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
    fd_ = fd;
    path_ = path;
    return true;
}

void ControlSocket::Accept(const std::function<void(const std::string &, Reply)> &onCommand)
{
    if (fd_ < 0)
        return;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto conn = std::make_shared<Connection>(fd);
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
        return;
    // The client writes its line right after connecting; a peer that does
    // not is dropped rather than left to hold up the program.
    std::string command;
    if (!ReadLine(fd, command, 1000))
        return;
    if (command == "ping") {
        WriteLine(fd, "ok");
        return;
    }
    onCommand(command, [conn](const std::string &answer) {
        if (conn->fd < 0)
            return;
        WriteLine(conn->fd, answer);
        ::close(conn->fd);
        conn->fd = -1;
    });
}

bool ControlSocket::Send(const std::string &path, const std::string &command, std::string *answer,
                         std::string *error, int timeoutMs)
{
    sockaddr_un addr;
    if (!MakeAddress(path, addr, error))
        return false;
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
