// The lists of cameras and sound inputs, built once at start-up.
//
// The system's devices come from an enumerator; tests put one of their own in
// its place. Every listed entry keeps the system's id of its device (a camera's
// device node, a sound input's server name) so that a recording can open
// exactly the device the user chose, even when two devices share one name.
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace pub {

// Category numbers of EnumerateCaptureDevices.
constexpr int kVideoInputCategory = 0;
constexpr int kAudioInputCategory = 1;

// The text that heads a sound list with devices.
extern const char *const kNoSoundEntry;

struct CaptureDevice {
    std::string name;  // the system's name (a monitor: its output's); empty when the system gave none
    std::string id;    // camera: "/dev/videoN"; sound input: the source's server name
    bool monitor = false;  // sound input: records what an output plays
    bool isDefault = false;  // sound input: the sound server's default source
};

// What an entry of a device list stands for.
enum class TDeviceKind {
    Camera,
    NoSound,     // the sound list's first entry: record no sound
    SoundInput,  // a microphone or another input
    Monitor,     // what an output plays
    // What an output plays together with the microphone (the default
    // input), mixed into one track.
    MonitorWithMicrophone,
};

// One entry of a device list.
struct TDeviceEntry {
    TDeviceKind Kind = TDeviceKind::SoundInput;
    // The system's name of the device; of a monitor, its output's name;
    // empty for the no-sound entry.
    std::string Name;
    // Camera: its node ("/dev/video0"); sound input or monitor: the source's
    // server name; empty for the no-sound entry and where the system gave
    // none.
    std::string Id;
    // MonitorWithMicrophone: the microphone's name and its source's server
    // name; empty otherwise.
    std::string MicName{};
    std::string MicId{};
    bool operator==(const TDeviceEntry &) const = default;
};

// The name a monitor of an output is listed under, so that it reads as what
// the computer plays: "电脑播放的声音 (<output>)".
std::string MonitorEntryName(const std::string &outputDescription);
// The name of an output's sound together with the microphone:
// "电脑播放的声音 (<output>) 与麦克风 (<microphone>)".
std::string MonitorWithMicrophoneEntryName(const std::string &outputDescription, const std::string &microphone);
// An entry as a text: kNoSoundEntry, or the name (a monitor's as
// MonitorEntryName, a mix as MonitorWithMicrophoneEntryName) after "video="
// or "audio=" when prefix is on.
std::string ListedText(const TDeviceEntry &entry, bool prefix = true);

class CaptureDeviceEnumerator {
public:
    virtual ~CaptureDeviceEnumerator() = default;
    // The devices of the category in the system's order. False when the
    // system cannot be asked at all (no sound server, no device folder).
    virtual bool Devices(int category, std::vector<CaptureDevice> &out) = 0;
};

// The system's enumerator: cameras are V4L2 capture nodes named by their card
// name; sound inputs are the sound server's sources named by their
// description, real inputs first, then the monitors of outputs (named by
// MonitorEntryName). The sound list ends with one entry for each output
// together with the microphone: the default source where it is a real
// input, else the first real input; none without a real input.
CaptureDeviceEnumerator &SystemCaptureDeviceEnumerator();
// Replaces the enumerator used from now on; nullptr restores the system's.
void SetCaptureDeviceEnumerator(CaptureDeviceEnumerator *enumerator);

// Appends the names of the devices of category (0 cameras, 1 sound inputs)
// to list, each after "video=" or "audio=" when prefix is on. Devices without
// a name are skipped. True when the enumeration ran to its end; false when
// the enumerator cannot ask the system or the category has no devices. The
// list keeps what was appended either way.
bool EnumerateCaptureDevices(std::vector<std::string> &list, int category, bool prefix);

// The entry of VideoDeviceList or AudioDeviceList at index; null outside
// the list.
const TDeviceEntry *VideoDeviceAt(int index);
const TDeviceEntry *AudioDeviceAt(int index);
// The entry of AudioDeviceList that mixes the output of monitor source
// monitorId with the microphone of source micId; -1 when there is none.
int AudioMixIndex(const std::string &monitorId, const std::string &micId);
// The entry of AudioDeviceList of the monitor that the mix at index
// records alone; -1 when index is no mix or that entry is not there.
int AudioMonitorIndexOf(int index);
// The device behind an entry of VideoDeviceList: its node ("/dev/video2"), or
// empty when index is outside the list.
std::string VideoDeviceId(int index);
// The source behind an entry of AudioDeviceList: its server name (of a mix,
// its output's monitor), or empty for the no-sound entry (0) and outside the
// list.
std::string AudioDeviceId(int index);

}  // namespace pub
