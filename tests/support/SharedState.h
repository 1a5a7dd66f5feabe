// The program's shared state back at its start-up values (with empty device
// lists and no settings file), for fixtures: each test then sets only what
// it is about.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "state/SharedState.h"

inline void ResetSharedState()
{
    pub::AppDir.clear();
    pub::VideoDeviceIndex = -1;
    pub::AudioDeviceIndex = -1;
    pub::CaptureMode = TCaptureMode::FullScreen;
    pub::Container = TContainer::Mp4;
    pub::Quality = TQuality::Original;
    pub::FrameRate = TFrameRate::Fps15;
    pub::WatermarkMode = TWatermarkMode::BuiltIn;
    pub::WatermarkFile.clear();
    pub::SettingsIni.reset();
    pub::VideoDeviceList = std::make_unique<std::vector<pub::TDeviceEntry>>();
    pub::AudioDeviceList = std::make_unique<std::vector<pub::TDeviceEntry>>();
    pub::CountdownSeconds = 0;
    pub::AppClosing = 0;
}
