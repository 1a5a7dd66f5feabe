// Program-wide shared state and its small helpers. Everything here lives for
// the whole run and is read and written on the main thread only (the pause
// flag, which crosses threads, belongs to the main window).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "state/Choices.h"
#include "state/DeviceLists.h"
#include "state/IniFile.h"

namespace pub {

// Folder of the executable, with a trailing '/'.
extern std::string AppDir;
// Index of the chosen camera in VideoDeviceList; -1: no camera.
extern int VideoDeviceIndex;
// Index of the chosen entry in AudioDeviceList; 0 is the no-sound entry,
// -1: the list is empty.
extern int AudioDeviceIndex;
extern TCaptureMode CaptureMode;
extern TContainer Container;
extern TQuality Quality;
extern TFrameRate FrameRate;
// UserFile: the user's PNG WatermarkFile.
extern TWatermarkMode WatermarkMode;
extern std::string WatermarkFile;

// Accessor of the settings file; created at start-up, owned here.
extern std::unique_ptr<IniFile> SettingsIni;
// The cameras, and the no-sound entry followed by the sound inputs
// (DeviceLists.h).
extern std::unique_ptr<std::vector<TDeviceEntry>> VideoDeviceList;
extern std::unique_ptr<std::vector<TDeviceEntry>> AudioDeviceList;

// Owned by the countdown window: seconds left.
extern int CountdownSeconds;
// Set once by the main window's close handler; a pending start is abandoned.
extern uint8_t AppClosing;

// Start-up of the shared state: AppDir and SettingsIni from the executable's
// path, then the device lists. exePath is the running executable's full path.
void Startup(const std::string &exePath);
// Releases the settings accessor and the lists and clears the texts.
void Shutdown();

// The shared files of an installed copy (<prefix>/share/kestrova/, beside
// <prefix>/bin/ that holds the executable), with a trailing '/'; empty for a
// copy that runs where it was built.
std::string InstalledDataDir();
// The built-in watermark picture: in Libs/ beside the executable (under the
// name SoundTrack.png, or SoundTrack.dll as older copies have it), else the
// installed copy's.
std::string BuiltInWatermarkPath();

// Creates the two device lists and fills them (see DeviceLists.h).
void BuildDeviceLists();

// The user's videos folder (XDG_VIDEOS_DIR, else ~/Videos); empty when
// there is no home folder.
std::string GetSpecialFolderPath();
// Decimal text left-padded with "0" to two characters.
std::string PadTwoDigits(int value);
// Splits a 16-bit hotkey value (low byte: Windows virtual-key code; bits 13,
// 14, 15: Shift, Ctrl, Alt) into the modifier set and the key.
struct THotKeyParts {
    uint16_t modifiers;  // hotkey::kModAlt, kModCtrl, kModShift
    uint16_t key;
};
THotKeyParts HotKeyToModifiersAndKey(uint16_t value);

}  // namespace pub
