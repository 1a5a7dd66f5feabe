// The language of the windows. Their texts are written in Chinese; an English
// translation is built into the program. Qt's own dialogs (file and folder
// pickers, the buttons of message boxes) follow through Qt's translations.
#pragma once

#include <string>

#include <QString>

namespace language {

constexpr const char *kChinese = "zh";
constexpr const char *kEnglish = "en";

// Switches to the language of code ("en"; anything else is Chinese). Open
// windows are told through QEvent::LanguageChange and retranslate
// themselves. Main thread.
void Apply(const QString &code);
// The code in effect: kChinese or kEnglish.
QString Current();

// The language kept in the settings file, read at start before any window
// or message is made, and written when the windows go (after every other
// key). Saving returns false with *error set when the file cannot be
// written.
void LoadSetting();
bool SaveSetting(std::string *error);

}  // namespace language
