// Running the real program and command-line tools from tests, without a shell.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/TextFile.h"

// Replaces the process (a forked child) by the command; exits with 127 when
// it cannot be started.
[[noreturn]] inline void ExecCommand(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Runs a command and gives its exit code; its standard output goes to *out
// when out is given, its standard error to *err when err is given.
inline int RunCommand(const std::vector<std::string> &args, std::string *out = nullptr,
                      std::string *err = nullptr)
{
    int pipefd[2] = {-1, -1};
    if (out && ::pipe(pipefd) != 0)
        return -1;
    FILE *errFile = err ? std::tmpfile() : nullptr;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (out) {
            ::dup2(pipefd[1], 1);
            ::close(pipefd[0]);
            ::close(pipefd[1]);
        }
        if (errFile)
            ::dup2(::fileno(errFile), 2);
        ExecCommand(args);
    }
    if (out) {
        ::close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
            out->append(buf, size_t(n));
        ::close(pipefd[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (errFile) {
        std::rewind(errFile);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, errFile)) > 0)
            err->append(buf, n);
        std::fclose(errFile);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The standard output of a shell command line. Tests build these lines from
// fixed parts and the names of files they made themselves.
inline std::string ShellOutput(const std::string &cmd)
{
    std::string out;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// The stalls of the main thread the program's stall guard wrote to its log:
// each line's milliseconds, in order.
inline std::vector<int> MainThreadStalls(const std::string &log)
{
    std::vector<int> ms;
    static const std::regex line("the main thread did not answer for ([0-9]+) ms");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        ms.push_back(std::stoi((*it)[1]));
    return ms;
}

// The program started with its own HOME; its standard error goes to
// <home>/stderr.txt.
//
// A main thread that does not answer the user for a second or more fails
// the test (the program's stall guard logs every stall of a quarter second
// or more); shorter stalls are printed. A test that blocks the main thread
// on purpose says how long with AllowStall.
class Program {
public:
    Program(const std::string &exe, const std::string &home, bool withDisplay = true) : home_(home)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("HOME", home.c_str(), 1);
            // SIGUSR1 blocks the main thread on purpose (the stall guard's test).
            ::setenv("KESTROVA_TEST_HOOKS", "1", 1);
            ::unsetenv("XDG_VIDEOS_DIR");
            ::unsetenv("XDG_CONFIG_HOME");
            if (!withDisplay)
                ::unsetenv("DISPLAY");
            int fd = ::open((home + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0)
                ::dup2(fd, 2);
            ::execl(exe.c_str(), exe.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CheckStalls();
    }
    // The longest stall of the main thread the test expects (it blocks it
    // itself).
    void AllowStall(int ms) { allowedStallMs_ = ms; }
    // Fails the test on a stall of the main thread of kStallFailMs or more;
    // prints the shorter ones. Runs once, at the latest when the object goes.
    void CheckStalls()
    {
        if (stallsChecked_ || pid_ <= 0)
            return;
        stallsChecked_ = true;
        const std::string log = Stderr();
        for (int ms : MainThreadStalls(log)) {
            if (ms >= kStallFailMs && ms > allowedStallMs_)
                ADD_FAILURE() << "the program's main thread did not answer for " << ms << " ms:\n" << log;
            else
                std::printf("[ stall    ] the program's main thread did not answer for %d ms\n", ms);
        }
    }
    pid_t Pid() const { return pid_; }
    std::string Stderr() const { return ReadText(home_ + "/stderr.txt"); }
    // Waits until the main window is shown; true when it is.
    bool WaitForWindow()
    {
        return RunCommand({"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                    std::to_string(pid_), "--name", "^Kestrova$"}) == 0;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    // The exit code (128 + signal when killed), or -1 when it did not end in time.
    int Wait(int seconds = 30)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    // The stall that fails a test: long enough to be a wait, not the
    // scheduling of a loaded two-core machine.
    static constexpr int kStallFailMs = 1000;

private:
    std::string home_;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool stallsChecked_ = false;
    int allowedStallMs_ = 0;
};
