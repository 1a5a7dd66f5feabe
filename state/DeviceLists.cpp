// Lists of cameras and sound inputs.
#include "state/DeviceLists.h"

#include "state/SharedState.h"
#include "platform/PulseSources.h"
#include "platform/V4l2Devices.h"

namespace pub {

const char *const kNoSoundEntry = "不录制任何声音";

namespace {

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
            if (ListPulseSources(sources) != 0)
                return false;
            for (auto &s : SoundInputs(sources))
                out.push_back({s.monitor ? MonitorEntryName(s.monitorOf.empty() ? s.description : s.monitorOf)
                                         : s.description,
                               s.name, s.monitor});
            return true;
        }
        return false;
    }
};

CaptureDeviceEnumerator *g_enumerator = nullptr;

// The ids of the entries of VideoDeviceList and AudioDeviceList, position by
// position (the no-sound entry has an empty id).
std::vector<std::string> g_videoIds;
std::vector<std::string> g_audioIds;

// Appends the category's devices to list (and their ids to ids); the
// position in list of the first one that is not a monitor goes to
// firstReal when there is one.
bool Enumerate(std::vector<std::string> &list, std::vector<std::string> *ids, int category, bool prefix,
               int *firstReal = nullptr)
{
    std::vector<CaptureDevice> devices;
    if (!(g_enumerator ? *g_enumerator : SystemCaptureDeviceEnumerator()).Devices(category, devices))
        return false;
    if (devices.empty())
        return false;
    const char *word = category == kVideoInputCategory ? "video=" : "audio=";
    for (auto &d : devices) {
        if (d.name.empty())
            continue;
        if (firstReal && *firstReal < 0 && !d.monitor)
            *firstReal = static_cast<int>(list.size());
        list.push_back(prefix ? word + d.name : d.name);
        if (ids)
            ids->push_back(d.id);
    }
    return true;
}

std::string IdAt(const std::vector<std::string> &ids, int index)
{
    return index >= 0 && static_cast<size_t>(index) < ids.size() ? ids[index] : std::string();
}

}  // namespace

std::string MonitorEntryName(const std::string &outputDescription)
{
    return "电脑播放的声音 (" + outputDescription + ")";
}

CaptureDeviceEnumerator &SystemCaptureDeviceEnumerator()
{
    static SystemEnumerator system;
    return system;
}

void SetCaptureDeviceEnumerator(CaptureDeviceEnumerator *enumerator)
{
    g_enumerator = enumerator;
}

bool EnumerateCaptureDevices(std::vector<std::string> &list, int category, bool prefix)
{
    if (category != kVideoInputCategory && category != kAudioInputCategory)
        return false;
    return Enumerate(list, nullptr, category, prefix);
}

void BuildDeviceLists()
{
    VideoDeviceList = std::make_unique<std::vector<std::string>>();
    AudioDeviceList = std::make_unique<std::vector<std::string>>();
    g_videoIds.clear();
    g_audioIds.clear();
    Enumerate(*VideoDeviceList, &g_videoIds, kVideoInputCategory, true);
    int firstReal = -1;
    Enumerate(*AudioDeviceList, &g_audioIds, kAudioInputCategory, true, &firstReal);
    if (!AudioDeviceList->empty()) {
        AudioDeviceList->insert(AudioDeviceList->begin(), kNoSoundEntry);
        g_audioIds.insert(g_audioIds.begin(), std::string());
    }
    VideoDeviceIndex = VideoDeviceList->empty() ? -1 : 0;
    // A microphone rather than what the computer plays, when there is one.
    AudioDeviceIndex = AudioDeviceList->empty() ? -1 : firstReal >= 0 ? firstReal + 1 : 1;
}

std::string VideoDeviceId(int index)
{
    return IdAt(g_videoIds, index);
}

std::string AudioDeviceId(int index)
{
    return index == 0 ? std::string() : IdAt(g_audioIds, index);
}

}  // namespace pub
