// What the capture device tells its caller while a recording goes on. The
// code travels as the input's notice code (encoder/InputFormat.h); the
// caller makes the user's text from it.
#pragma once

enum class TCaptureNotice : int {
    NoNotice = 0,
    // Its sound input went away during a recording with a picture: the
    // recording goes on, silence in the sound's place.
    SoundGone = 1,
    // The sound input that went away is there again and recorded from again;
    // the time it was away stays silent.
    SoundBack = 2,
    // Of two sound inputs mixed, the first (what an output plays) or the
    // second (the microphone) went away: the other goes on, silence in the
    // place of the one that went.
    OutputSoundGone = 3,
    MicrophoneGone = 4,
    // That input is there again and in the mix again.
    OutputSoundBack = 5,
    MicrophoneBack = 6,
};
