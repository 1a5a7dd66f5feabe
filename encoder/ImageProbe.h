// Small questions about media files and the FFmpeg build, for callers that do
// not drive the engine themselves.
#pragma once

#include <string>

namespace kav {

// Decodes the file as one PNG picture. True with its size when the file is a
// PNG that decodes; false otherwise (missing, unreadable, another format).
// Thread-safe.
bool ReadPngSize(const std::string &path, int &width, int &height);

// True when the linked FFmpeg has an encoder of that name. Thread-safe.
bool HasEncoder(const std::string &name);

}  // namespace kav
