// A private PulseAudio server for tests that stop it, change its devices or
// play into it, which would disturb tests beside them on the shared test
// server: one null sink, reached through a socket in a folder of its own.
// PULSE_SERVER names it while it exists.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ScopedEnv.h"

extern char **environ;

// True when the test environment's shared sound server is there (under
// scripts/with-test-env.sh), with its null sink "kestrova_null".
inline bool HaveTestSoundServer()
{
    return std::getenv("KESTROVA_TEST_ENV") && std::getenv("PULSE_SERVER");
}

class TestSoundServer {
public:
    // A null sink named sink (its monitor: "<sink>.monitor") with the given
    // description. Ready() is false when the server did not come up.
    explicit TestSoundServer(const std::string &sink = "kestrova_null",
                             const std::string &description = "Kestrova_Null")
    {
        char tmpl[] = "/tmp/kestrova-snd.XXXXXX";
        if (!::mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        socket_ = dir_ + "/native";
        args_ = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                 "--log-target=file:" + dir_ + "/log", "-L",
                 "module-native-protocol-unix auth-anonymous=1 socket=" + socket_, "-L",
                 "module-null-sink sink_name=" + sink + " sink_properties=device.description=" + description};
        Launch();
        env_ = std::make_unique<ScopedEnv>("PULSE_SERVER", "unix:" + socket_);
    }
    ~TestSoundServer()
    {
        Stop();
        env_.reset();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    TestSoundServer(const TestSoundServer &) = delete;
    TestSoundServer &operator=(const TestSoundServer &) = delete;

    bool Ready() const { return pid_ > 0; }
    // Ends the server now (its clients see it go away); SIGKILL as in a
    // crash, without its own goodbye to them.
    void Stop(int signal = SIGTERM)
    {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // After Stop: a new server on the same socket with the same sink, as
    // after a restart of the user's. Ready() tells whether it came up.
    bool Restart()
    {
        Stop();
        if (dir_.empty())
            return false;
        ::unlink(socket_.c_str());
        Launch();
        return Ready();
    }

private:
    // Starts the server and waits for its socket.
    void Launch()
    {
        Start(args_);
        for (int i = 0; i < 200 && pid_ > 0 && !SocketThere(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!SocketThere())
            Stop();
    }
    bool SocketThere() const
    {
        struct stat st{};
        return !socket_.empty() && ::stat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    // Runs the server with the test's environment less its PULSE_ variables
    // (which name the shared server), plus its own runtime and state folder.
    void Start(const std::vector<std::string> &args)
    {
        std::vector<std::string> envStore;
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "PULSE_", 6) != 0)
                envStore.push_back(*e);
        envStore.push_back("PULSE_RUNTIME_PATH=" + dir_);
        envStore.push_back("PULSE_STATE_PATH=" + dir_);
        std::vector<char *> argv, envp;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (auto &e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }

    std::string dir_, socket_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    std::unique_ptr<ScopedEnv> env_;
};
