/*
 * Builds the encoder, the engine over it, the controller and the timed recording, ties them to the
 * main window and takes them apart again. Encoder events pass through Relay and EventTarget to the
 * controller, whose state changes go on to the schedule. main calls LoadMediaLibraries, then
 * Attach once the window exists, and Finish before the window is destroyed.
 */
#include "app/RecorderGraph.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QString>

#include "encoder/FFEncoder.h"
#include "recording/EncoderEngine.h"
#include "recording/QtMainThreadInvoker.h"
#include "recording/RecordingController.h"
#include "recording/RecordingSchedule.h"
#include "state/SharedState.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

TRecorderGraph::TRecorderGraph()
    : encoder_(std::make_unique<TFFEncoder>(std::make_shared<TQtMainThreadInvoker>()))
{
}

TRecorderGraph::~TRecorderGraph()
{
    // After an earlier Finish the pointers are null already, so this second run has nothing left
    // to destroy.
    Finish();
}

void TRecorderGraph::LoadMediaLibraries()
{
    const std::string folder = pub::AppDir + "Libs";
    if (encoder_->LoadAVLib(folder)) {
        RegisterCaptureDevices();
    } else {
        ::ShowMessage(QString::fromStdString(encoder_->LastErrMsg()), nullptr);
        ::ShowMessage(QCoreApplication::translate("TRecorderGraph", "核心组件安装失败"), nullptr);
    }
    // Runs after a failed load too; only the registration of the capture devices is skipped then.
    InstallCursorPictures();
}

void TRecorderGraph::Attach(TForm1 &window)
{
    window_ = &window;
    // The handlers stay in place for the engine's whole life (its worker reads
    // them); eventsMuted_ silences them instead.
    encoder_->OnStart = Relay(&TRecordingController::OnStart);
    encoder_->OnProgress = Relay(&TRecordingController::OnProgress);
    encoder_->OnPreviewBitmap = Relay(&TRecordingController::OnPreviewBitmap);
    encoder_->OnTerminate = Relay(&TRecordingController::OnTerminate);
    encoder_->OnNotice = Relay(&TRecordingController::OnNotice);
    TJobTarget target;
    target.Encoder = encoder_.get();
    target.PauseFlag = &window.FPauseFlag;
    target.ShowMessage = [&window](const std::string &text) { window.ShowMessage(text); };
    engine_ = std::make_unique<TEncoderEngine>(target);
    engine_->RecordCursor = [&window] { return window.sCheckBox1->isChecked(); };
    engine_->KeepAwake = true;
    controller_ = std::make_unique<TRecordingController>(window, *engine_);
    window.Attach(controller_.get());
    schedule_ = std::make_unique<TRecordingSchedule>(*controller_);
    // The lambda holds a plain pointer to the schedule, so Finish clears this handler before it
    // destroys schedule_.
    controller_->OnRecordStateChanged = [schedule = schedule_.get()](TRecordState state) {
        schedule->RecordStateChanged(state);
    };
    schedule_->ShowStatus = [&window](const std::string &text) { window.ShowSchedule(text); };
    schedule_->ShowNotice = [&window](const std::string &text) { window.ShowNotice(text); };
    window.Schedule = schedule_.get();
}

TRecordingController *TRecorderGraph::EventTarget() const
{
    return eventsMuted_ ? nullptr : controller_.get();
}

void TRecorderGraph::StopForExit()
{
    // The display is gone: the window must not be painted any more.
    eventsMuted_ = true;
    // engine_ is null until Attach has run. The objects are kept here; Finish destroys them.
    if (engine_)
        engine_->StopAndWait();
}

void TRecorderGraph::Finish()
{
    // Muting comes first, so that events the encoder still sends while it ends find no target. The
    // window is let go next, before the objects it points to are destroyed.
    eventsMuted_ = true;
    if (window_) {
        window_->Attach(nullptr);
        window_->Schedule = nullptr;
        window_ = nullptr;
    }
    if (controller_)
        controller_->OnRecordStateChanged = nullptr;
    schedule_.reset();
    // Destroying the engine ends its recording and waits for the file.
    encoder_.reset();
    // The controller was built on a reference to the engine, so it goes first.
    controller_.reset();
    engine_.reset();
}
