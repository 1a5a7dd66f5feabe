// A private X server (Xvfb) for tests that need a display of their own: they
// paint the screen, read its pixels, hold mouse buttons or run a window
// manager, which would disturb tests beside them on a shared display.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Process.h"
#include "support/ScopedEnv.h"

class TestXServer {
public:
    // Starts Xvfb with one screen of the given size ("WxHxD") and the extra
    // arguments on a display number no other server uses. Running() is false
    // when there is no Xvfb or it did not come up.
    explicit TestXServer(const std::string &screen = "1920x1080x24", const std::vector<std::string> &extra = {})
    {
        // Spread concurrent test processes over the numbers; a number that
        // another server takes first makes ours exit, and the next is tried.
        const int first = int(::getpid() % 100);
        for (int i = 0; i < 100 && pid_ <= 0; i++) {
            const std::string num = std::to_string(150 + (first + i) % 100);
            if (Exists("/tmp/.X" + num + "-lock") || Exists("/tmp/.X11-unix/X" + num))
                continue;
            std::vector<std::string> args{"Xvfb", ":" + num, "-screen", "0", screen, "-nolisten", "tcp"};
            args.insert(args.end(), extra.begin(), extra.end());
            pid_t pid = ::fork();
            if (pid == 0)
                ExecCommand(args);
            if (pid < 0)
                return;
            for (int t = 0; t < 500; t++) {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                        return;  // no Xvfb
                    pid = -1;    // lost the number: try the next one
                    break;
                }
                if (Exists("/tmp/.X11-unix/X" + num)) {
                    pid_ = pid;
                    display_ = ":" + num;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (pid > 0 && pid_ != pid) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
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
    static bool Exists(const std::string &path)
    {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    pid_t pid_ = 0;
    std::string display_;
};
