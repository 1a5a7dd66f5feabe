// Folders of the freedesktop.org user-directory convention.
#pragma once

#include <string>

// The user's videos folder: XDG_VIDEOS_DIR from the environment or from
// user-dirs.dirs in the configuration folder, else $HOME/Videos. Empty when
// there is no home folder.
std::string XdgVideosDir();

// A folder as the user typed it, as an absolute path: "~" and "~/..." lie in
// the home folder (kept as typed when there is none), a relative path under
// the working folder. Absolute and empty texts stay as they are.
std::string UserFolderPath(const std::string &typed);
