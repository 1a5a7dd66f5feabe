// Sound recording in the manner of a wave-input device, on a PulseAudio
// record stream.
//
// The owner opens a sound input (by the server name of its source, or by its
// position in the sound-input list; see WaveInDevice) with a PCM format,
// hands it buffers, and starts it. The device fills
// the buffers one after the other in the order they were added and returns
// each full buffer through the callback (WaveInMessage::Data). Sound that
// arrives while no buffer is queued is lost. Each returned buffer carries the
// moment its first byte was recorded, on the clock of av_gettime_relative()
// (CLOCK_MONOTONIC in microseconds), worked out from the server's timing
// reports (which bytes the source had delivered when, and its latency), so
// consecutive buffers are stamped exactly one buffer's duration apart.
//
// The callback runs on the device's own thread (or, for Open, Close and the
// buffers returned by Stop and Reset, on the thread calling those). From
// inside the callback only AddBuffer may be called.
//
// Error codes are PulseAudio's PA_ERR_* numbers (0 is success); WaveInErrorText
// turns them into the server library's text.
//
// When the server goes away, or the source is removed, the device sends
// WaveInMessage::Close on its own thread; it records nothing more, and the
// owner still calls Close (or destroys the object), which then sends no
// second Close message.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/Guarded.h"

struct pa_stream;
class PulseConnection;

// The sound arrives in pieces of about this length, so a full buffer goes
// back to its owner at most this late.
constexpr int kWaveInFragmentMs = 20;

// The number that opens the server's default source.
constexpr uint32_t kWaveInDefaultDevice = 0xFFFFFFFF;

// The sound input to open: device number N (the N-th of SoundInputs, or the
// server's default source for kWaveInDefaultDevice), or, when a name is
// given, the source of that server name.
struct WaveInDevice {
    WaveInDevice(uint32_t number = kWaveInDefaultDevice) : number(number) {}
    WaveInDevice(std::string name) : name(std::move(name)) {}
    uint32_t number = kWaveInDefaultDevice;
    std::string name;
};

struct WaveInFormat {
    int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed, little-endian)
    int sampleRate = 44100;
    int channels = 2;
    // Bytes of one sample frame: channels * bits / 8, at least 1.
    int BlockAlign() const;
};

// Flags of WaveInHeader::flags.
constexpr uint32_t kWaveHdrDone = 1;     // returned to the owner
constexpr uint32_t kWaveHdrInQueue = 2;  // owned by the device

// A buffer lent to the device. data and bufferLength are the owner's; the
// rest is written by the device while it owns the buffer (kWaveHdrInQueue)
// and is the owner's to read once returned (kWaveHdrDone).
struct WaveInHeader {
    uint8_t *data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    // When the first recorded byte was captured (av_gettime_relative clock,
    // microseconds); 0 when bytesRecorded is 0. For the monitor of an
    // output: when that byte is heard.
    int64_t firstSampleTime = 0;
    // The latency the server reported at the buffer's return: how long
    // before it the last recorded byte was captured (negative for a monitor
    // whose sound is not yet heard). firstSampleTime = return time - the
    // duration of bytesRecorded - latency.
    int64_t latency = 0;
    uint32_t flags = 0;
    void *user = nullptr;  // the owner's, untouched
};

enum class WaveInMessage { Open = 0x3BE, Close = 0x3BF, Data = 0x3C0 };

class PulseWaveIn;
// hdr is the returned buffer for Data, null otherwise.
using WaveInCallback = void (*)(PulseWaveIn *device, WaveInMessage msg, void *instance, WaveInHeader *hdr);

// Number of sound inputs (IsSoundInput) the server has; 0 without a server.
// Thread-safe.
unsigned WaveInDeviceCount();
// Whether code says that the device asked for does not exist.
bool WaveInNoSuchDevice(int code);
// The server library's text for a PA_ERR_* code. Thread-safe.
std::string WaveInErrorText(int code);
// Whether device could be opened with format: 0, PA_ERR_INVALID for a
// format the device cannot take, PA_ERR_NOENTITY for a device that does not
// exist, or a connection error. Thread-safe.
int WaveInQuery(const WaveInDevice &device, const WaveInFormat &format);

class PulseWaveIn {
public:
    PulseWaveIn();
    // Closes the device if it is open. Not on the device's thread.
    ~PulseWaveIn();
    PulseWaveIn(const PulseWaveIn &) = delete;
    PulseWaveIn &operator=(const PulseWaveIn &) = delete;

    // Connects, finds the source and opens a record stream in the format,
    // stopped. Sends Open before it returns. 0 or a PA_ERR_* code; after a
    // failure the object may be opened again. Not thread-safe; not from the
    // callback.
    int Open(const WaveInDevice &device, const WaveInFormat &format, WaveInCallback callback, void *instance);

    // Lends hdr to the device: it is filled after the buffers added before
    // it. PA_ERR_INVALID for a buffer without memory or one already queued,
    // PA_ERR_BADSTATE when the device is not open or has been lost.
    // Thread-safe, also from the callback.
    int AddBuffer(WaveInHeader *hdr);

    // Starts recording. 0 or a PA_ERR_* code. Thread-safe; not from the
    // callback.
    int Start();
    // Stops recording and drops the sound not yet delivered; the buffer being
    // filled, when it holds anything, is returned with what it holds, the
    // others stay queued. Thread-safe; not from the callback.
    int Stop();
    // Stops recording and returns every queued buffer (in order, with what
    // each holds). Thread-safe; not from the callback.
    int Reset();
    // Resets, disconnects and sends Close (unless the device already sent it
    // on being lost). The object may then be opened again. 0, or
    // PA_ERR_BADSTATE when not open. Not thread-safe; not from the callback.
    int Close();

    // The source the device records from (its server name); empty when closed.
    // Not thread-safe.
    const std::string &SourceName() const { return sourceName_; }

private:
    static void OnRead(pa_stream *s, size_t nbytes, void *self);
    static void OnStreamState(pa_stream *s, void *self);

    int Halt(bool all);
    int64_t Micros(uint64_t bytes) const;  // duration of that much sound
    void Deliver(std::deque<WaveInHeader *> &done);
    void OnLost();
    void SendClose();
    void ReleaseStream();

    // Set up by Open, read by every other call; not changed while open.
    std::unique_ptr<PulseConnection> conn_;
    pa_stream *stream_ = nullptr;
    WaveInCallback callback_ = nullptr;
    void *instance_ = nullptr;
    int bytesPerSecond_ = 0;
    std::string sourceName_;

    // The buffer queue, shared by the device's thread and the owner's calls.
    struct Queue {
        std::deque<WaveInHeader *> pending;  // front: the buffer being filled
        bool recording = false;
    };
    TGuarded<Queue> queue_;

    std::atomic<bool> open_{false};        // between a successful Open and Close
    std::atomic<bool> lost_{false};        // the server or the source went away
    std::atomic<bool> closeSent_{false};   // Close message delivered
};
