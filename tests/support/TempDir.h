// A fresh folder under /tmp, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The entries of a folder (none when it does not exist), hidden ones left
// out: the program makes one for a moment, before a recording, to learn
// whether the folder takes files.
inline std::vector<std::filesystem::path> FilesIn(const std::string &folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind('.', 0) != 0)
            files.push_back(e.path());
    return files;
}
