// The wave-input device on the test sound server: what it records, in which
// order and with which time stamps, how it fails, and how it ends when the
// server or the source goes away.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

extern "C" {
#include <libavutil/time.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/PulseSources.h"
#include "platform/PulseWaveIn.h"
#include "support/TestSoundServer.h"

namespace {

using namespace std::chrono_literals;

// Everything the callback saw, in order.
struct Recorder {
    struct Buffer {
        int header;  // index into the test's header array
        std::vector<uint8_t> bytes;
        int64_t firstSampleTime;
        int64_t deliveredAt;  // av_gettime_relative() in the callback
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<WaveInMessage> messages;
    std::vector<Buffer> buffers;
    WaveInHeader *headers = nullptr;
    bool requeue = true;

    static void Callback(PulseWaveIn *dev, WaveInMessage msg, void *instance, WaveInHeader *hdr)
    {
        auto *r = static_cast<Recorder *>(instance);
        bool again = false;
        {
            std::lock_guard<std::mutex> g(r->lock);
            r->messages.push_back(msg);
            if (msg == WaveInMessage::Data) {
                r->buffers.push_back({static_cast<int>(hdr - r->headers),
                                      std::vector<uint8_t>(hdr->data, hdr->data + hdr->bytesRecorded),
                                      hdr->firstSampleTime, av_gettime_relative()});
                again = r->requeue && hdr->bytesRecorded == hdr->bufferLength;
            }
        }
        if (again)
            dev->AddBuffer(hdr);
        r->changed.notify_all();
    }

    // Waits (at most 20 s, so a broken device fails instead of hanging).
    template <class Pred>
    bool WaitUntil(Pred pred)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, 20s, [&] { return pred(*this); });
    }
    size_t Count(WaveInMessage m)
    {
        std::lock_guard<std::mutex> g(lock);
        return std::count(messages.begin(), messages.end(), m);
    }
};

constexpr int kBuffers = 4;

struct Buffers {
    std::vector<uint8_t> memory[kBuffers];
    WaveInHeader headers[kBuffers];
    explicit Buffers(uint32_t size)
    {
        for (int i = 0; i < kBuffers; ++i) {
            memory[i].assign(size, 0);
            headers[i].data = memory[i].data();
            headers[i].bufferLength = size;
        }
    }
};

// The device number of a source, or -1.
int DeviceNumberOf(const std::string &name)
{
    std::vector<PulseSource> sources;
    if (ListPulseSources(sources) != 0)
        return -1;
    const std::vector<PulseSource> inputs = SoundInputs(sources);
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Left channel: a ramp 1000..30999 that restarts, right: its negation; so
// any lost, repeated or reordered stretch of sound is visible.
int16_t RampValue(long frame)
{
    return static_cast<int16_t>(frame % 30000 + 1000);
}

void PlayRamp(const char *sink, long frames)
{
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    int err = 0;
    pa_simple *s = pa_simple_new(nullptr, "kestrova test", PA_STREAM_PLAYBACK, sink, "ramp", &spec, nullptr,
                                 nullptr, &err);
    ASSERT_NE(s, nullptr) << pa_strerror(err);
    std::vector<int16_t> chunk;
    for (long f = 0; f < frames; f += 4410) {
        chunk.clear();
        for (long k = f; k < std::min(frames, f + 4410); ++k) {
            chunk.push_back(RampValue(k));
            chunk.push_back(static_cast<int16_t>(-RampValue(k)));
        }
        ASSERT_EQ(pa_simple_write(s, chunk.data(), chunk.size() * 2, &err), 0) << pa_strerror(err);
    }
    pa_simple_drain(s, &err);
    pa_simple_free(s);
}

TEST(PulseWaveIn, RecordsWhatThePlayerPlaysInOrderWithFirstSampleTimes)
{
    if (!HaveTestSoundServer())
        GTEST_SKIP() << "needs scripts/with-test-env.sh";
    int device = DeviceNumberOf("kestrova_null.monitor");
    ASSERT_GE(device, 0);
    ASSERT_GT(WaveInDeviceCount(), static_cast<unsigned>(device));

    const WaveInFormat format{16, 44100, 2};
    const uint32_t size = 16384;  // about 93 ms
    const int64_t duration = int64_t(size) * 1000000 / (44100 * 4);
    Buffers bufs(size);
    Recorder rec;
    rec.headers = bufs.headers;
    PulseWaveIn wi;
    ASSERT_EQ(wi.Open(device, format, Recorder::Callback, &rec), 0);
    EXPECT_EQ(wi.SourceName(), "kestrova_null.monitor");
    ASSERT_EQ(rec.messages, std::vector<WaveInMessage>{WaveInMessage::Open});
    for (auto &h : bufs.headers)
        ASSERT_EQ(wi.AddBuffer(&h), 0);
    EXPECT_EQ(wi.AddBuffer(&bufs.headers[0]), PA_ERR_INVALID) << "a queued buffer is not queued twice";
    ASSERT_EQ(wi.Start(), 0);

    const long frames = 44100 * 3 / 2;
    PlayRamp("kestrova_null", frames);
    ASSERT_TRUE(rec.WaitUntil([&](Recorder &r) { return r.buffers.size() >= 20; }));
    size_t full = 0;  // buffers returned full and lent again
    {
        std::lock_guard<std::mutex> g(rec.lock);
        rec.requeue = false;
        full = rec.buffers.size();
    }
    // Stop returns the buffer being filled with what it holds; the others
    // stay lent until Reset returns them, empty.
    ASSERT_EQ(wi.Stop(), 0);
    size_t afterStop = rec.buffers.size();
    size_t partial = 0, lent = 0;
    for (size_t i = full; i < afterStop; ++i)
        partial += rec.buffers[i].bytes.size() < size;
    for (auto &h : bufs.headers)
        lent += h.flags == kWaveHdrInQueue;
    EXPECT_LE(partial, 1u);
    EXPECT_EQ(lent + (afterStop - full), static_cast<size_t>(kBuffers));
    ASSERT_EQ(wi.Reset(), 0);
    ASSERT_EQ(wi.Close(), 0);
    ASSERT_EQ(rec.buffers.size(), full + kBuffers) << "each lent buffer came back once";
    for (size_t i = afterStop; i < rec.buffers.size(); ++i)
        EXPECT_TRUE(rec.buffers[i].bytes.empty());

    // In the order lent.
    EXPECT_EQ(rec.messages.front(), WaveInMessage::Open);
    EXPECT_EQ(rec.messages.back(), WaveInMessage::Close);
    EXPECT_EQ(rec.Count(WaveInMessage::Close), 1u);
    for (size_t i = 0; i < rec.buffers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.buffers[i].header, static_cast<int>(i % kBuffers));
        if (i < full) {
            EXPECT_EQ(rec.buffers[i].bytes.size(), size);
        }
    }
    for (auto &h : bufs.headers)
        EXPECT_EQ(h.flags, kWaveHdrDone);

    // The sound is the ramp, unbroken across buffers, for the whole time it
    // was recorded.
    std::vector<int16_t> left, right;
    for (size_t i = 0; i < full; ++i) {
        auto *s = reinterpret_cast<const int16_t *>(rec.buffers[i].bytes.data());
        for (size_t k = 0; k + 1 < rec.buffers[i].bytes.size() / 2; k += 2) {
            left.push_back(s[k]);
            right.push_back(s[k + 1]);
        }
    }
    size_t start = 0;
    while (start < left.size() && left[start] == 0)
        ++start;
    ASSERT_LT(start, left.size()) << "only silence recorded";
    // A stream that starts on a running sink makes the server rewind the
    // sink, which its monitor cannot follow: on a busy machine the monitor's
    // first moments of the ramp may miss a piece. From 100 ms in, nothing.
    const size_t settled = std::min(left.size(), start + 4410);
    for (size_t k = start; k + 1 < settled; ++k)
        if (left[k + 1] != (left[k] - 1000 + 1) % 30000 + 1000)
            start = k + 1;
    long run = 0;
    for (size_t k = start; k + 1 < left.size() && left[k + 1] != 0; ++k, ++run) {
        ASSERT_EQ(left[k + 1], (left[k] - 1000 + 1) % 30000 + 1000) << "at frame " << k;
        ASSERT_EQ(right[k], -left[k]);
    }
    EXPECT_GE(run, 44100) << "at least a second of the ramp in one piece";

    // Each buffer is stamped with the moment its first sample was recorded
    // (for a monitor: is heard, a little after the sink takes it), not with
    // its delivery: one buffer's duration before the next one's, and about
    // its own duration before it came back.
    for (size_t i = 0; i < full; ++i) {
        SCOPED_TRACE(i);
        const auto &b = rec.buffers[i];
        int64_t age = b.deliveredAt - b.firstSampleTime;
        EXPECT_GE(age, duration - 30000);
        EXPECT_LE(age, duration + 2000000) << "not on the clock of av_gettime_relative";
        if (i > 0) {
            EXPECT_NEAR(b.firstSampleTime - rec.buffers[i - 1].firstSampleTime, duration, 40000);
        }
    }
}

struct FailCase {
    const char *what;
    int64_t device;  // -2: one past the last source
    WaveInFormat format;
    int error;
    const char *text;
};

TEST(PulseWaveIn, RefusesWhatItCannotOpenWithTheServersText)
{
    if (!HaveTestSoundServer())
        GTEST_SKIP() << "needs scripts/with-test-env.sh";
    const FailCase cases[] = {
        {"24-bit samples", 0, {24, 44100, 2}, PA_ERR_INVALID, "Invalid argument"},
        {"rate 0", 0, {16, 0, 2}, PA_ERR_INVALID, "Invalid argument"},
        {"no channels", 0, {16, 44100, 0}, PA_ERR_INVALID, "Invalid argument"},
        {"too many channels", 0, {8, 44100, 64}, PA_ERR_INVALID, "Invalid argument"},
        {"device past the last", -2, {16, 44100, 2}, PA_ERR_NOENTITY, "No such entity"},
    };
    unsigned count = WaveInDeviceCount();
    ASSERT_GT(count, 0u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t device = c.device == -2 ? count : static_cast<uint32_t>(c.device);
        Recorder rec;
        PulseWaveIn wi;
        EXPECT_EQ(WaveInQuery(device, c.format), c.error);
        EXPECT_EQ(wi.Open(device, c.format, Recorder::Callback, &rec), c.error);
        EXPECT_EQ(WaveInErrorText(c.error), c.text);
        EXPECT_TRUE(rec.messages.empty());
        EXPECT_EQ(wi.Start(), PA_ERR_BADSTATE);
        EXPECT_EQ(wi.Close(), PA_ERR_BADSTATE);
    }
    // A source by its name: only that one.
    {
        Recorder rec;
        PulseWaveIn wi;
        EXPECT_EQ(WaveInQuery(WaveInDevice(std::string("no.such.source")), WaveInFormat{}), PA_ERR_NOENTITY);
        EXPECT_EQ(wi.Open(WaveInDevice(std::string("no.such.source")), WaveInFormat{}, Recorder::Callback, &rec),
                  PA_ERR_NOENTITY);
        EXPECT_TRUE(WaveInNoSuchDevice(PA_ERR_NOENTITY));
        ASSERT_EQ(wi.Open(WaveInDevice(std::string("kestrova_null.monitor")), WaveInFormat{}, Recorder::Callback, &rec),
                  0);
        EXPECT_EQ(wi.SourceName(), "kestrova_null.monitor");
    }
    // The accepted formats, on the default source as well.
    for (WaveInFormat f : {WaveInFormat{8, 8000, 1}, WaveInFormat{16, 48000, 3}}) {
        Recorder rec;
        PulseWaveIn wi;
        EXPECT_EQ(WaveInQuery(kWaveInDefaultDevice, f), 0);
        EXPECT_EQ(wi.Open(kWaveInDefaultDevice, f, Recorder::Callback, &rec), 0);
        EXPECT_FALSE(wi.SourceName().empty());
    }
}

TEST(PulseWaveIn, WithoutAServerThereIsNoDevice)
{
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kestrova-no-server", 1);
    EXPECT_EQ(WaveInDeviceCount(), 0u);
    Recorder rec;
    PulseWaveIn wi;
    int err = wi.Open(kWaveInDefaultDevice, WaveInFormat{}, Recorder::Callback, &rec);
    EXPECT_NE(err, 0);
    EXPECT_EQ(WaveInErrorText(err), "Connection refused");
    EXPECT_TRUE(rec.messages.empty());
}

TEST(PulseWaveIn, EndsWithACloseMessageWhenTheServerOrTheSourceGoesAway)
{
    struct Case {
        const char *what;
        bool stopServer;  // else: the sink, and so its monitor, is removed
    } cases[] = {{"server stops", true}, {"source removed", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSoundServer server("private_null", "Private_Null");
        if (!server.Ready())
            GTEST_SKIP() << "cannot start a private pulseaudio";
        int device = DeviceNumberOf("private_null.monitor");
        ASSERT_GE(device, 0);
        Buffers bufs(4096);
        Recorder rec;
        rec.headers = bufs.headers;
        PulseWaveIn wi;
        ASSERT_EQ(wi.Open(device, WaveInFormat{}, Recorder::Callback, &rec), 0);
        for (auto &h : bufs.headers)
            ASSERT_EQ(wi.AddBuffer(&h), 0);
        ASSERT_EQ(wi.Start(), 0);
        ASSERT_TRUE(rec.WaitUntil([](Recorder &r) { return r.buffers.size() >= 2; }));

        if (c.stopServer)
            server.Stop();
        else
            ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
        ASSERT_TRUE(rec.WaitUntil([](Recorder &r) {
            return std::count(r.messages.begin(), r.messages.end(), WaveInMessage::Close) > 0;
        }));
        EXPECT_EQ(wi.AddBuffer(&bufs.headers[0]), PA_ERR_BADSTATE);
        EXPECT_EQ(wi.Start(), PA_ERR_CONNECTIONTERMINATED);
        EXPECT_EQ(wi.Close(), 0);
        EXPECT_EQ(rec.Count(WaveInMessage::Close), 1u) << "no second close message";
        for (auto &h : bufs.headers)
            EXPECT_EQ(h.flags, kWaveHdrDone) << "every lent buffer came back";
    }
}

}  // namespace
