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
    "  --toggle    start a recording in the running Kestrova (the countdown\n"
    "              begins), pause or resume it; during the countdown, cancel it\n"
    "  --stop      stop the running Kestrova's recording and return once the\n"
    "              file is complete; during the countdown, cancel it\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "--toggle and --stop act on the copy running on this display, for key\n"
    "bindings made in the desktop's own settings, and print what they did.\n"
    "Exit status: 0 when done; 1 when no copy runs; 3 when the running copy\n"
    "did nothing (nothing was recording, or the start was refused).\n";

// Exit status of a command the running copy did not carry out.
constexpr int kNotDone = 3;

// Each outcome of a command: its word on the wire, the exit status of the
// command, and the sentence it prints (%s: the recording's file).
struct TOutcomeText {
    TCommandOutcome outcome;
    const char *word;
    int status;
    const char *sentence;
};
const TOutcomeText kOutcomes[] = {
    {TCommandOutcome::CountdownStarted, "counting", 0,
     "The countdown has begun: the recording starts when it ends."},
    {TCommandOutcome::ChoosingArea, "choosing", 0,
     "Kestrova waits for the area to record to be chosen; the countdown follows."},
    {TCommandOutcome::NotStarted, "refused", kNotDone, "Kestrova did not start a recording; its window says why."},
    {TCommandOutcome::Paused, "paused", 0, "The recording is paused."},
    {TCommandOutcome::Resumed, "resumed", 0, "The recording goes on."},
    {TCommandOutcome::CountdownCancelled, "cancelled", 0, "The countdown was cancelled; nothing was recorded."},
    {TCommandOutcome::Saved, "saved", 0, "The recording was saved: %s"},
    {TCommandOutcome::NoFile, "nofile", kNotDone, "The recording stopped, but it left no file."},
    {TCommandOutcome::NothingRecording, "idle", kNotDone, "Nothing was recording."},
    {TCommandOutcome::Busy, "busy", kNotDone,
     "Nothing is recording yet: Kestrova waits for a choice in its window."},
};

int Forward(const std::string &command)
{
    std::string error, answer;
    const std::string path = ControlSocket::DefaultPath(&error);
    if (path.empty() || !ControlSocket::Send(path, command, &answer, &error)) {
        std::fprintf(stderr, "kestrova: no running Kestrova to %s on this display (%s).\n", command.c_str(),
                     error.c_str());
        return 1;
    }
    // A copy of an earlier version answers a plain "ok".
    if (answer == "ok")
        return 0;
    const std::string word = answer.substr(0, answer.find(' '));
    const std::string file = word.size() < answer.size() ? answer.substr(word.size() + 1) : std::string();
    for (const TOutcomeText &o : kOutcomes) {
        if (word != o.word)
            continue;
        std::string sentence = o.sentence;
        if (const size_t at = sentence.find("%s"); at != std::string::npos)
            sentence.replace(at, 2, file);
        std::printf("%s\n", sentence.c_str());
        return o.status;
    }
    std::fprintf(stderr, "kestrova: the running Kestrova refused --%s: %s\n", command.c_str(), answer.c_str());
    return kNotDone;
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

std::string CommandAnswerLine(TCommandOutcome outcome, const std::string &file)
{
    for (const TOutcomeText &o : kOutcomes)
        if (o.outcome == outcome)
            return file.empty() ? o.word : std::string(o.word) + " " + file;
    return "refused";
}
