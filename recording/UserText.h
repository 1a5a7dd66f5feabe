// Texts that the recording layer hands to the user, in the language the
// windows show (the program's translators).
#pragma once

#include <string>
#include <vector>

// The translation of source (marked where it is written with
// QT_TRANSLATE_NOOP(context, source)), with args[0] in place of %1, args[1]
// of %2 and so on, in one pass: a %n inside an argument stays as it is.
std::string UserText(const char *context, const char *source, const std::vector<std::string> &args = {});
