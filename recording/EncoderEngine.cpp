#include "recording/EncoderEngine.h"

#include "capture/CapturePause.h"
#include "capture/GDICapture.h"
#include "capture/ImportHook.h"
#include "encoder/FFEncoder.h"

void RegisterCaptureDevices()
{
    register_gdi_capture();
}

void InstallCursorPictures()
{
    InstallImportHook();
}

bool TEncoderEngine::Working() const
{
    return target_.Encoder->Working();
}

bool TEncoderEngine::Paused() const
{
    return target_.Encoder->Paused();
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
    target_.Encoder->Stop(true);
}

void TEncoderEngine::ClearTasks()
{
    target_.Encoder->ClearTasks();
}

bool TEncoderEngine::StartJob(const std::string &outputPath, int left, int top, int width, int height)
{
    if (RecordCursor)
        target_.RecordCursor = RecordCursor();
    return StartRecordingJob(target_, outputPath, left, top, width, height);
}

void TEncoderEngine::SetPreviewPictures(bool on)
{
    target_.Encoder->SetPreviewBitmap(on);
}
