// The settings file as one record: every key the program keeps, read and
// written here only. The keys and their defaults are in SettingsKeys.h.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "state/Choices.h"

struct TSettings {
    TCaptureMode CaptureMode = TCaptureMode::FullScreen;
    TContainer Container = TContainer::Mp4;
    // Indexes into the device lists; -1 when the list is empty.
    int VideoDevice = -1;
    int AudioDevice = -1;
    TQuality Quality = TQuality::High;
    TFrameRate FrameRate = TFrameRate::Fps15;
    // As a hotkey box holds them: modifier bits and a virtual key.
    uint16_t StartPauseHotKey = 0;
    uint16_t StopHotKey = 0;
    // Byte for byte as written; the user's videos folder when none is.
    std::string SaveFolder;
    bool RecordCursor = true;
    // The hue shift of the windows' skin, 0 to 360.
    int HueOffset = 0;
    TWatermarkMode WatermarkMode = TWatermarkMode::Off;
    std::string WatermarkFile;
    // "zh" or "en".
    std::string Language;
};

namespace settings {

// Every key at its default, but for the save folder, which is left empty:
// its default, the user's videos folder, is looked up when the file is read.
TSettings Defaults();
// The keys each reader and writer of the file owns: the main window's (the
// choices, devices, hotkeys, folder, cursor, hue and frame rate), the
// watermark window's, and the language.
enum class TSettingsPart { Window, Watermark, Language };

// Reads the keys of one part of the settings file; the other fields keep
// their defaults. Every read opens the file, so each reader reads only its
// own keys. A value no choice has gives the key's default (an unknown
// watermark choice the built-in watermark), a saved hotkey that is no
// combination the default one, a device index outside its list the list's
// default entry, and the hue is held to 0..360.
TSettings Load(TSettingsPart part);
// Writes the main window's keys, in the order the file has always had them.
// False with *error set when the file cannot be written.
bool SaveWindow(const TSettings &settings, std::string *error);
// Writes the watermark's two keys.
bool SaveWatermark(const TSettings &settings, std::string *error);
// Writes the language key, after every other key.
bool SaveLanguage(const std::string &language, std::string *error);
// Forgets the desktop's permission to share its screen (Wayland): the next
// recording asks the desktop which screen to share.
bool ForgetScreenCastToken(std::string *error);

// The folder a save-folder text names, as an absolute path: "~" and "~/..."
// lie in the home folder, a relative path under the working folder; empty
// for an empty text.
std::string SaveFolderPath(const std::string &text);

}  // namespace settings
