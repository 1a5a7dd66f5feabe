// The program's objects around its main window: the encoder engine, the
// recording engine and the controller. Built here rather than in
// the window, which only knows the recording layer's interfaces.
#pragma once

#include <atomic>
#include <memory>

class TForm1;
class TFFEncoder;
class TEncoderEngine;
class TRecordingController;
class TRecordingSchedule;

class TRecorderGraph {
public:
    TRecorderGraph();
    ~TRecorderGraph();
    TRecorderGraph(const TRecorderGraph &) = delete;
    TRecorderGraph &operator=(const TRecorderGraph &) = delete;

    // Checks the FFmpeg libraries of the engine, then
    // registers the capture device and the cursor pictures. On a failure it
    // shows the libraries' error and "核心组件安装失败". Main thread, before
    // the windows are made.
    void LoadMediaLibraries();
    // Wires the engine's events and the controller to the main window.
    void Attach(TForm1 &window);
    // Ends a recording that still runs and waits for its file to be
    // complete, while the window still exists; no event reaches the window
    // afterwards. Before the windows go.
    void Finish();
    // The program ends without its event loop (the display went away): the
    // recording that still runs is finished, and no event reaches the
    // window any more.
    void StopForExit();
    // The controller of the recordings, for the commands from outside the
    // window; null after Finish.
    TRecordingController *Controller() const { return controller_.get(); }
    // The timed recording, for the same commands; null after Finish.
    TRecordingSchedule *Schedule() const { return schedule_.get(); }

private:
    // Where the engine's events go: the controller, until they are muted.
    TRecordingController *EventTarget() const;
    // An engine event handler that passes the event on to the controller's
    // handler.
    template <class Info> auto Relay(void (TRecordingController::*handler)(Info))
    {
        return [this, handler](Info info) {
            if (TRecordingController *c = EventTarget())
                (c->*handler)(info);
        };
    }

    TForm1 *window_ = nullptr;
    std::atomic<bool> eventsMuted_{false};
    std::unique_ptr<TFFEncoder> encoder_;
    std::unique_ptr<TEncoderEngine> engine_;
    std::unique_ptr<TRecordingController> controller_;
    std::unique_ptr<TRecordingSchedule> schedule_;
};
