/*
 * Reads and edits an INI file as a list of text lines. A read loads the lines, lets Locate find
 * the section and key, then splits that line and takes off its quotes; integers and booleans are
 * parsed from the resulting text. A write makes the same search, changes or adds a line and hands
 * the whole text to ReplaceFile, so comments, order and other keys survive. QuoteValue and
 * UnquoteValue must stay a matching pair, or values come back altered. LocationFor only works out
 * a path and may create the configuration folder.
 */
#include "state/IniFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Trim(const std::string &s)
{
    const char *ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    // Without this test an all-blank text would reach substr with npos as its start, which throws.
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool EqualNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Unsigned bytes, with only A to Z folded: letters outside ASCII must match byte for byte,
        // whatever the locale.
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// The file as lines, without line ends. A missing file is no lines.
std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the '\n'. Dropping the '\r' here means a file with CRLF line ends
        // is written back with plain '\n'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // A UTF-8 byte order mark written by another editor is not part of the text.
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        lines[0].erase(0, 3);
    return lines;
}

bool IsSectionLine(const std::string &line, std::string *name)
{
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    // The first ']' ends the name and the rest of the line is ignored: "[ Main ] old" gives
    // "Main".
    size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    if (name)
        *name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits "key=value"; false for lines that hold no key (blank, comments).
bool SplitKeyLine(const std::string &line, std::string &key, std::string &value)
{
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return false;
    // Only the first '=' separates, so "a=b=c" is key "a" with value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

bool IsControl(unsigned char c)
{
    // The unsigned parameter keeps UTF-8 bytes of 0x80 and above out of this range; as negative
    // chars they would pass the first test.
    return c < 0x20 || c == 0x7F;
}

// A value that would not survive a plain "key=value" line (a line break would
// start another key, blanks at the ends would be trimmed, surrounding quotes
// would be taken off) is written in double quotes with C escapes.
bool NeedsQuotes(const std::string &v)
{
    if (v.empty())
        return false;
    for (unsigned char c : v)
        if (IsControl(c))
            return true;
    const char *ws = " \t";
    if (std::strchr(ws, v.front()) || std::strchr(ws, v.back()))
        return true;
    return v.size() >= 2 && v.front() == '"' && v.back() == '"';
}

std::string QuoteValue(const std::string &v)
{
    // Escapes exist only inside quotes, so a plain C:\new is written and read back as it stands,
    // backslash included.
    if (!NeedsQuotes(v))
        return v;
    std::string out = "\"";
    for (unsigned char c : v) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (IsControl(c)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of a line: a quoted value loses its quotes and escapes; any other
// text is taken as it stands.
std::string UnquoteValue(const std::string &v)
{
    if (v.size() < 2 || v.front() != '"' || v.back() != '"')
        return v;
    const std::string body = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        const char e = i + 1 < body.size() ? body[i + 1] : '\0';
        // A zero e means there is no next character to escape. It must be ruled out before strchr,
        // which would match '\0' with the end of its own string.
        if (c != '\\' || !e) {
            out += c;
        } else if (std::strchr("nrt\\\"", e)) {
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            ++i;
        } else if (e == 'x' && i + 3 < body.size() && HexDigit(body[i + 2]) >= 0 && HexDigit(body[i + 3]) >= 0) {
            // For "\x0A" this is 0 * 16 + 10 = 10, a line feed. The bound on i + 3 above keeps
            // both digits inside the body.
            out += char(HexDigit(body[i + 2]) * 16 + HexDigit(body[i + 3]));
            i += 3;
        } else {
            // An unknown or cut-off escape keeps its backslash: "\q" stays "\q", the q being
            // copied on the next pass.
            out += c;
        }
    }
    return out;
}

// Where a key was found, or where it would go, as zero-based line indexes; -1 means not found.
struct Position {
    long sectionLine = -1;  // index of the "[section]" line
    long keyLine = -1;      // index of the key's line
    long sectionEnd = -1;   // one past the last non-blank line of the section
};

// Scans once and stops at the header that follows the first matching section, so a later section
// of the same name is not searched. Within the section the first matching key wins. For the lines
// "[A]", "x=1", "", "[B]" and key x in A, the result is sectionLine 0, keyLine 1, sectionEnd 2.
Position Locate(const std::vector<std::string> &lines, const std::string &section,
                const std::string &key)
{
    Position pos;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (IsSectionLine(lines[i], &name)) {
            if (inside)
                break;
            if (EqualNoCase(name, section)) {
                inside = true;
                pos.sectionLine = long(i);
                pos.sectionEnd = long(i) + 1;
            }
            continue;
        }
        if (!inside)
            continue;
        // Blank lines do not move the end, so a new key goes directly below the last text or
        // comment and the gap before the next section remains.
        if (!Trim(lines[i]).empty())
            pos.sectionEnd = long(i) + 1;
        std::string k, v;
        if (pos.keyLine < 0 && SplitKeyLine(lines[i], k, v) && EqualNoCase(k, key))
            pos.keyLine = long(i);
    }
    return pos;
}

bool WriteAllFd(int fd, const std::string &data)
{
    const char *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the rest goes round again. EINTR means a
        // signal came before anything was written.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

std::string DirName(const std::string &path);

// The file a write lands in: a symbolic link is followed (also one whose
// target does not exist yet), so the link stays a link.
std::string LinkTarget(std::string path)
{
    // The limit ends a circle of links, which would otherwise be followed forever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // Some file systems report size 0 for a link; PATH_MAX then sets the buffer size. readlink
        // adds no terminating zero, so the length must come from n.
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0)
            return path;
        std::string target(buf.data(), size_t(n));
        // A relative target counts from the link's own folder: /u/a.ini pointing to cfg/b.ini
        // becomes /u/cfg/b.ini.
        path = target.front() == '/' ? target : DirName(path) + "/" + target;
    }
    return path;
}

// Replaces the file with text: a temporary file beside it, flushed, renamed.
bool ReplaceFile(const std::string &linkPath, const std::string &text)
{
    const std::string path = LinkTarget(linkPath);
    // The temporary file must lie in the target's folder, because rename cannot move a file to
    // another file system.
    std::string tmp = path + ".XXXXXX";
    // mkstemp overwrites the X letters in place, so it needs a writable, zero-terminated copy;
    // name then holds the real file name for rename and unlink.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    // Keep the permissions of the file being replaced; a new one gets 0644.
    struct stat st;
    // mkstemp opens the file for its owner alone, so other users' rights would be lost without
    // this mode. The mask drops the file type bits.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // The data must reach the disk before the rename; otherwise a crash could leave the settings'
    // name on an empty file.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllFd(fd, text) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even after a failed step; its own
    // error counts too.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(name.data(), path.c_str()) == 0)
        return true;
    ::unlink(name.data());
    return false;
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x", so the result is never empty
// for a path without a folder.
std::string DirName(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

IniWriteError::IniWriteError(const std::string &path)
    : std::runtime_error("Unable to write to " + path), path_(path)
{
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadString(const std::string &section, const std::string &key,
                                const std::string &def) const
{
    std::vector<std::string> lines = ReadLines(path_);
    Position pos = Locate(lines, section, key);
    if (pos.keyLine < 0)
        return def;
    std::string k, v;
    SplitKeyLine(lines[size_t(pos.keyLine)], k, v);
    v = UnquoteValue(v);
    // The limit counts bytes after unquoting; a default returned above is not cut.
    if (v.size() > kMaxValueLength)
        v.resize(kMaxValueLength);
    return v;
}

bool IniFile::ParseInteger(const std::string &text, int &value)
{
    std::string t = Trim(text);
    bool negative = false;
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    int base = 10;
    if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (i < t.size() && t[i] == '$') {
        base = 16;
        i += 1;
    }
    // A lone sign or prefix, such as "-" or "0x", is no number.
    if (i >= t.size())
        return false;
    long long acc = 0;
    for (; i < t.size(); ++i) {
        int d;
        char c = t[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        acc = acc * base + d;
        // Checked after each digit, so acc stays below 2^36 and a long run of digits cannot
        // overflow it.
        if (acc > 0xFFFFFFFFLL)
            return false;
    }
    if (base == 16) {
        // Hexadecimal spells the 32-bit pattern: $FFFFFFFF is -1.
        if (negative)
            acc = -acc;
        value = int(uint32_t(acc));
        // -$80000000 is INT_MIN and passes; -$80000001 is refused. value has been set by then, so
        // callers may use it only on true.
        return negative ? acc >= INT_MIN : true;
    }
    if (negative)
        acc = -acc;
    if (acc < INT_MIN || acc > INT_MAX)
        return false;
    value = int(acc);
    return true;
}

int IniFile::ReadInteger(const std::string &section, const std::string &key, int def) const
{
    int value;
    // The empty default makes a missing key fail to parse just like a text that is no number, and
    // both give def.
    return ParseInteger(ReadString(section, key, std::string()), value) ? value : def;
}

bool IniFile::ReadBool(const std::string &section, const std::string &key, bool def) const
{
    // def travels as 1 or 0. The text "yes" is no integer and gives def, while "-1" gives true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string &section, const std::string &key,
                          const std::string &value)
{
    std::vector<std::string> lines = ReadLines(path_);
    Position pos = Locate(lines, section, key);
    std::string line = key + "=" + QuoteValue(value);
    if (pos.keyLine >= 0) {
        // The whole line is replaced, so the key takes the caller's spelling and blanks around the
        // '=' go.
        lines[size_t(pos.keyLine)] = line;
    } else if (pos.sectionLine >= 0) {
        lines.insert(lines.begin() + pos.sectionEnd, line);
    } else {
        // A blank line sets the new section off, unless the file is empty or already ends in one.
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back(std::string());
        lines.push_back("[" + section + "]");
        lines.push_back(line);
    }
    std::string text;
    for (const std::string &l : lines) {
        text += l;
        text += '\n';
    }
    if (!ReplaceFile(path_, text))
        throw IniWriteError(path_);
}

void IniFile::WriteInteger(const std::string &section, const std::string &key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string &section, const std::string &key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::LocationFor(const std::string &exePath, bool inConfigFolder)
{
    std::string base = BaseName(exePath);
    size_t dot = base.rfind('.');
    // A dot in first place is part of the name: "tool.bin" gives "tool.ini", but ".tool" gives
    // ".tool.ini".
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    base += ".ini";

    std::string dir = DirName(exePath);
    // The folder is tested rather than the file, because ReplaceFile has to create its temporary
    // file there.
    if (!inConfigFolder && ::access(dir.c_str(), W_OK) == 0)
        return dir == "/" ? "/" + base : dir + "/" + base;

    std::string config;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules call for an absolute path, so a relative value counts as unset.
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char *home = std::getenv("HOME");
        config = std::string(home ? home : "") + "/.config";
    }
    // The results of mkdir are ignored: it fails when a folder already exists, and a folder that
    // is really missing shows up as IniWriteError on the first write.
    std::string folder = config + "/kestrova";
    ::mkdir(config.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return folder + "/" + base;
}
