// Reading a whole file back as text (or bytes) in tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The file's contents; empty when it cannot be read.
inline std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
