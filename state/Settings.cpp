/*
 * Moves settings between the INI file and a TSettings record, one part at a time. Load starts from
 * Defaults and overlays the keys of the requested part, replacing values that no longer fit. The
 * savers pass their writes to Write, which turns an IniWriteError into false and a message. All of
 * them share pub::SettingsIni; while it is null, loading gives defaults and saving does nothing
 * yet reports success. The device lists must be built before the window part is loaded, since
 * saved indexes are checked against them.
 */
#include "state/Settings.h"

#include <algorithm>

#include "platform/VirtualKeys.h"
#include "platform/XdgPaths.h"
#include "state/IniFile.h"
#include "state/SettingsKeys.h"
#include "state/SharedState.h"

namespace {

// The entry the list has at index; the default entry (defaultIndex, or the
// first when the list is shorter) when it has none; -1 for an empty list.
int FitIndex(int index, const std::vector<pub::TDeviceEntry> *list, int defaultIndex)
{
    const int count = list ? int(list->size()) : 0;
    if (count == 0)
        return -1;
    // With three entries and default 1, a saved 7 gives 1; with a single entry, default 1 does not
    // exist either and the result is 0.
    if (index < 0 || index >= count)
        return defaultIndex < count ? defaultIndex : 0;
    return index;
}

// Runs the writes; false with *error set when one of them fails.
template <class Writes> bool Write(std::string *error, Writes writes)
{
    if (!pub::SettingsIni)
        return true;
    try {
        // Each write replaces the file by itself, so when one fails the earlier ones stay in the
        // file and the later ones are not tried.
        writes(*pub::SettingsIni);
        return true;
    } catch (const IniWriteError &e) {
        if (error)
            *error = e.what();
        return false;
    }
}

}  // namespace

namespace settings {

TSettings Defaults()
{
    TSettings s;
    s.CaptureMode = cfg::kCaptureMode.Default;
    s.Container = cfg::kContainer.Default;
    s.Quality = cfg::kQuality.Default;
    s.FrameRate = cfg::kFrameRate.Default;
    s.StartPauseHotKey = uint16_t(cfg::kStartPauseHotKey.Default);
    s.StopHotKey = uint16_t(cfg::kStopHotKey.Default);
    s.RecordCursor = cfg::kRecordCursor.Default != 0;
    s.HueOffset = cfg::kHueOffset.Default;
    s.WatermarkMode = cfg::kWatermarkMode.Default;
    s.WatermarkFile = cfg::kWatermarkFile.Default;
    s.Language = cfg::kLanguage.Default;
    return s;
}

TSettings Load(TSettingsPart part)
{
    TSettings s = Defaults();
    if (!pub::SettingsIni)
        return s;
    const IniFile &ini = *pub::SettingsIni;
    using namespace cfg;
    if (part == TSettingsPart::Watermark) {
        // Two fallbacks: a missing or non-numeric value is read as the default's number, while a
        // number that stands for no choice gives BuiltIn.
        s.WatermarkMode = choice::WatermarkModeFromIni(
                              ini.ReadInteger(kSection, kWatermarkMode.Name, choice::IniNumber(kWatermarkMode.Default)))
                              .value_or(TWatermarkMode::BuiltIn);
        s.WatermarkFile = ini.ReadString(kSection, kWatermarkFile.Name, kWatermarkFile.Default);
        return s;
    }
    if (part == TSettingsPart::Language) {
        s.Language = ini.ReadString(kSection, kLanguage.Name, kLanguage.Default);
        return s;
    }
    // The default is given in its file form for a missing key and again in value_or for a value
    // that matches no choice. The container, quality and frame rate below follow the same pattern.
    s.CaptureMode = choice::CaptureModeFromIni(
                        ini.ReadInteger(kSection, kCaptureMode.Name, choice::IniNumber(kCaptureMode.Default)))
                        .value_or(kCaptureMode.Default);
    s.Container =
        choice::ContainerFromIni(ini.ReadString(kSection, kContainer.Name, choice::IniText(kContainer.Default)))
            .value_or(kContainer.Default);
    s.VideoDevice =
        FitIndex(ini.ReadInteger(kSection, kVideoDevice.Name, kVideoDevice.Default), pub::VideoDeviceList.get(), 0);
    // The fallback is 1, not 0 as for cameras, because entry 0 of the sound list records no sound.
    s.AudioDevice =
        FitIndex(ini.ReadInteger(kSection, kAudioDevice.Name, kAudioDevice.Default), pub::AudioDeviceList.get(), 1);
    s.Quality = choice::QualityFromIni(ini.ReadString(kSection, kQuality.Name, choice::IniText(kQuality.Default)))
                    .value_or(kQuality.Default);
    s.StartPauseHotKey = SavedHotKeyOr(ini.ReadInteger(kSection, kStartPauseHotKey.Name, kStartPauseHotKey.Default),
                                       uint16_t(kStartPauseHotKey.Default));
    s.StopHotKey =
        SavedHotKeyOr(ini.ReadInteger(kSection, kStopHotKey.Name, kStopHotKey.Default), uint16_t(kStopHotKey.Default));
    s.SaveFolder = ini.ReadString(kSection, kSaveFolder, pub::GetSpecialFolderPath());
    s.RecordCursor = ini.ReadBool(kSection, kRecordCursor.Name, kRecordCursor.Default != 0);
    // A saved 400 becomes 360 and a saved -5 becomes 0.
    s.HueOffset = std::clamp(ini.ReadInteger(kSection, kHueOffset.Name, kHueOffset.Default), 0, 360);
    s.FrameRate =
        choice::FrameRateFromIni(ini.ReadInteger(kSection, kFrameRate.Name, choice::IniNumber(kFrameRate.Default)))
            .value_or(kFrameRate.Default);
    // Must come after the plain index above, which it overrides. The text holds the monitor's and
    // the microphone's server names with '|' between them. When either is no longer listed as a
    // mix, AudioMixIndex gives -1 and the plain index stays.
    const std::string mix = ini.ReadString(kSection, kAudioMix.Name, kAudioMix.Default);
    const size_t bar = mix.find('|');
    if (bar != std::string::npos) {
        const int index = pub::AudioMixIndex(mix.substr(0, bar), mix.substr(bar + 1));
        if (index >= 0)
            s.AudioDevice = index;
    }
    return s;
}

bool SaveWindow(const TSettings &s, std::string *error)
{
    return Write(error, [&s](IniFile &ini) {
        using namespace cfg;
        ini.WriteInteger(kSection, kCaptureMode.Name, choice::IniNumber(s.CaptureMode));
        ini.WriteString(kSection, kContainer.Name, choice::IniText(s.Container));
        ini.WriteInteger(kSection, kVideoDevice.Name, s.VideoDevice);
        // A mix is saved as the index of its monitor alone, with the pair of ids in a key of its
        // own. If the mix is at 5 and its monitor at 3, the index written is 3, so a later start
        // without that microphone can still fall back to the output's sound.
        const int monitor = pub::AudioMonitorIndexOf(s.AudioDevice);
        ini.WriteInteger(kSection, kAudioDevice.Name, monitor >= 0 ? monitor : s.AudioDevice);
        ini.WriteString(kSection, kQuality.Name, choice::IniText(s.Quality));
        ini.WriteInteger(kSection, kStartPauseHotKey.Name, s.StartPauseHotKey);
        ini.WriteInteger(kSection, kStopHotKey.Name, s.StopHotKey);
        ini.WriteString(kSection, kSaveFolder, s.SaveFolder);
        ini.WriteBool(kSection, kRecordCursor.Name, s.RecordCursor);
        ini.WriteInteger(kSection, kHueOffset.Name, s.HueOffset);
        ini.WriteInteger(kSection, kFrameRate.Name, choice::IniNumber(s.FrameRate));
        // Only a file that has known a mix gets the key, so that the file
        // of someone who never chose one stays as it always was.
        const pub::TDeviceEntry *mix = monitor >= 0 ? pub::AudioDeviceAt(s.AudioDevice) : nullptr;
        // With no mix chosen, an earlier pair is overwritten with an empty text; left in place, it
        // would make Load select that mix again.
        if (mix || !ini.ReadString(kSection, kAudioMix.Name, kAudioMix.Default).empty())
            ini.WriteString(kSection, kAudioMix.Name, mix ? mix->Id + "|" + mix->MicId : std::string());
    });
}

bool SaveWatermark(const TSettings &s, std::string *error)
{
    return Write(error, [&s](IniFile &ini) {
        ini.WriteInteger(cfg::kSection, cfg::kWatermarkMode.Name, choice::IniNumber(s.WatermarkMode));
        ini.WriteString(cfg::kSection, cfg::kWatermarkFile.Name, s.WatermarkFile);
    });
}

std::string SaveFolderPath(const std::string &text)
{
    return UserFolderPath(text);
}

bool SaveLanguage(const std::string &language, std::string *error)
{
    return Write(error, [&language](IniFile &ini) { ini.WriteString(cfg::kSection, cfg::kLanguage.Name, language); });
}

bool ForgetScreenCastToken(std::string *error)
{
    // IniFile has no call that removes a key, so the token is emptied and its line stays in the
    // file.
    return Write(error, [](IniFile &ini) { ini.WriteString(cfg::kSection, cfg::kScreenCastToken.Name, ""); });
}

}  // namespace settings
