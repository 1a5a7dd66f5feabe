// Recording job builder: turns the settings of the shared state into the
// encoder's option strings and starts the one recording task.
// Everything here runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/Choices.h"

class TFFEncoder;
class PulseMonitorWarmUp;

// What the builder drives; owned by the main window.
struct TJobTarget {
    TFFEncoder *Encoder = nullptr;
    // The main window's pause flag; its address travels in the input options
    // and the capture device reads the flag through it.
    std::atomic<int32_t> *PauseFlag = nullptr;
    // The "record the cursor" check box.
    bool RecordCursor = true;
    // Options the capture device gets for its screen: the stream of a screen
    // cast on Wayland; empty for the X server.
    std::string ScreenOptions;
    // Shows an error text in the program's message box.
    std::function<void(const std::string &)> ShowMessage;
    // The chosen sound input made ready by PrepareRecordingJob, until the
    // job has opened it.
    std::shared_ptr<PulseMonitorWarmUp> SoundReady;
};

// One input of the job: the input name and its option string.
struct TJobInput {
    std::string Name;
    std::string Options;
};

struct TRecordingJob {
    std::vector<TJobInput> Inputs;  // the first opens the task
    std::string OutputOptions;
};

// A device the job opens.
struct TJobDevice {
    // What the engine opens it by: a camera's node; a sound input's source
    // name, or its position among the listed devices (0 the first after the
    // no-sound entry) when the list does not know its source.
    std::string Id;
    // The name the device list shows, for messages.
    std::string ListedName;
};

// Everything a recording job is made of: the user's choices and the area.
struct TJobSpec {
    TCaptureMode Mode = TCaptureMode::FullScreen;
    // The area in screen pixels; the camera ignores it but for the size test
    // of the watermark.
    int Left = 0, Top = 0, Width = 0, Height = 0;
    TContainer Container = TContainer::Mp4;
    TQuality Quality = TQuality::Original;
    // The screen's pictures a second (-r), and one key picture a second (-g).
    TFrameRate FrameRate = TFrameRate::Fps15;
    TWatermarkMode WatermarkMode = TWatermarkMode::Off;
    // The picture of the mode: the user's PNG (UserFile) or the built-in one.
    std::string WatermarkFile;
    // The chosen sound input; none: no sound.
    std::optional<TJobDevice> Sound;
    // The microphone mixed with Sound (what an output plays); none: Sound
    // alone.
    std::optional<TJobDevice> SoundMix;
    // The chosen camera (camera mode).
    TJobDevice Camera;
    bool RecordCursor = true;
    // Written into the input options as a decimal integer.
    uintptr_t PauseFlagAddress = 0;
    // Options the capture device gets for its screen (see TJobTarget).
    std::string ScreenOptions;
};

// Bytes a second a recording at the video bitrate text (1000k, say) writes at
// most, with its 128 kbit/s of sound.
int64_t JobBytesPerSecond(const std::string &videoBitrate);
// The room below which a running recording is stopped, so that its file can
// still be finished: 30 seconds of it, at least 8 MB.
int64_t RecordingFloorBytes(const std::string &videoBitrate);

// The even size text "<w>x<h>" (each value rounded down to an even number).
std::string JobSizeText(int width, int height);

// The record of the current shared state (CaptureMode, AudioDeviceIndex,
// VideoDeviceIndex, device lists, Container, Quality, WatermarkMode,
// WatermarkFile, AppDir for the built-in picture) and the given area.
TJobSpec CurrentJobSpec(uintptr_t pauseFlagAddress, bool recordCursor, int left, int top, int width, int height,
                        const std::string &screenOptions = std::string());
// The engine's inputs and output options of the job.
TRecordingJob RenderRecordingJob(const TJobSpec &spec);

// The job for the current shared state: RenderRecordingJob(CurrentJobSpec()).
TRecordingJob ComposeRecordingJob(uintptr_t pauseFlagAddress, bool recordCursor, int left, int top, int width,
                                  int height, const std::string &screenOptions = std::string());

// Before the countdown: gets the chosen sound input ready, so that its sound
// is there from the first frame of the job started after it (the monitor of
// an output delivers nothing for as long as the output had queued when it is
// first opened).
void PrepareRecordingJob(TJobTarget &target);

// Stops and clears the encoder, adds the task, sets its output, switches
// preview bitmaps on and starts it with the recording floor of the bitrate. Shows the encoder's LastErrMsg and
// returns false when the encoder refuses the input or the output; then no
// task remains. Sets the pause flag to 0.
bool StartRecordingJob(TJobTarget &target, const std::string &outputPath, int left, int top, int width, int height);

// Video encoder for pub::Container, as its table says.
std::string ChooseVideoCodec();
// Audio encoder for pub::Container, as its table says; for MP4
// ChooseAacEncoder().
std::string ChooseAudioCodec();
// The first AAC encoder the FFmpeg build has of libfdk_aac, libaacplus,
// libfaac, libvo_aacenc; else "aac -strict experimental".
std::string ChooseAacEncoder();
// Returns " -vf \"movie=<image> [watermark]; [in] [watermark]
// overlay=main_w-overlay_w-10:10 [out]\"", or empty when the file is not a
// PNG or (screen capture) does not fit in half the job's width and height.
std::string BuildWatermarkFilter(const std::string &imagePath, TCaptureMode mode, int width, int height);
// The path written so that the filter-graph parser, the filter's option
// parser and the option tokenizer hand exactly this path to the image source.
std::string EscapeFilterPath(const std::string &path);
