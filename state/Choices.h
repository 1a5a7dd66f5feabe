// The user's choices on the main window and the watermark window, each an
// enum with one table that owns what the choice is written as: its value in
// the settings file (which stored settings rely on, so it never changes)
// and what it puts into the engine's option strings. Nothing outside the
// tables compares a choice's text or number.
#pragma once

#include <optional>
#include <string_view>

// What is recorded; settings file: the number.
enum class TCaptureMode { FullScreen, Region, Camera };
// The file's container; settings file: the extension.
enum class TContainer { Mp4, Avi, Wmv };
// The picture's quality ("标清", "高清", "原画"); settings file: the bitrate.
enum class TQuality { Standard, High, Original };
// Which watermark goes on the picture; settings file: the number.
enum class TWatermarkMode { BuiltIn, Off, UserFile };
// Pictures a second; settings file: the number.
enum class TFrameRate { Fps15, Fps30, Fps60 };

namespace choice {

// The settings file's value of each choice, and the choice of a value read
// from it (nullopt: no choice has that value).
int IniNumber(TCaptureMode mode);
std::optional<TCaptureMode> CaptureModeFromIni(int number);
const char *IniText(TContainer container);
std::optional<TContainer> ContainerFromIni(std::string_view text);
const char *IniText(TQuality quality);
std::optional<TQuality> QualityFromIni(std::string_view text);
int IniNumber(TWatermarkMode mode);
std::optional<TWatermarkMode> WatermarkModeFromIni(int number);
int IniNumber(TFrameRate rate);
std::optional<TFrameRate> FrameRateFromIni(int number);

// True for the modes that record the screen (through the capture device),
// false for the camera.
bool RecordsScreen(TCaptureMode mode);

// The recording file's extension, without the dot (mp4, say).
const char *FileExtension(TContainer container);
// The engine's video encoder for the container ("libx264").
const char *VideoCodec(TContainer container);
// Its sound encoder; empty for MP4, whose AAC encoder is the first the
// FFmpeg build has (see ChooseAacEncoder).
const char *AudioCodec(TContainer container);

// The picture's bitrate as the engine's -b:v option takes it (1000k, say).
const char *Bitrate(TQuality quality);
// Pictures a second, as the engine's -r and -g options take it ("15").
const char *RateText(TFrameRate rate);
// Every frame rate, in the order the menu offers them.
constexpr TFrameRate kFrameRates[] = {TFrameRate::Fps15, TFrameRate::Fps30, TFrameRate::Fps60};

}  // namespace choice
