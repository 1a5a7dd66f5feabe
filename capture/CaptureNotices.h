// Texts the capture device hands to its caller while a recording goes on.
#pragma once

// Its sound input went away during a recording with a picture: the
// recording goes on, silence in the sound's place.
constexpr const char *kSoundGoneNotice = "The sound input went away; the recording goes on without sound.";
// The sound input that went away is there again and recorded from again;
// the time it was away stays silent.
constexpr const char *kSoundBackNotice = "The sound input is back; the recording has sound again.";
