/*
 * Finds the home and videos folders and makes typed paths absolute, using the environment, the
 * password database and user-dirs.dirs. XdgVideosDir takes the first source that gives a usable
 * path. Failure shows as an empty string or the text unchanged; nothing here checks that a folder
 * exists.
 */
#include "platform/XdgPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string HomeDir()
{
    const char *home = std::getenv("HOME");
    if (home && home[0])
        return home;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// Expands "$HOME/..." and strips the quotes of a user-dirs.dirs value.
std::string ExpandValue(std::string v, const std::string &home)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    // The offsets are the lengths of "$HOME" and "${HOME}": with home /home/u, "$HOME/Clips"
    // becomes /home/u/Clips.
    if (v.rfind("$HOME", 0) == 0)
        v = home + v.substr(5);
    else if (v.rfind("${HOME}", 0) == 0)
        v = home + v.substr(7);
    return v;
}

std::string FromUserDirsFile(const std::string &home)
{
    std::string config;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    config = (xdg && xdg[0] == '/') ? std::string(xdg) : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_VIDEOS_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return ExpandValue(line.substr(key.size()), home);
    }
    return {};
}

}  // namespace

std::string UserFolderPath(const std::string &typed)
{
    if (typed.empty() || typed[0] == '/')
        return typed;
    if (typed == "~" || typed.rfind("~/", 0) == 0) {
        const std::string home = HomeDir();
        return home.empty() ? typed : home + typed.substr(1);
    }
    // The error_code overload does not throw when the working folder is gone; the text is then
    // returned as typed.
    std::error_code ec;
    const std::filesystem::path work = std::filesystem::current_path(ec);
    return ec ? typed : (work / typed).string();
}

std::string XdgVideosDir()
{
    std::string home = HomeDir();
    if (const char *env = std::getenv("XDG_VIDEOS_DIR"); env && env[0] == '/')
        return env;
    if (home.empty())
        return {};
    std::string dir = FromUserDirsFile(home);
    // By the convention, an entry equal to the home folder means no such folder is set. "$HOME/"
    // expands with its slash, hence the second comparison.
    if (!dir.empty() && dir[0] == '/' && dir != home && dir != home + "/")
        return dir;
    return home + "/Videos";
}
