#include "app/CommandLine.h"

#include <cstdio>
#include <string>

#include "platform/ControlSocket.h"

namespace {

const char *kHelp =
    "Usage: kestrova [OPTION]\n"
    "Records the screen, a region or a camera, with sound, into MP4, AVI or WMV.\n"
    "Everything is chosen in the main window and kept in its settings file;\n"
    "no option changes a setting.\n"
    "\n"
    "  --toggle    start a recording in the running Kestrova, or pause or resume it\n"
    "  --stop      stop the running Kestrova's recording; returns once the file\n"
    "              is complete\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "--toggle and --stop act on the copy running on this display, for key\n"
    "bindings made in the desktop's own settings. They exit with 1 when no copy\n"
    "runs.\n";

int Forward(const std::string &command)
{
    std::string error, answer;
    const std::string path = ControlSocket::DefaultPath(&error);
    if (path.empty() || !ControlSocket::Send(path, command, &answer, &error)) {
        std::fprintf(stderr, "kestrova: no running Kestrova to %s on this display (%s).\n", command.c_str(),
                     error.c_str());
        return 1;
    }
    if (answer != "ok") {
        std::fprintf(stderr, "kestrova: the running Kestrova refused --%s: %s\n", command.c_str(),
                     answer.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int HandleCommandLine(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    const std::string option = argv[1];
    // A session manager restarts the program with the session's name; Qt
    // takes that argument itself.
    if (option == "-session" || option == "--session")
        return -1;
    if (argc > 2) {
        std::fprintf(stderr, "kestrova: one option at a time.\nTry 'kestrova --help'.\n");
        return 2;
    }
    if (option == "--help" || option == "-h") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (option == "--version" || option == "-v") {
        std::printf("Kestrova %s\n", KESTROVA_VERSION);
        return 0;
    }
    if (option == "--toggle")
        return Forward("toggle");
    if (option == "--stop")
        return Forward("stop");
    std::fprintf(stderr, "kestrova: unknown option '%s'; settings are made in the main window.\n"
                         "Try 'kestrova --help'.\n",
                 option.c_str());
    return 2;
}
