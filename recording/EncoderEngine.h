// The recording engine the controller drives, on the encoder engine and the
// job builder.
#pragma once

#include <memory>

#include "recording/Desktop.h"
#include "recording/JobBuilder.h"
#include "recording/RecordingController.h"
#include "recording/ScreenCast.h"

class SleepInhibitor;
class TFFEncoder;

// Makes the program's own capture devices known to the encoder engine.
// Main thread, once at start-up, after the libraries were checked.
void RegisterCaptureDevices();

// Loads the mouse-button pictures and lets the capture device draw them in
// place of the pointer while a button is held. Main thread, once at start-up.
void InstallCursorPictures();

class TEncoderEngine : public TRecordingEngine {
public:
    // target.Encoder must outlive this object.
    explicit TEncoderEngine(TJobTarget target);
    ~TEncoderEngine() override;

    bool Working() const override;
    bool Paused() const override;
    void Pause() override;
    void Resume() override;
    void StopAndWait() override;
    bool RequestStop() override;
    void ClearTasks() override;
    bool StartJob(const std::string &outputPath, int left, int top, int width, int height) override;
    void SetPreviewPictures(bool on) override;
    bool ScreenCastNeeded() const override { return UseScreenCast; }
    bool OpenScreenCast(TScreenStill *still, bool window = false) override;
    bool WindowCastOffered() const override { return TScreenCast::WindowsOffered(); }
    void CloseScreenCast() override { cast_.Close(); }
    void PrepareJob() override;
    double SoundLevel() const override;
    double MicrophoneLevel() const override;

    // The check box "录制鼠标" is read when a job starts (and when a screen
    // cast is asked for: the desktop draws the cursor then).
    std::function<bool()> RecordCursor;
    // Screens come from the desktop's ScreenCast portal (Wayland sessions).
    bool UseScreenCast = IsWaylandDesktop();
    // While a job runs, from its start until its file is complete (pauses
    // included), the desktop is asked to keep the screen on and the
    // computer awake. Needs the main thread's event loop.
    bool KeepAwake = false;

private:
    // The job ended: the desktop may blank the screen and suspend again.
    void LetSleep();

    TJobTarget target_;
    std::unique_ptr<SleepInhibitor> awake_;
    // The screen granted for the next or running job; closed when it ends.
    TScreenCast cast_;
};
