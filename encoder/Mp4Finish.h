// Turning a fragmented MP4, as written while recording, into a regular MP4
// (one index in a moov box after the media) without re-encoding.
//
// A fragmented file survives the program being killed: everything up to the
// last finished fragment plays in ffmpeg-based players. A regular file is what
// every player opens and seeks in. The recording is written fragmented and
// rewritten once it ends.
#pragma once

#include <cstdint>
#include <string>

namespace kav {

// The muxer flags of a recording written in fragments: a fragment at each key
// frame, the header written before any media.
constexpr const char *kFragmentedMp4Flags = "+frag_keyframe+delay_moov+default_base_moof";

// Rewrites the fragmented MP4 at path as a regular MP4: the packets are copied
// into a new file beside it, which is flushed to the disk and then renamed over
// the original, so at every moment one complete file is there. Returns 0, or a
// negative error code with the reason in err; the original is then untouched
// and no new file is left. Refuses with AVERROR(ENOSPC) when the filesystem has
// less room than the file needs plus minFreeBytes. Any thread.
int RewriteAsRegularMp4(const std::string &path, int64_t minFreeBytes, std::string &err);

}  // namespace kav
