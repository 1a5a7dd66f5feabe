// A private X server (Xvfb) for tests that need a display of their own: they
// paint the screen, read its pixels, hold mouse buttons or run a window
// manager, which would disturb tests beside them on a shared display.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support/Process.h"
#include "support/ScopedEnv.h"

// Starts an X server (args, without -displayfd) on a display number it picks
// itself: the server writes the number to a pipe once it accepts
// connections, so servers started side by side never share or race for one.
// Returns its process id and sets *display to ":N"; 0 when it did not come up.
inline pid_t StartXServer(const std::vector<std::string> &args, std::string *display)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::vector<std::string> all = args;
        all.insert(all.begin() + 1, {"-displayfd", std::to_string(fds[1])});
        ExecCommand(all);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return 0;
    }
    std::string num;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        num += c;
    ::close(fds[0]);
    if (num.empty()) {  // no such server, or it gave up
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }
    *display = ":" + num;
    return pid;
}

class TestXServer {
public:
    // Starts Xvfb with one screen of the given size ("WxHxD") and the extra
    // arguments on a display number no other server uses. Running() is false
    // when there is no Xvfb or it did not come up.
    explicit TestXServer(const std::string &screen = "1920x1080x24", const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args{"Xvfb", "-screen", "0", screen, "-nolisten", "tcp"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = StartXServer(args, &display_);
    }
    ~TestXServer() { Stop(); }
    TestXServer(const TestXServer &) = delete;
    TestXServer &operator=(const TestXServer &) = delete;

    bool Running() const { return pid_ > 0; }
    // ":N"
    const std::string &Display() const { return display_; }
    pid_t Pid() const { return pid_; }
    // Ends the server (for tests of a display that goes away, too).
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    std::string display_;
};
