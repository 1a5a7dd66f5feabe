// Recording job builder.
#include "recording/JobBuilder.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

#include "capture/CaptureDeviceSound.h"
#include "encoder/FFEncoder.h"
#include "encoder/ImageProbe.h"
#include "encoder/OptionParser.h"
#include "platform/PulseMonitorWarmUp.h"
#include "recording/FailureText.h"
#include "state/Choices.h"
#include "state/DeviceLists.h"
#include "state/SharedState.h"

namespace {

const char *const kCameraOptions = "-f v4l2 -fpsprobesize 0 -probesize 32";
const std::string kCameraSoundOptions = "-f gdicapture -timestamps wall_clock";

bool FileExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Backslash before every character of set (and before blanks).
std::string EscapeChars(const std::string &text, const char *set)
{
    std::string out;
    for (char c : text) {
        if (std::strchr(set, c) || c == ' ' || c == '\t' || c == '\n' || c == '\r')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string WatermarkImage(const TJobSpec &spec)
{
    switch (spec.WatermarkMode) {
    case TWatermarkMode::BuiltIn: return spec.WatermarkFile;
    case TWatermarkMode::UserFile: return FileExists(spec.WatermarkFile) ? spec.WatermarkFile : std::string();
    case TWatermarkMode::Off: break;
    }
    return std::string();
}

std::string AudioCodecFor(TContainer container)
{
    const std::string codec = choice::AudioCodec(container);
    return codec.empty() ? ChooseAacEncoder() : codec;
}

// The name an entry of a device list shows, without its "video=" or
// "audio=" prefix; empty outside the list.
std::string ListedName(const pub::TDeviceEntry *entry)
{
    return entry ? pub::ListedText(*entry, false) : std::string();
}

// What is shown when input number `input` of the job would not open (code
// the engine's result): the camera, the sound input or the screen, named
// as the list shows it. A screen job reads its sound through the same
// input: a missing device or a failed sound server is the sound input's.
std::string InputFailure(const TJobSpec &spec, size_t input, int code)
{
    TFailedPart part = TFailedPart::Screen;
    if (!choice::RecordsScreen(spec.Mode))
        part = input == 0 ? TFailedPart::Camera : TFailedPart::SoundInput;
    else if (spec.Sound && (code == AVERROR(ENODEV) || code == AVERROR(EIO) || code == kMixedInputFailed))
        part = TFailedPart::SoundInput;
    std::string name;
    if (part == TFailedPart::Camera)
        name = spec.Camera.ListedName;
    else if (spec.SoundMix && code == kMixedInputFailed)
        name = spec.SoundMix->ListedName;
    else if (spec.Sound)
        name = spec.Sound->ListedName;
    return StartFailureText(part, code, name);
}

// The engine's own sentence goes to the log.
void LogEngineError(const std::string &text)
{
    std::fprintf(stderr, "kestrova: the recording did not start: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

int64_t JobBytesPerSecond(const std::string &videoBitrate)
{
    int64_t video = std::atoll(videoBitrate.c_str());
    if (!videoBitrate.empty() && (videoBitrate.back() == 'k' || videoBitrate.back() == 'K'))
        video *= 1000;
    return (video + 128000) / 8;
}

int64_t RecordingFloorBytes(const std::string &videoBitrate)
{
    return std::max<int64_t>(8000000, 30 * JobBytesPerSecond(videoBitrate));
}

std::string JobSizeText(int width, int height)
{
    return std::to_string(width / 2 * 2) + "x" + std::to_string(height / 2 * 2);
}

std::string ChooseAacEncoder()
{
    for (const char *name : {"libfdk_aac", "libaacplus", "libfaac", "libvo_aacenc"})
        if (kav::HasEncoder(name))
            return name;
    return "aac -strict experimental";
}

std::string ChooseVideoCodec()
{
    return choice::VideoCodec(pub::Container);
}

std::string ChooseAudioCodec()
{
    return AudioCodecFor(pub::Container);
}

std::string EscapeFilterPath(const std::string &path)
{
    // The image source's option parser first (':' separates options, '='
    // names them), then the graph parser ('[', ']', ',', ';' are syntax);
    // both know quotes and backslashes, and drop blanks at either end.
    return EscapeChars(EscapeChars(path, "\\':="), "\\'[],;");
}

std::string BuildWatermarkFilter(const std::string &imagePath, TCaptureMode mode, int width, int height)
{
    if (!FileExists(imagePath))
        return std::string();
    int w = 0, h = 0;
    if (!kav::ReadPngSize(imagePath, w, h))
        return std::string();
    if (choice::RecordsScreen(mode)) {
        if (!(w + 8 < width / 2) || !(h + 8 < height / 2))
            return std::string();
    }
    // The image source takes a URL: through the file protocol a name such as
    // "pipe:0" stays a file. A '%' would make it read the name as a numbered
    // file sequence (and open other files); the PNG reader takes it literally.
    const std::string source = EscapeFilterPath(kav::LocalFileUrl(imagePath)) +
                               (imagePath.find('%') != std::string::npos ? ":f=png_pipe" : "");
    std::string graph = "movie=" + source + " [watermark]" + "; [in] " +
                        "[watermark] overlay=main_w-overlay_w-10:10" + " [out]";
    return " -vf " + kav::QuoteOptionWord(graph);
}

TJobSpec CurrentJobSpec(uintptr_t pauseFlagAddress, bool recordCursor, int left, int top, int width, int height,
                        const std::string &screenOptions)
{
    TJobSpec spec;
    spec.Mode = pub::CaptureMode;
    spec.Left = left;
    spec.Top = top;
    spec.Width = width;
    spec.Height = height;
    spec.Container = pub::Container;
    spec.Quality = pub::Quality;
    spec.FrameRate = pub::FrameRate;
    spec.WatermarkMode = pub::WatermarkMode;
    spec.WatermarkFile =
        pub::WatermarkMode == TWatermarkMode::BuiltIn ? pub::BuiltInWatermarkPath() : pub::WatermarkFile;
    if (pub::AudioDeviceIndex >= 1) {
        // The sound input by its source, so that the one chosen is recorded
        // even when the list of the system has changed since; by its
        // position only when the list does not know it.
        const std::string source = pub::AudioDeviceId(pub::AudioDeviceIndex);
        const pub::TDeviceEntry *entry = pub::AudioDeviceAt(pub::AudioDeviceIndex);
        if (entry && entry->Kind == pub::TDeviceKind::MonitorWithMicrophone) {
            // Named apart, so that a message says which of the two failed.
            spec.Sound = TJobDevice{source, pub::MonitorEntryName(entry->Name)};
            spec.SoundMix = TJobDevice{entry->MicId, entry->MicName};
        } else {
            spec.Sound =
                TJobDevice{source.empty() ? std::to_string(pub::AudioDeviceIndex - 1) : source, ListedName(entry)};
        }
    }
    spec.Camera = {pub::VideoDeviceId(pub::VideoDeviceIndex), ListedName(pub::VideoDeviceAt(pub::VideoDeviceIndex))};
    spec.RecordCursor = recordCursor;
    spec.PauseFlagAddress = pauseFlagAddress;
    spec.ScreenOptions = screenOptions;
    return spec;
}

TRecordingJob RenderRecordingJob(const TJobSpec &spec)
{
    TRecordingJob job;
    const bool sound = spec.Sound.has_value();
    const std::string soundName = sound ? "audio=" + spec.Sound->Id : std::string();
    std::string soundOptions = std::string(" -ar ") + "44100" + " -ac " + "2" + " -sample_fmt s16";
    // The microphone mixed in by the capture device, each on its own clock.
    if (sound && spec.SoundMix)
        soundOptions += " -mix_audio " + kav::QuoteOptionWord(spec.SoundMix->Id);
    const std::string pauseOption = " -pause_pointer " + std::to_string(spec.PauseFlagAddress);
    if (!choice::RecordsScreen(spec.Mode)) {
        job.Inputs.push_back({spec.Camera.Id, kCameraOptions});
        // The sound through the program's own capture device, which follows
        // the sound card's clock and leaves pauses out; stamped with the
        // wall clock, as the camera stamps its pictures, so both start
        // together.
        if (sound)
            job.Inputs.push_back({soundName, kCameraSoundOptions + pauseOption + soundOptions});
    } else {
        std::string opts = "-f gdicapture" + pauseOption + " -capture_offset " + std::to_string(spec.Left) + "," +
                           std::to_string(spec.Top);
        opts +=
            spec.RecordCursor ? " -capture_flags +showframe+client+cursor" : " -capture_flags +showframe+client-cursor";
        opts += " -s " + JobSizeText(spec.Width, spec.Height) + " -r " + choice::RateText(spec.FrameRate) +
                spec.ScreenOptions;
        if (sound)
            opts += soundOptions;
        job.Inputs.push_back({sound ? "video=0:" + soundName : "video=0", opts});
    }

    std::string out;
    if (sound)
        out += "-c:a " + AudioCodecFor(spec.Container) + " -b:a 128k -ar 44100";
    out += std::string(" -c:v ") + choice::VideoCodec(spec.Container) + " -pix_fmt yuv420p -g " +
           choice::RateText(spec.FrameRate) + " -preset ultrafast";
    out += std::string(" -b:v ") + choice::Bitrate(spec.Quality);
    const std::string image = WatermarkImage(spec);
    if (!image.empty())
        out += BuildWatermarkFilter(image, spec.Mode, spec.Width, spec.Height);
    job.OutputOptions = out;
    return job;
}

TRecordingJob ComposeRecordingJob(uintptr_t pauseFlagAddress, bool recordCursor, int left, int top, int width,
                                  int height, const std::string &screenOptions)
{
    return RenderRecordingJob(CurrentJobSpec(pauseFlagAddress, recordCursor, left, top, width, height, screenOptions));
}

void PrepareRecordingJob(TJobTarget &target)
{
    target.SoundReady.reset();
    const std::string source = pub::AudioDeviceId(pub::AudioDeviceIndex);
    if (pub::AudioDeviceIndex >= 1 && !source.empty())
        target.SoundReady = std::make_shared<PulseMonitorWarmUp>(source);
}

bool StartRecordingJob(TJobTarget &target, const std::string &outputPath, int left, int top, int width, int height)
{
    // Once the job has its own hold on the sound input (or failed).
    struct ReleaseReady {
        TJobTarget &target;
        ~ReleaseReady() { target.SoundReady.reset(); }
    } releaseReady{target};
    TFFEncoder &enc = *target.Encoder;
    auto show = [&](const std::string &text) {
        if (target.ShowMessage)
            target.ShowMessage(text);
    };
    enc.Stop(true);
    enc.ClearTasks();
    if (target.PauseFlag)
        target.PauseFlag->store(0);
    const TJobSpec spec = CurrentJobSpec(reinterpret_cast<uintptr_t>(target.PauseFlag), target.RecordCursor, left, top,
                                         width, height, target.ScreenOptions);
    const TRecordingJob job = RenderRecordingJob(spec);
    const int task = enc.AddTask(job.Inputs[0].Name, {job.Inputs[0].Options});
    if (task < 0) {
        LogEngineError(enc.LastErrMsg());
        show(InputFailure(spec, 0, task));
        return false;
    }
    for (size_t i = 1; i < job.Inputs.size(); ++i) {
        const int ret = enc.AddInput(task, job.Inputs[i].Name, {job.Inputs[i].Options});
        if (ret < 0) {
            LogEngineError(enc.LastErrMsg());
            show(InputFailure(spec, i, ret));
            enc.RemoveTask(task);
            enc.ClearTasks();
            return false;
        }
    }
    if (const int ret = enc.SetOutput(task, outputPath, {job.OutputOptions}); ret < 0) {
        LogEngineError(enc.LastErrMsg());
        show(StartFailureText(TFailedPart::OutputFile, ret, outputPath));
        enc.RemoveTask(task);
        return false;
    }
    enc.SetPreviewBitmap(true);
    enc.MinFreeBytes = RecordingFloorBytes(choice::Bitrate(spec.Quality));
    if (!enc.Start(1)) {
        LogEngineError(enc.LastErrMsg());
        show(StartFailureText(TFailedPart::Start, AVERROR(EINVAL), ""));
        enc.ClearTasks();
        return false;
    }
    return true;
}
