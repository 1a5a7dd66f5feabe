// The output file of a task: the muxer with its streams, the header, the
// interleaved writing of the encoders' packets and the trailer. The video
// and audio paths add their streams and hand their encoded packets here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "encoder/AvPtr.h"
#include "encoder/CodecOptions.h"
#include "encoder/OutputFile.h"
#include "encoder/TaskStatus.h"

namespace kav {

class TMuxedOutput {
public:
    TMuxedOutput() = default;
    ~TMuxedOutput() { Release(); }
    TMuxedOutput(const TMuxedOutput &) = delete;
    TMuxedOutput &operator=(const TMuxedOutput &) = delete;

    // Main thread, while the task is set up.
    // Chooses the muxer (spec.format, else by the file name) and allocates
    // the output; no file is opened yet.
    TStatus Create(const std::string &fileName, const TOutputSpec &spec);
    // Applies the muxer's options and opens the file.
    TStatus Open(const TOutputSpec &spec);
    // A new stream, or null when out of memory.
    AVStream *AddStream() { return avformat_new_stream(ctx_.get(), nullptr); }
    // Encoders of this muxer need global headers.
    bool WantsGlobalHeader() const { return ctx_->oformat->flags & AVFMT_GLOBALHEADER; }
    // The container keeps no start offset for sound (AVI): an encoder's
    // priming samples would move the sound against the picture.
    bool KeepsNoSoundOffset() const;
    bool Exists() const { return ctx_ != nullptr; }
    AVFormatContext *Context() const { return ctx_.get(); }

    // Worker thread, while the task runs.
    TStatus WriteHeader();
    // Takes each packet an encoder gives in place of Encode's writing it.
    using TPacketHandler = std::function<TStatus(AVPacket *pkt)>;
    // Sends frame to enc (null: flushes it) and writes every packet it gives
    // to stream st, interleaved with the other streams; each packet's
    // timestamps are first moved by shift, in the encoder's time base. With
    // handle, each packet goes to it instead.
    TStatus Encode(AVCodecContext *enc, AVStream *st, AVFrame *frame, int64_t shift = 0,
                   const TPacketHandler &handle = nullptr);
    // Writes pkt, a packet of enc's (timestamps in its time base), to st as
    // Encode does.
    TStatus Write(AVCodecContext *enc, AVStream *st, AVPacket *pkt, int64_t shift = 0);
    // Writes the trailer (after a header) and closes the file; ret is the
    // task's result so far, which a failure here replaces only when it was
    // a success. An MP4, written in fragments while recording so that what
    // is written stays playable if the program dies, then becomes a regular
    // MP4 without re-encoding; where that cannot be done (too little room)
    // the fragments stay, a playable file all the same, and FinishNote says
    // why.
    TStatus Finish(TStatus ret);
    const std::string &FinishNote() const { return finishNote_; }
    // Where the recording was kept instead when its file was taken away
    // while it was written (its folder deleted): a file of the same name in
    // the user's videos folder. Empty otherwise.
    const std::string &RescuedAs() const { return rescuedAs_; }
    // The disk was found full (and the file could still be finished).
    bool RanOutOfRoom() const { return file_.RanOutOfRoom(); }
    // The output's filesystem has less than floorBytes free (0: never).
    bool BelowFloor(int64_t floorBytes) { return file_.BelowFloor(floorBytes); }
    const std::string &Name() const { return name_; }
    // Microseconds of media written: the end of the latest packet.
    int64_t DoneUs() const { return doneUs_; }
    // Bytes written so far.
    int64_t Size() const { return ctx_ && ctx_->pb ? avio_tell(ctx_->pb) : 0; }

    // Any thread, while the task does not run: frees the output; the file of
    // an output whose task never ran is removed.
    void Release();
    void MarkRan() { ran_ = true; }

private:
    // Closes the file; 0 or the first write error.
    int CloseFile();
    // A free name for the recording in the user's videos folder.
    std::string RescuePath() const;

    FormatCtxPtr ctx_;
    TOutputFile file_;  // the muxer writes through its AVIOContext
    bool fragmentedMp4_ = false;
    std::string finishNote_;
    std::string rescuedAs_;
    std::string name_;
    bool headerWritten_ = false;
    bool ran_ = false;
    int64_t doneUs_ = 0;
};

}  // namespace kav
