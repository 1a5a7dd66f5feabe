/*
 * Passes the controller's commands to the encoder in target_ and keeps the pause flag, the screen
 * cast and the sleep inhibitor in step with it. A cast must be opened before StartJob, which takes
 * its input options from cast_. The cast and the inhibitor are given up when the encoder has
 * stopped, through StopAndWait, RequestStop or ClearTasks.
 */
#include "recording/EncoderEngine.h"

#include <cstdio>
#include <utility>

#include "capture/ButtonCursors.h"
#include "capture/CaptureDevice.h"
#include "capture/CapturePause.h"
#include "capture/SoundLevel.h"
#include "encoder/FFEncoder.h"
#include "platform/SleepInhibitor.h"

void RegisterCaptureDevices()
{
    register_gdi_capture();
}

void InstallCursorPictures()
{
    InstallButtonCursors();
}

TEncoderEngine::TEncoderEngine(TJobTarget target)
    : target_(std::move(target)), awake_(std::make_unique<SleepInhibitor>("Kestrova", IsWaylandDesktop()))
{
    // Said once: the recordings go on all the same.
    awake_->OnUnavailable = [](const std::string &why) {
        static bool said = false;
        // exchange returns the old value: false on the first call, which prints, and true
        // afterwards. Being static, the flag is shared by all engines.
        if (std::exchange(said, true))
            return;
        std::fprintf(stderr, "kestrova: the screen may blank and the computer sleep while recording (%s)\n",
                     why.c_str());
        std::fflush(stderr);
    };
}

// The inhibitor goes with the engine, giving back what it holds.
TEncoderEngine::~TEncoderEngine() = default;

void TEncoderEngine::LetSleep()
{
    awake_->Release();
}

bool TEncoderEngine::Working() const
{
    return target_.Encoder->Working();
}

bool TEncoderEngine::Paused() const
{
    return target_.Encoder->Paused();
}

double TEncoderEngine::SoundLevel() const
{
    // Channel 0 is the sound input and 1 the microphone; -1 means that nothing is being recorded,
    // as distinct from silence.
    return Working() ? sound_level::Latest(0) : -1;
}

double TEncoderEngine::MicrophoneLevel() const
{
    return Working() ? sound_level::Latest(1) : -1;
}

void TEncoderEngine::Pause()
{
    target_.Encoder->Pause();
    if (target_.PauseFlag)
        SetCapturePaused(*target_.PauseFlag, true);
}

void TEncoderEngine::Resume()
{
    target_.Encoder->Resume();
    if (target_.PauseFlag)
        SetCapturePaused(*target_.PauseFlag, false);
}

void TEncoderEngine::StopAndWait()
{
    // The encoder is stopped before the cast is closed, so that a job does not lose its source
    // while it still reads.
    target_.Encoder->Stop(true);
    cast_.Close();
    LetSleep();
}

bool TEncoderEngine::RequestStop()
{
    // With the encoder already stopped, the clean-up is done here and true returned. Otherwise the
    // stop is only asked for, and the cast and inhibitor stay held until a later call finds the
    // encoder stopped.
    if (!target_.Encoder->Running()) {
        StopAndWait();
        return true;
    }
    target_.Encoder->Stop(false);
    return false;
}

void TEncoderEngine::ClearTasks()
{
    target_.Encoder->ClearTasks();
    target_.SoundReady.reset();
    // The screen cast of a stopped recording ends with it.
    if (!target_.Encoder->Running()) {
        cast_.Close();
        LetSleep();
    }
}

void TEncoderEngine::PrepareJob()
{
    PrepareRecordingJob(target_);
}

bool TEncoderEngine::StartJob(const std::string &outputPath, int left, int top, int width, int height)
{
    // Without a callback, target_ keeps the cursor setting it already has.
    if (RecordCursor)
        target_.RecordCursor = RecordCursor();
    target_.ScreenOptions = cast_.InputOptions();
    const bool started = StartRecordingJob(target_, outputPath, left, top, width, height);
    // A failed start uses up the cast, so the next attempt has to open one again. The inhibitor is
    // taken only for a job that did start.
    if (!started)
        cast_.Close();
    else if (KeepAwake)
        awake_->Inhibit("Recording the screen");
    return started;
}

bool TEncoderEngine::OpenScreenCast(TScreenStill *still, bool window)
{
    std::string message;
    if (cast_.Open(RecordCursor ? RecordCursor() : true, still, &message, window))
        return true;
    if (target_.ShowMessage)
        target_.ShowMessage(message);
    return false;
}

void TEncoderEngine::SetPreviewPictures(bool on)
{
    target_.Encoder->SetPreviewBitmap(on);
}
