// The command line: the program takes no settings from it. It answers
// --help and --version, and --toggle and --stop forward the start/pause and
// stop actions to the copy running on this display.
#pragma once

#include <string>

#include "recording/RecordingController.h"

// The answer line a running copy sends back for the outcome of --toggle or
// --stop; file is the recording's, where the outcome has one.
std::string CommandAnswerLine(TCommandOutcome outcome, const std::string &file);

// Handles the options of argv. Returns -1 when the program should start
// (no options, or only the session manager's), else the exit code after
// printing what the option asked for.
int HandleCommandLine(int argc, char **argv);
