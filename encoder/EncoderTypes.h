// Records of the encoder engine: options handed to it and the records of its
// events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Something an input has to tell the user while its task goes on (see
// encoder/InputFormat.h).
struct TInputNotice {
    int Code = 0;      // the input's own number for it; 0: none, the text says it
    std::string Text;  // the input's own words; may be empty beside a code
};

// Options of one input, in the ffmpeg command-line syntax, e.g.
// "-f lavfi -r 15" or "-f gdicapture -s 1920x1080 -r 15".
struct TInputOptions {
    std::string Options;
};

// Options of the output file, in the ffmpeg command-line syntax, e.g.
// "-c:v libx264 -pix_fmt yuv420p -g 15 -b:v 1000k". Blanks around the text
// are ignored.
struct TOutputOptions {
    std::string Options;
};

// Progress of a running task.
struct TProgressInfo {
    int32_t TaskIndex = 0;
    int32_t FrameNumber = 0;    // video frames written
    int64_t RepeatedFrames = 0;  // of those, repeats of the one before, made without the encoder
    int32_t FPS = 0;            // frames a second, averaged since the start
    float BitRate = 0;          // kbit/s, averaged since the start
    int64_t CurrentSize = 0;    // bytes written
    int64_t CurrentDuration = 0;  // microseconds of media written
};

// A picture of the frame going into the video encoder. 32 bits a pixel in
// memory order B, G, R, 255 (QImage::Format_RGB32 on little-endian machines).
struct TPreviewBitmap {
    int Width = 0;
    int Height = 0;
    int Stride = 0;  // bytes a row
    std::vector<uint8_t> Pixels;
};

struct TPreviewInfo {
    int32_t TaskIndex = 0;
    const TPreviewBitmap *Bitmap = nullptr;  // valid only during the event
    int32_t FrameNumber = 0;
    int64_t PTS = 0;  // microseconds
};

struct TTerminateInfo {
    int32_t TaskIndex = 0;      // -1 in the notice after the last task
    bool Finished = false;      // the task ended normally (end of input or Stop)
    bool Exception = false;     // the task ended on an error
    std::string ExceptionMsg;   // the engine's sentence, for the log
    int ErrorCode = 0;          // the error's code (AVERROR) when Exception
    std::string RescuedAs;      // the file the recording was kept in when its own was taken away
};
