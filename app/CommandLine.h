// The command line: the program takes no settings from it. It answers
// --help and --version, and --toggle and --stop forward the start/pause and
// stop actions to the copy running on this display.
#pragma once

// Handles the options of argv. Returns -1 when the program should start
// (no options, or only the session manager's), else the exit code after
// printing what the option asked for.
int HandleCommandLine(int argc, char **argv);
