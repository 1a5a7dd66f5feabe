// Small questions about media files and the FFmpeg build, for callers that do
// not drive the engine themselves.
#pragma once

#include <string>

namespace kav {

// Decodes the file as one PNG picture. True with its size when the file is a
// PNG that decodes; false otherwise (missing, unreadable, another format).
// Thread-safe.
bool ReadPngSize(const std::string &path, int &width, int &height);

// The name libavformat opens as the local file path and as nothing else: a
// path such as "pipe:0", "http://x" or "file:" stays a file name.
std::string LocalFileUrl(const std::string &path);
// The only protocol opened for files the program writes or reads itself.
constexpr const char *kLocalProtocols = "file";

// True when the linked FFmpeg has an encoder of that name. Thread-safe.
bool HasEncoder(const std::string &name);

}  // namespace kav
