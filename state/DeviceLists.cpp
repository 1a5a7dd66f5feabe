// Lists of cameras and sound inputs.
#include "state/DeviceLists.h"

#include "platform/PulseSources.h"
#include "platform/V4l2Devices.h"
#include "state/SharedState.h"

namespace pub {

const char *const kNoSoundEntry = "不录制任何声音";

namespace {

// Puts cameras and sound sources into one form, CaptureDevice, so that Enumerate needs no
// knowledge of where they come from. Entries are appended to out; false means the query failed or
// the category is neither of the two.
class SystemEnumerator : public CaptureDeviceEnumerator {
public:
    bool Devices(int category, std::vector<CaptureDevice> &out) override
    {
        if (category == kVideoInputCategory) {
            std::vector<V4l2Device> cams;
            if (!ListV4l2CaptureDevices(cams))
                return false;
            for (auto &c : cams)
                out.push_back({c.card, c.path});
            return true;
        }
        if (category == kAudioInputCategory) {
            std::vector<PulseSource> sources;
            // Here 0 means success, unlike the bool of the camera query above.
            if (ListPulseSources(sources) != 0)
                return false;
            // A monitor goes by the output it listens to, when that is known, because
            // MonitorEntryName later builds its text around an output's description.
            for (auto &s : SoundInputs(sources))
                out.push_back(
                    {s.monitor && !s.monitorOf.empty() ? s.monitorOf : s.description, s.name, s.monitor, s.isDefault});
            return true;
        }
        return false;
    }
};

// Null selects the system's own enumerator. The pointer is not owned, so whoever sets it must keep
// the object alive until it is replaced.
CaptureDeviceEnumerator *g_enumerator = nullptr;

// The category's devices with a name, as entries; the position of the
// first one that is not a monitor goes to firstReal when there is one, and
// that of the default one that is not a monitor to defaultReal.
bool Enumerate(std::vector<TDeviceEntry> &list, int category, int *firstReal = nullptr, int *defaultReal = nullptr)
{
    std::vector<CaptureDevice> devices;
    if (!(g_enumerator ? *g_enumerator : SystemCaptureDeviceEnumerator()).Devices(category, devices))
        return false;
    // No devices at all counts as failure, but a list whose devices are all nameless still returns
    // true with nothing added.
    if (devices.empty())
        return false;
    for (auto &d : devices) {
        if (d.name.empty())
            continue;
        // The size before push_back is the position this entry will get, counted without the
        // skipped nameless devices. The caller must start *firstReal at -1, or no position is ever
        // stored.
        if (firstReal && *firstReal < 0 && !d.monitor)
            *firstReal = static_cast<int>(list.size());
        if (defaultReal && d.isDefault && !d.monitor)
            *defaultReal = static_cast<int>(list.size());
        const TDeviceKind kind = category == kVideoInputCategory ? TDeviceKind::Camera
                                 : d.monitor                     ? TDeviceKind::Monitor
                                                                 : TDeviceKind::SoundInput;
        list.push_back({kind, d.name, d.id});
    }
    return true;
}

const TDeviceEntry *EntryAt(const std::vector<TDeviceEntry> *list, int index)
{
    // Covers a list not built yet and the index -1 that stands for no device. The pointer leads
    // into the vector, so it is invalid once the lists are built again.
    return list && index >= 0 && static_cast<size_t>(index) < list->size() ? &(*list)[size_t(index)] : nullptr;
}

}  // namespace

std::string MonitorEntryName(const std::string &outputDescription)
{
    return "电脑播放的声音 (" + outputDescription + ")";
}

std::string MonitorWithMicrophoneEntryName(const std::string &outputDescription, const std::string &microphone)
{
    return MonitorEntryName(outputDescription) + " 与麦克风 (" + microphone + ")";
}

CaptureDeviceEnumerator &SystemCaptureDeviceEnumerator()
{
    // Created on the first call and kept until the program ends, so the reference may be held.
    static SystemEnumerator system;
    return system;
}

void SetCaptureDeviceEnumerator(CaptureDeviceEnumerator *enumerator)
{
    g_enumerator = enumerator;
}

std::string ListedText(const TDeviceEntry &entry, bool prefix)
{
    switch (entry.Kind) {
    // The entry for no sound has no prefix even when one is asked for, as it names no device.
    case TDeviceKind::NoSound: return kNoSoundEntry;
    case TDeviceKind::Camera: return (prefix ? "video=" : "") + entry.Name;
    case TDeviceKind::Monitor: return (prefix ? "audio=" : "") + MonitorEntryName(entry.Name);
    case TDeviceKind::MonitorWithMicrophone:
        return (prefix ? "audio=" : "") + MonitorWithMicrophoneEntryName(entry.Name, entry.MicName);
    case TDeviceKind::SoundInput: break;
    }
    return (prefix ? "audio=" : "") + entry.Name;
}

bool EnumerateCaptureDevices(std::vector<std::string> &list, int category, bool prefix)
{
    // Checked here because Enumerate would label devices of an unknown category as sound inputs,
    // should an enumerator return some.
    if (category != kVideoInputCategory && category != kAudioInputCategory)
        return false;
    std::vector<TDeviceEntry> entries;
    const bool ran = Enumerate(entries, category);
    for (const TDeviceEntry &e : entries)
        list.push_back(ListedText(e, prefix));
    return ran;
}

// Replaces both shared lists and resets both selected indexes, so earlier entry pointers and
// positions no longer hold. With a monitor A and a microphone B, the sound list becomes no sound,
// A, B, A with B, and the selected index is 2, which is B.
void BuildDeviceLists()
{
    VideoDeviceList = std::make_unique<std::vector<TDeviceEntry>>();
    AudioDeviceList = std::make_unique<std::vector<TDeviceEntry>>();
    Enumerate(*VideoDeviceList, kVideoInputCategory);
    int firstReal = -1, defaultReal = -1;
    Enumerate(*AudioDeviceList, kAudioInputCategory, &firstReal, &defaultReal);
    // After every entry of one device, so that their positions stay what
    // they have always been: each output together with the microphone.
    const int mic = defaultReal >= 0 ? defaultReal : firstReal;
    if (mic >= 0) {
        // A copy, because the push_back below may move the list's storage and leave a reference
        // dangling.
        const TDeviceEntry microphone = (*AudioDeviceList)[size_t(mic)];
        // Taken before the loop so that it visits only single devices and not the combined entries
        // it appends.
        const size_t single = AudioDeviceList->size();
        for (size_t i = 0; i < single; ++i) {
            const TDeviceEntry &e = (*AudioDeviceList)[i];
            if (e.Kind == TDeviceKind::Monitor && !e.Id.empty() && !microphone.Id.empty())
                AudioDeviceList->push_back(
                    {TDeviceKind::MonitorWithMicrophone, e.Name, e.Id, microphone.Name, microphone.Id});
        }
    }
    // Done last, since firstReal, defaultReal and mic count positions without this entry; it
    // shifts the rest by one, hence the + 1 below. An empty list stays empty, so no sound is never
    // offered alone.
    if (!AudioDeviceList->empty())
        AudioDeviceList->insert(AudioDeviceList->begin(), TDeviceEntry{TDeviceKind::NoSound, {}, {}});
    VideoDeviceIndex = VideoDeviceList->empty() ? -1 : 0;
    // A microphone rather than what the computer plays, when there is one.
    AudioDeviceIndex = AudioDeviceList->empty() ? -1 : firstReal >= 0 ? firstReal + 1 : 1;
}

const TDeviceEntry *VideoDeviceAt(int index)
{
    return EntryAt(VideoDeviceList.get(), index);
}

const TDeviceEntry *AudioDeviceAt(int index)
{
    return EntryAt(AudioDeviceList.get(), index);
}

int AudioMixIndex(const std::string &monitorId, const std::string &micId)
{
    // An empty id matches nothing, in line with BuildDeviceLists, which makes no combined entry
    // without both ids.
    if (!AudioDeviceList || monitorId.empty() || micId.empty())
        return -1;
    const auto &list = *AudioDeviceList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Kind == TDeviceKind::MonitorWithMicrophone && list[i].Id == monitorId && list[i].MicId == micId)
            return int(i);
    return -1;
}

int AudioMonitorIndexOf(int index)
{
    const TDeviceEntry *mix = AudioDeviceAt(index);
    if (!mix || mix->Kind != TDeviceKind::MonitorWithMicrophone)
        return -1;
    // A non-null mix proves that the list exists, so no further check is needed. With no sound, A,
    // B, A with B, index 3 gives 1.
    const auto &list = *AudioDeviceList;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Kind == TDeviceKind::Monitor && list[i].Id == mix->Id)
            return int(i);
    return -1;
}

std::string VideoDeviceId(int index)
{
    const TDeviceEntry *e = VideoDeviceAt(index);
    // Empty both for an index out of range and for an entry that has no id, so the result alone
    // does not tell the two apart.
    return e ? e->Id : std::string();
}

std::string AudioDeviceId(int index)
{
    const TDeviceEntry *e = AudioDeviceAt(index);
    return e ? e->Id : std::string();
}

}  // namespace pub
