/*
 * Holds the program's shared choices, device lists and flags, and works out the folders that
 * depend on where the executable lies. Startup sets AppDir first, because the test for an
 * installed copy reads it to place the settings file; the device lists follow. The picture lookups
 * also build on AppDir, so they need Startup to have run.
 */
#include "state/SharedState.h"

#include <filesystem>

#include "platform/VirtualKeys.h"
#include "platform/XdgPaths.h"

namespace pub {

std::string AppDir;
int VideoDeviceIndex = -1;
int AudioDeviceIndex = -1;
TCaptureMode CaptureMode = TCaptureMode::FullScreen;
TContainer Container = TContainer::Mp4;
TQuality Quality = TQuality::Original;
TFrameRate FrameRate = TFrameRate::Fps15;
TWatermarkMode WatermarkMode = TWatermarkMode::BuiltIn;
std::string WatermarkFile;
std::unique_ptr<IniFile> SettingsIni;
std::unique_ptr<std::vector<TDeviceEntry>> VideoDeviceList;
std::unique_ptr<std::vector<TDeviceEntry>> AudioDeviceList;

int CountdownSeconds = 0;
uint8_t AppClosing = 0;

void Startup(const std::string &exePath)
{
    size_t slash = exePath.rfind('/');
    AppDir = slash == std::string::npos ? std::string("./") : exePath.substr(0, slash + 1);
    SettingsIni = std::make_unique<IniFile>(IniFile::LocationFor(exePath, !InstalledDataDir().empty()));
    BuildDeviceLists();
}

void Shutdown()
{
    SettingsIni.reset();
    VideoDeviceList.reset();
    AudioDeviceList.reset();
    AppDir.clear();
    WatermarkFile.clear();
}

std::string InstalledDataDir()
{
    const std::string bin = "/bin/";
    // The size test keeps the subtraction from wrapping round. "/usr/bin/" passes and gives
    // "/usr/share/kestrova/", which counts only if the picture is really there.
    if (AppDir.size() < bin.size() || AppDir.compare(AppDir.size() - bin.size(), bin.size(), bin) != 0)
        return {};
    const std::string dir = AppDir.substr(0, AppDir.size() - bin.size()) + "/share/kestrova/";
    std::error_code ec;
    return std::filesystem::is_regular_file(dir + "SoundTrack.png", ec) ? dir : std::string();
}

std::string BuiltInWatermarkPath()
{
    std::error_code ec;
    for (const char *name : {"Libs/SoundTrack.png", "Libs/SoundTrack.dll"}) {
        if (std::filesystem::is_regular_file(AppDir + name, ec))
            return AppDir + name;
    }
    // When no picture is found anywhere, the result is still a path, so a caller can't take it as
    // proof that the file exists.
    const std::string installed = InstalledDataDir();
    return installed.empty() ? AppDir + "Libs/SoundTrack.dll" : installed + "SoundTrack.png";
}

std::string GetSpecialFolderPath()
{
    return XdgVideosDir();
}

std::string PadTwoDigits(int value)
{
    std::string s = std::to_string(value);
    return s.size() < 2 ? "0" + s : s;
}

THotKeyParts HotKeyToModifiersAndKey(uint16_t value)
{
    THotKeyParts parts;
    parts.key = value & 0xFF;
    parts.modifiers = 0;
    // 0x8070 has bit 15 set and low byte 0x70, so it gives kModAlt and F1.
    for (const hotkey::TModifierBit &bit : hotkey::kModifierBits)
        if (value & bit.Value)
            parts.modifiers |= bit.Grab;
    return parts;
}

}  // namespace pub
