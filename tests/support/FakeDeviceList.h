// A list of cameras and sound inputs of the test's own, to put in place of
// the system's with pub::SetCaptureDeviceEnumerator (nullptr restores it).
#pragma once

#include <utility>
#include <vector>

#include "state/DeviceLists.h"

class FakeDeviceList : public pub::CaptureDeviceEnumerator {
public:
    FakeDeviceList() = default;
    FakeDeviceList(std::vector<pub::CaptureDevice> cameras, std::vector<pub::CaptureDevice> sounds)
        : cameras(std::move(cameras)), sounds(std::move(sounds))
    {}

    // False: the system cannot be asked (no sound server, no device folder).
    bool available = true;
    std::vector<pub::CaptureDevice> cameras, sounds;
    // The sound inputs are the system's (the test's sound server's), only
    // the cameras are fake.
    bool systemSounds = false;

    bool Devices(int category, std::vector<pub::CaptureDevice> &out) override
    {
        if (!available)
            return false;
        if (category != pub::kVideoInputCategory && systemSounds)
            return pub::SystemCaptureDeviceEnumerator().Devices(category, out);
        const auto &list = category == pub::kVideoInputCategory ? cameras : sounds;
        out.insert(out.end(), list.begin(), list.end());
        return true;
    }
};
