// A recording engine that never records: for tests of the windows and the
// controller that need only what happens before a start.
#pragma once

#include <string>

#include "recording/RecordingController.h"

class IdleEngine : public TRecordingEngine {
public:
    bool Working() const override { return false; }
    bool Paused() const override { return false; }
    void Pause() override {}
    void Resume() override {}
    void StopAndWait() override {}
    void ClearTasks() override {}
    bool StartJob(const std::string &, int, int, int, int) override { return false; }
    void SetPreviewPictures(bool) override {}
};
