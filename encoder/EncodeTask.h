// One encoding task of the engine: its opened inputs, its output file and
// encoders, and the work loop that the engine's worker thread runs.
// Internal to the engine (see FFEncoder.h for the public interface).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/AvPtr.h"
#include "encoder/EncoderTypes.h"
#include "encoder/InputFormat.h"
#include "encoder/OutputFile.h"
#include "encoder/SoundPlacer.h"
#include "encoder/VideoConvert.h"

namespace kav {

// What the worker needs from the engine while a task runs. The flags are
// written by the main thread and read by the worker and the readers.
struct TTaskControl {
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> preview{false};
    int progressIntervalMs = 500;
    int previewIntervalMs = 100;
    // The task ends, its file finished, when the output's filesystem has
    // less room than this; 0: no limit.
    int64_t minFreeBytes = 0;
    // Called on the worker thread; the engine hands them to the main thread.
    std::function<void(const TProgressInfo &)> progress;
    std::function<void(const TPreviewInfo &)> previewFrame;
    // A text an input has for the user while the task goes on.
    std::function<void(const std::string &)> notice;
    // Wakes the readers and the worker after stop or paused changed.
    std::mutex wakeMutex;
    std::condition_variable wake;
    void Notify()
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        wake.notify_all();
    }
};

// One opened input: a libavformat input, or a format of the additional list
// driven through its callbacks.
struct TInput {
    AVFormatContext *ctx = nullptr;
    const TInputFormat *custom = nullptr;
    bool customHeaderRead = false;
    // Only the public part (name, long name, flags, option class) is set, so
    // that messages of the device carry its name.
    AVInputFormat customFormat{};
    double rateHint = 0;  // the -r of the input options, 0 when absent
    std::string name;
    TInput() = default;
    TInput(const TInput &) = delete;
    TInput &operator=(const TInput &) = delete;
    ~TInput() { Close(); }
    // Opens name with the option text; on failure err holds the reason and
    // nothing stays open.
    int Open(const std::string &name, const std::string &options, std::string &err);
    int Read(AVPacket *pkt);
    // Closes the input: the format's close callback runs here. Safe to call
    // twice and on a half-open input.
    void Close();
};

class TEncodeTask {
public:
    explicit TEncodeTask(int index) : m_index(index) {}
    ~TEncodeTask();
    TEncodeTask(const TEncodeTask &) = delete;
    TEncodeTask &operator=(const TEncodeTask &) = delete;

    // Main thread, before the task runs.
    int AddInput(const std::string &name, const std::string &options, std::string &err);
    int SetOutput(const std::string &fileName, const std::string &options, std::string &err);
    bool HasOutput() const { return m_out != nullptr; }
    int Index() const { return m_index; }

    // Worker thread: runs the task to its end and closes inputs and output.
    // Returns the end notice (Finished, Exception, ExceptionMsg).
    TTerminateInfo Run(TTaskControl &ctl);

    // Releases everything still open (inputs, output); the output file of a
    // task that never ran is removed. Any thread, when the task is not running.
    void Release();

private:
    struct TOutStream;
    struct TQueued {
        int input;
        AVPacket *pkt;
    };

    int m_index;
    std::vector<std::unique_ptr<TInput>> m_inputs;
    std::string m_outName;
    AVFormatContext *m_out = nullptr;
    // The output's file; the muxer writes through its AVIOContext.
    TOutputFile m_file;
    // An MP4 is written in fragments and made a regular MP4 at the end.
    bool m_fragmentedMp4 = false;
    bool m_outHeaderWritten = false;
    bool m_outRan = false;

    // Chosen input streams (input index, stream index) and their decoders.
    int m_vIn = -1, m_vSt = -1, m_aIn = -1, m_aSt = -1;
    CodecCtxPtr m_vDec, m_aDec, m_vEnc, m_aEnc;
    AVStream *m_vOut = nullptr, *m_aOut = nullptr;
    AVRational m_frameRate{0, 1};
    std::string m_filterText;
    bool m_alignPriming = false;

    // Worker state.
    GraphPtr m_graph;
    AVFilterContext *m_src = nullptr, *m_sink = nullptr;
    TVideoConverter m_conv, m_previewConv;
    TFramePool m_convPool, m_scalePool;
    SwrPtr m_swr;
    FifoPtr m_fifo;
    // Where each input's timeline starts, in microseconds of its
    // timestamps: at its first picture or sound, as inputs may run on
    // different clocks; inputs that stamp with one clock (devices stamping
    // with the system's) share the first input's start, so that what they
    // record at one moment plays together.
    std::vector<int64_t> m_originUs;
    int64_t m_firstOriginUs = AV_NOPTS_VALUE;
    // The start of input's timeline; its first call for an input (with the
    // time of its first picture or sound) settles it.
    int64_t Origin(int input, int64_t firstUs);
    int64_t m_nextVideo = AV_NOPTS_VALUE;
    int64_t m_nextAudio = 0;
    // Sound: where it goes, and how many samples came out of the resampler.
    std::unique_ptr<TSoundPlacer> m_placer;
    bool m_audioPlaced = false;
    int64_t m_audioWritten = 0;
    int64_t m_doneUs = 0;
    int64_t m_bytes = 0;
    int m_frames = 0;
    int64_t m_lastPreviewMs = -1000000;
    int64_t m_lastProgressMs = 0;
    TPreviewBitmap m_previewBmp;
    std::string m_error;

    // Packet queue between the reader threads and the worker: everything in
    // it is reached only under m_qMutex.
    struct TPacketQueue {
        std::deque<TQueued> packets;
        int64_t bytes = 0;
        int readersLeft = 0;
        std::string readError;  // the first reader's failure
        std::vector<std::string> notices;  // for the user, oldest first
    };
    std::mutex m_qMutex;
    std::condition_variable m_qCv;
    TPacketQueue m_q;

    int OpenDecoders(std::string &err);
    int OpenVideoEncoder(const AVCodec *codec, const struct TOutputSpec &spec, std::string &err);
    int OpenAudioEncoder(const AVCodec *codec, const struct TOutputSpec &spec, std::string &err);
    void ReaderLoop(int input, TTaskControl &ctl);
    int InitFilters(const AVFrame *in);
    int HandlePacket(int input, AVPacket *pkt, TTaskControl &ctl);
    // Empties pkt once the decoder has it.
    int Decode(AVCodecContext *dec, AVPacket *pkt, bool video, TTaskControl &ctl);
    int WriteHeader();
    void PrepareConversion();
    std::vector<std::thread> StartReaders(TTaskControl &ctl);
    bool PopPacket(TQueued &q, bool wait, bool &inputsEnded);
    int ProcessQueue(TTaskControl &ctl, bool &endedEarly);
    int ProcessLeftovers(TTaskControl &ctl);
    // Hands the inputs' texts for the user to the engine. Worker thread.
    void TellNotices(TTaskControl &ctl);
    void StopReaders(TTaskControl &ctl, std::vector<std::thread> &readers, bool drop);
    int FinishOutput(int ret);
    // Closes the output's file; 0 or the first write error.
    int CloseFile();
    int HandleVideoFrame(AVFrame *frame, TTaskControl &ctl);
    int EmitVideo(AVFrame *frame, int64_t index, TTaskControl &ctl);
    int DeliverVideo(AVFrame *frame, int64_t pts, AVRational tb, TTaskControl &ctl);
    int DrainFilters(TTaskControl &ctl);
    int HandleAudioFrame(AVFrame *frame);
    int Resample(const uint8_t **in, int count);
    int DrainAudioFifo(bool flush);
    int Encode(AVCodecContext *enc, AVStream *st, AVFrame *frame);
    void MaybeProgress(TTaskControl &ctl, bool force);
    void MaybePreview(const AVFrame *frame, int64_t pts, TTaskControl &ctl);
    int Flush(TTaskControl &ctl);
    void ClearQueue();
};

}  // namespace kav
