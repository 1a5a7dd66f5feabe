/*
 * Reads the program's options and either answers them in place or sends a command to the copy
 * already running on this display, then turns that copy's answer into a printed sentence and an
 * exit status. HandleCommandLine picks the path; the options of a timed recording are first parsed
 * into a TSchedule, and Forward does the exchange. The running copy builds its answers with
 * CommandAnswerLine from the same outcome table that Forward searches, so both ends share one set
 * of words.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "platform/ControlSocket.h"
#include "recording/Schedule.h"

namespace {

// The exit statuses at the end repeat kBadOptions, kNotDone and the plain 1 that Forward returns;
// a change to one of those numbers has to be made here too.
const char *kHelp = "Usage: kestrova [OPTION]\n"
                    "       kestrova [--start-at [tomorrow] HH:MM[:SS]] [--duration D | --stop-at HH:MM[:SS]]\n"
                    "Records the screen, a region or a camera, with sound, into MP4, AVI or WMV.\n"
                    "Everything is chosen in the main window and kept in its settings file;\n"
                    "no option changes a setting.\n"
                    "\n"
                    "  --toggle    start a recording in the running Kestrova (the countdown\n"
                    "              begins), pause or resume it; during the countdown, cancel it\n"
                    "  --stop      stop the running Kestrova's recording and return once the\n"
                    "              file is complete; during the countdown, cancel it\n"
                    "  --start-at [tomorrow] HH:MM[:SS]\n"
                    "              start a recording in the running Kestrova at that time\n"
                    "              today (or tomorrow): its countdown ends then\n"
                    "  --duration D\n"
                    "              stop the recording after D of recording (90m, 1h30m, 45s or\n"
                    "              1:30:00; a pause does not count); alone, start it now\n"
                    "  --stop-at HH:MM[:SS]\n"
                    "              stop the recording at that time\n"
                    "              --stop cancels a timed recording that has not started yet\n"
                    "  --help      show this help and exit\n"
                    "  --version   show the version and exit\n"
                    "\n"
                    "--toggle, --stop and the timed recording act on the copy running on\n"
                    "this display, for key bindings made in the desktop's own settings, and\n"
                    "print what they did. Exit status: 0 when done; 1 when no copy runs;\n"
                    "2 for options that cannot be read; 3 when the running copy did nothing\n"
                    "(nothing was recording, the start was refused, or the start time has\n"
                    "passed).\n";
// Exit status of a command the running copy did not carry out, and of
// options that cannot be read.
constexpr int kNotDone = 3;
constexpr int kBadOptions = 2;

// Each outcome of a command: its word on the wire, the exit status of the
// command, and the sentence it prints (%s: the recording's file).
struct TOutcomeText {
    TCommandOutcome outcome;
    const char *word;
    int status;
    const char *sentence;
};
// Forward searches by word and CommandAnswerLine by outcome, both taking the first match, so a
// word or an outcome may stand in one row only. A word must hold no blank, because the first blank
// of an answer ends it. The two copies may be different builds: a word the asking side does not
// know ends as status 3.
const TOutcomeText kOutcomes[] = {
    {TCommandOutcome::CountdownStarted, "counting", 0, "The countdown has begun: the recording starts when it ends."},
    {TCommandOutcome::ChoosingArea, "choosing", 0,
     "Kestrova waits for the area to record to be chosen; the countdown follows."},
    {TCommandOutcome::NotStarted, "refused", kNotDone, "Kestrova did not start a recording; its window says why."},
    {TCommandOutcome::Paused, "paused", 0, "The recording is paused."},
    {TCommandOutcome::Resumed, "resumed", 0, "The recording goes on."},
    {TCommandOutcome::CountdownCancelled, "cancelled", 0, "The countdown was cancelled; nothing was recorded."},
    {TCommandOutcome::Saved, "saved", 0, "The recording was saved: %s"},
    {TCommandOutcome::NoFile, "nofile", kNotDone, "The recording stopped, but it left no file."},
    {TCommandOutcome::NothingRecording, "idle", kNotDone, "Nothing was recording."},
    {TCommandOutcome::Busy, "busy", kNotDone, "Nothing is recording yet: Kestrova waits for a choice in its window."},
    {TCommandOutcome::Scheduled, "scheduled", 0, "%s"},
    {TCommandOutcome::SchedulePassed, "passed", kNotDone,
     "The start time has passed today; nothing was set. Give a later time, or 'tomorrow' before it."},
    {TCommandOutcome::ScheduleRefused, "recording", kNotDone,
     "A recording runs or is starting; stop it before setting a timed recording."},
    {TCommandOutcome::ScheduleCancelled, "unscheduled", 0,
     "The timed recording was cancelled before it started; nothing was recorded."},
};

// "14:00:00 today" or "14:00:00 on 2026-12-19" of a moment.
std::string MomentText(time_t at)
{
    struct tm when {
    }, today{};
    const time_t now = std::time(nullptr);
    localtime_r(&at, &when);
    localtime_r(&now, &today);
    char text[64];
    // The day of the year is not enough: 19 December is tm_yday 352 in both 2025 and 2026, so the
    // year is compared as well.
    if (when.tm_yday == today.tm_yday && when.tm_year == today.tm_year)
        std::strftime(text, sizeof text, "%H:%M:%S today", &when);
    else
        std::strftime(text, sizeof text, "%H:%M:%S on %Y-%m-%d", &when);
    return text;
}

// The sentence of a set schedule, from the running copy's answer
// "<start> <stop>" and the schedule that was asked for.
std::string ScheduledText(const std::string &times, const TSchedule &schedule)
{
    long long start = 0, stop = 0;
    // Both numbers must be there; a bare "scheduled" leaves times empty and gets the general
    // sentence.
    if (std::sscanf(times.c_str(), "%lld %lld", &start, &stop) != 2)
        return "The timed recording is set.";
    std::string text = schedule.Start == TScheduleStart::Now
                           ? "The countdown has begun: the recording starts when it ends"
                           : "Kestrova starts recording at " + MomentText(time_t(start)) + " (its countdown ends then)";
    // Each case finishes the sentence begun above, full stop included. The stop moment is used
    // only for At; for After the length comes from the schedule asked for, as pauses can move the
    // real end.
    switch (schedule.Stop) {
    case TScheduleStop::ByHand: text += "; it records until it is stopped."; break;
    case TScheduleStop::After:
        text += " and stops after " + DurationText(schedule.StopAfterSeconds) + " of recording.";
        break;
    case TScheduleStop::At: text += " and stops at " + MomentText(time_t(stop)) + "."; break;
    }
    return text;
}

// Returns the exit status of the whole command: 1 when there is no socket path or the exchange
// fails, else the status that belongs to the answer. schedule is given only for a timed recording;
// it selects the failure message and supplies what the two times in the answer do not say.
int Forward(const std::string &command, const TSchedule *schedule = nullptr)
{
    std::string error, answer;
    const std::string path = ControlSocket::DefaultPath(&error);
    if (path.empty() || !ControlSocket::Send(path, command, &answer, &error)) {
        std::fprintf(stderr, "kestrova: no running Kestrova to %s on this display (%s).\n",
                     schedule ? "set a timed recording" : command.c_str(), error.c_str());
        return 1;
    }
    // A copy of an earlier version answers a plain "ok".
    if (answer == "ok")
        return 0;
    // Only the first blank splits the answer: "saved /tmp/a b.mp4" gives the word saved and the
    // file /tmp/a b.mp4. For "paused" find returns npos, so the word is the whole answer and file
    // stays empty.
    const std::string word = answer.substr(0, answer.find(' '));
    const std::string file = word.size() < answer.size() ? answer.substr(word.size() + 1) : std::string();
    for (const TOutcomeText &o : kOutcomes) {
        if (word != o.word)
            continue;
        std::string sentence = o.outcome == TCommandOutcome::Scheduled && schedule ? ScheduledText(file, *schedule)
                                                                                   : std::string(o.sentence);
        // The file goes in by text replacement and the result is printed as an argument, so a
        // percent sign in a file name comes out unchanged.
        if (const size_t at = sentence.find("%s"); at != std::string::npos)
            sentence.replace(at, 2, file);
        std::printf("%s\n", sentence.c_str());
        return o.status;
    }
    // Reached when no row has the word, as for "unknown command: toggle", whose word is unknown.
    // The whole answer is printed, since it holds the reason.
    std::fprintf(stderr, "kestrova: the running Kestrova refused --%s: %s\n", command.c_str(), answer.c_str());
    return kNotDone;
}

bool IsScheduleOption(const std::string &option)
{
    return option == "--start-at" || option == "--duration" || option == "--stop-at";
}

// The timed recording of the options from argv[1] on; prints why and gives
// none when they cannot be read.
std::optional<TSchedule> ReadSchedule(int argc, char **argv)
{
    TSchedule s;
    // These note what has been given already. --duration and --stop-at share stop, so whichever
    // comes second is refused. Without --start-at, s.Start keeps the value TSchedule gives it.
    bool start = false, stop = false;
    auto fail = [](const std::string &why) {
        std::fprintf(stderr, "kestrova: %s\nTry 'kestrova --help'.\n", why.c_str());
        return std::nullopt;
    };
    // Prints its own message for a bad time, so the callers below return nullopt without adding
    // another.
    auto clock = [&](const std::string &option, const char *text) -> std::optional<TClockTime> {
        const auto t = ParseClockTime(text);
        if (!t)
            fail(option + " takes a time of day as HH:MM or HH:MM:SS, not '" + text + "'.");
        return t;
    };
    // An option and its value are consumed together: ++i steps onto the value and the loop's own
    // ++i onto the next option. With --start-at tomorrow 14:00 --duration 90m, i is 1 at the first
    // option, 2 at tomorrow, 3 at the time, 4 at --duration and 5 at its value.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (!IsScheduleOption(option))
            return fail("'" + option + "' cannot be given with --start-at, --duration or --stop-at.");
        // argv ends with a null pointer, which must not be read as text, so the value has to exist
        // before i moves onto it.
        if (i + 1 >= argc)
            return fail(option + " needs a value.");
        const bool again = option == "--start-at" ? start : stop;
        if (again)
            return fail(option == "--start-at" ? "one --start-at at a time."
                                               : "--duration and --stop-at: one way to stop at a time.");
        const char *value = argv[++i];
        if (option == "--start-at") {
            start = true;
            s.Start = TScheduleStart::Today;
            if (std::string(value) == "tomorrow") {
                if (i + 1 >= argc)
                    return fail("--start-at tomorrow needs a time of day.");
                s.Start = TScheduleStart::Tomorrow;
                value = argv[++i];
            }
            const auto t = clock(option, value);
            if (!t)
                return std::nullopt;
            s.StartAt = *t;
        } else if (option == "--duration") {
            stop = true;
            const auto seconds = ParseDuration(value);
            if (!seconds)
                return fail(std::string("cannot read the duration '") + value +
                            "'; give it as 90m, 1h30m, 45s or 1:30:00 (at most a week).");
            s.Stop = TScheduleStop::After;
            s.StopAfterSeconds = *seconds;
        } else {
            stop = true;
            const auto t = clock(option, value);
            if (!t)
                return std::nullopt;
            s.Stop = TScheduleStop::At;
            s.StopAt = *t;
        }
    }
    return s;
}

}  // namespace

// The order of the tests matters: the session argument and the schedule options are handled before
// the count is checked, because values follow them. main calls this before it looks for a display
// or creates the QApplication, so --help and --version work without either.
int HandleCommandLine(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    const std::string option = argv[1];
    // A session manager restarts the program with the session's name; Qt
    // takes that argument itself.
    if (option == "-session" || option == "--session")
        return -1;
    if (IsScheduleOption(option)) {
        const std::optional<TSchedule> schedule = ReadSchedule(argc, argv);
        if (!schedule)
            return kBadOptions;
        // RemoteControl knows this command by the prefix "schedule ", blank included, and cuts it
        // off before the rest is parsed. The pointer stays valid because schedule outlives the
        // call.
        return Forward("schedule " + ScheduleLine(*schedule), &*schedule);
    }
    // The options below stand alone; a second argument is refused rather than ignored, so --stop
    // --toggle does neither.
    if (argc > 2) {
        std::fprintf(stderr, "kestrova: one option at a time.\nTry 'kestrova --help'.\n");
        return kBadOptions;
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
    return kBadOptions;
}

// The counterpart of the split in Forward: the word, one blank, then file up to the end. For
// Scheduled, file carries the start and stop times instead of a path.
std::string CommandAnswerLine(TCommandOutcome outcome, const std::string &file)
{
    for (const TOutcomeText &o : kOutcomes)
        if (o.outcome == outcome)
            return file.empty() ? o.word : std::string(o.word) + " " + file;
    // An outcome without a row is sent as the word of NotStarted, which the asking side turns into
    // status 3.
    return "refused";
}
