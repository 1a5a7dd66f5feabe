// One encoding task of the engine: its inputs, the packet queue that reader
// threads fill, and the work loop that the engine's worker thread runs. The
// pictures go through the video path (VideoPath.h), the sound through the
// audio path (AudioPath.h), both into the muxed output (MuxedOutput.h).
// Internal to the engine (see FFEncoder.h for the public interface).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "encoder/AudioPath.h"
#include "encoder/Input.h"
#include "encoder/MuxedOutput.h"
#include "encoder/TaskControl.h"
#include "encoder/TaskStatus.h"
#include "encoder/VideoPath.h"
#include "platform/Guarded.h"

namespace kav {

class TEncodeTask {
public:
    explicit TEncodeTask(int index) : m_index(index) {}
    ~TEncodeTask();
    TEncodeTask(const TEncodeTask &) = delete;
    TEncodeTask &operator=(const TEncodeTask &) = delete;

    // Main thread, before the task runs. AddInput returns the input's number.
    TStatus AddInput(const std::string &name, const std::string &options);
    TStatus SetOutput(const std::string &fileName, const std::string &options);
    bool HasOutput() const { return m_output.Exists(); }
    int Index() const { return m_index; }

    // Worker thread: runs the task to its end and closes inputs and output.
    // Returns the end notice (Finished, Exception, ExceptionMsg).
    TTerminateInfo Run(TTaskControl &ctl);

    // Releases everything still open (inputs, output); the output file of a
    // task that never ran is removed. Any thread, when the task is not running.
    void Release();

private:
    struct TQueued {
        int input;
        AVPacket *pkt;
        bool resumed = false;  // the input's first packet after a pause
    };
    // Packets between the reader threads and the worker.
    struct TPacketQueue {
        std::deque<TQueued> packets;
        int64_t bytes = 0;
        int readersLeft = 0;
        // Readers that have neither queued a packet nor ended; firstUs: the
        // stamp of each input's first packet, AV_NOPTS_VALUE before it.
        int awaited = 0;
        std::vector<int64_t> firstUs;
        std::string readError;             // the first reader's failure
        std::vector<TInputNotice> notices;  // for the user, oldest first
    };

    int m_index;
    std::vector<std::unique_ptr<TInput>> m_inputs;
    TMuxedOutput m_output;
    TVideoPath m_video;
    TAudioPath m_audio;
    TTimeline m_timeline;
    int64_t m_lastProgressMs = 0;
    TGuarded<TPacketQueue> m_queue;

    // Chooses the first video and the first audio stream of the inputs and
    // opens their decoders.
    TStatus ChooseStreams();
    TStatus OpenPaths(const TOutputSpec &spec);
    void ReaderLoop(int input, TTaskControl &ctl);
    std::vector<std::thread> StartReaders(TTaskControl &ctl);
    // The next packet; wait: up to 50 ms for one. inputsEnded: every reader
    // has ended; readError: the first reader's failure, once there is one.
    bool PopPacket(TQueued &q, bool wait, bool &inputsEnded, std::string &readError);
    // Waits, for a short while at most, until every input has given its
    // first packet, and tells the timeline where each begins.
    void AwaitFirstPackets(TTaskControl &ctl);
    // Encodes packets until the inputs end, a reader fails (readFailed, with
    // its message) or the encoding fails.
    TStatus ProcessQueue(TTaskControl &ctl, TStatus &readFailed);
    TStatus ProcessLeftovers();
    TStatus HandlePacket(const TQueued &q);
    void StopReaders(TTaskControl &ctl, std::vector<std::thread> &readers, bool drop);
    // Sends what the decoders, filters, resampler and encoders still hold.
    TStatus Flush();
    void MaybeProgress(TTaskControl &ctl, bool force);
    // Hands the inputs' texts for the user to the engine. Worker thread.
    void TellNotices(TTaskControl &ctl);
    void ClearQueue();
};

}  // namespace kav
