// The program's objects around its main window: the encoder engine, the
// recording engine and the controller. Built here rather than in
// the window, which only knows the recording layer's interfaces.
#pragma once

#include <memory>

class TForm1;
class TFFEncoder;
class TEncoderEngine;
class TRecordingController;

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
    // The controller of the recordings, for the commands from outside the
    // window; null after Finish.
    TRecordingController *Controller() const { return controller_.get(); }

private:
    TForm1 *window_ = nullptr;
    std::unique_ptr<TFFEncoder> encoder_;
    std::unique_ptr<TEncoderEngine> engine_;
    std::unique_ptr<TRecordingController> controller_;
};
