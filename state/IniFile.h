// A settings file in the INI form: sections of "key=value" lines.
//
// Every read and every write goes straight to the file; nothing is cached.
// Section and key names compare without regard to case (ASCII). Values are
// UTF-8 text taken unchanged, apart from blanks around them. Each write
// replaces the whole file atomically (a temporary file in the same folder,
// flushed, then renamed over the original), so a crash never leaves half a
// file behind.
//
// Not thread-safe: use one accessor from one thread.
#pragma once

#include <stdexcept>
#include <string>

class IniWriteError : public std::runtime_error {
public:
    explicit IniWriteError(const std::string &path);
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string &FileName() const { return path_; }

    // Longest text value returned by ReadString; longer values are cut.
    static constexpr size_t kMaxValueLength = 2047;

    // The value of key in section, or def when the file, the section or the
    // key is missing.
    std::string ReadString(const std::string &section, const std::string &key,
                           const std::string &def) const;
    // A value beginning with "0x" (either case) or "$" is hexadecimal,
    // otherwise decimal. Missing, empty, not a whole number or out of the
    // 32-bit range: def.
    int ReadInteger(const std::string &section, const std::string &key, int def) const;
    // Read as an integer: 0 is false, any other number true; otherwise def.
    bool ReadBool(const std::string &section, const std::string &key, bool def) const;

    // Writes fail with IniWriteError, whose text is "Unable to write to <path>".
    void WriteString(const std::string &section, const std::string &key, const std::string &value);
    void WriteInteger(const std::string &section, const std::string &key, int value);
    void WriteBool(const std::string &section, const std::string &key, bool value);

    // Parses an integer the way ReadInteger does; false when it is not one.
    static bool ParseInteger(const std::string &text, int &value);

    // Where the settings of the executable at exePath live: beside it, named
    // after it with ".ini"; when that folder is not writable, under
    // $XDG_CONFIG_HOME/kestrova/ (or ~/.config/kestrova/) with the same name.
    // An installed copy (inConfigFolder) always keeps them in the
    // configuration folder: the program's folder is shared by every user.
    static std::string LocationFor(const std::string &exePath, bool inConfigFolder = false);

private:
    std::string path_;
};
