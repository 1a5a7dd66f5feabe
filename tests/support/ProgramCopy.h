// The built program copied into a test's folder, for tests that start it.
#pragma once

#include <filesystem>
#include <string>

// A copy of the built program in dir (which then holds its settings file),
// with its watermark in dir/Libs, and the folders dir/home and dir/run (for
// XDG_RUNTIME_DIR, private) that tests give it.
inline void CopyProgramTo(const std::string &dir)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/Libs");
    fs::create_directories(dir + "/home");
    fs::create_directories(dir + "/run");
    fs::permissions(dir + "/run", fs::perms::owner_all);
    fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/kestrova", dir + "/kestrova");
    fs::copy_file(std::string(KESTROVA_BINARY_DIR) + "/Libs/SoundTrack.dll", dir + "/Libs/SoundTrack.dll");
}
