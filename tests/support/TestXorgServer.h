// A private Xorg server with the dummy video driver, for tests that need
// what Xvfb lacks: RandR monitors (`xrandr --setmonitor`), a primary monitor
// away from the root's origin, and screen sizes that change (`xrandr
// --output DUMMY0 --mode ...`). Its screen can grow to 3200x1080; modes
// 1920x1080 and 1280x720 are known.
#pragma once

#include <csignal>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"
#include "support/TestXServer.h"

class TestXorgServer {
public:
    TestXorgServer()
    {
        std::ofstream(dir_ / "dummy.conf") << R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125
  Modeline "1280x720" 74.25 1280 1390 1430 1650 720 725 730 750
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
    Modes "1920x1080" "1280x720"
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
)";
        ::mkdir((dir_ / "conf.d").c_str(), 0700);
        pid_ = StartXServer({"Xorg", "-config", dir_ / "dummy.conf", "-configdir", dir_ / "conf.d", "-noreset",
                             "-nolisten", "tcp", "-logfile", dir_ / "Xorg.log"},
                            &display_);
    }
    ~TestXorgServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TestXorgServer(const TestXorgServer &) = delete;
    TestXorgServer &operator=(const TestXorgServer &) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string &Display() const { return display_; }
    // Runs xrandr on this server with the arguments; true when it succeeds.
    bool Xrandr(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"xrandr", "-display", display_});
        return RunCommand(args) == 0;
    }

private:
    TempDir dir_;
    pid_t pid_ = 0;
    std::string display_;
};
