// Folders of the freedesktop.org user-directory convention.
#pragma once

#include <string>

// The user's videos folder: XDG_VIDEOS_DIR from the environment or from
// user-dirs.dirs in the configuration folder, else $HOME/Videos. Empty when
// there is no home folder.
std::string XdgVideosDir();
