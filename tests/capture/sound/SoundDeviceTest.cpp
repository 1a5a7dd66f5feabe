// The sound side of the capture device on a sound server of the test's own:
// the audio stream it describes, how opening fails, which buffers become
// packets with which timestamps, and how it ends, or goes on beside a
// camera, when the server goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/CaptureTestSupport.h"
#include "support/SoundTestSupport.h"
#include "capture/CaptureNotices.h"
#include "capture/CaptureDeviceSound.h"
#include "encoder/InputFormat.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

using namespace std::chrono_literals;

class SoundDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server_.Ready())
            GTEST_SKIP() << "cannot start a private pulseaudio";
        listIndex_ = MonitorListIndex();
        ASSERT_GE(listIndex_, 1);
    }
    // The input name of the monitor: its position after the no-sound entry.
    std::string MonitorName() const { return "audio=" + std::to_string(listIndex_ - 1); }

    // Waits until the device hands back buffers while not started.
    static bool WaitSoundFlowing(const LogRecorder &log)
    {
        for (int i = 0; i < 500; ++i) {
            if (log.Has(AV_LOG_DEBUG, "not started, skip wave data"))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Waits until at least n packets are queued (at most 5 s).
    static std::vector<std::pair<int64_t, int>> WaitPackets(Tgdi_capture *c, size_t n)
    {
        for (int i = 0; i < 500; ++i) {
            auto q = QueuedPackets(c);
            if (q.size() >= n)
                return q;
            std::this_thread::sleep_for(10ms);
        }
        return QueuedPackets(c);
    }

    TestSoundServer server_;
    int listIndex_ = -1;
};

TEST_F(SoundDevice, DescribesTheAudioStreamOfItsOptions)
{
    const struct {
        std::map<std::string, std::string> options;
        AVCodecID codec;
        int channels, blockAlign, bitRate, bufferLength;
    } cases[] = {
        {{}, AV_CODEC_ID_PCM_S16LE, 2, 4, 1411200, 4096},
        {{{"sample_fmt", "u8"}, {"channels", "1"}}, AV_CODEC_ID_PCM_U8, 1, 1, 352800, 4096},
        {{{"channels", "3"}, {"wavebufsize", "65536"}}, AV_CODEC_ID_PCM_S16LE, 3, 6, 2116800, 65532},
        {{{"wavebufsize", "0"}}, AV_CODEC_ID_PCM_S16LE, 2, 4, 1411200, 65536},
        {{{"wavebufsize", "3"}}, AV_CODEC_ID_PCM_S16LE, 2, 4, 1411200, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bufferLength);
        LogRecorder log;
        DeviceInput in(MonitorName(), c.options);
        ASSERT_EQ(in.Open(), 0) << log.Dump();
        ASSERT_EQ(in.s->nb_streams, 1u);
        AVStream *st = in.s->streams[0];
        EXPECT_EQ(st->id, 1);
        EXPECT_EQ(st->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(st->codecpar->codec_id, c.codec);
        EXPECT_EQ(st->codecpar->sample_rate, 44100);
        EXPECT_EQ(st->codecpar->ch_layout.nb_channels, c.channels);
        EXPECT_EQ(st->codecpar->block_align, c.blockAlign);
        EXPECT_EQ(st->codecpar->bit_rate, c.bitRate);
        EXPECT_EQ(in.s->bit_rate, c.bitRate);
        EXPECT_EQ(st->time_base.num, 1);
        EXPECT_EQ(st->time_base.den, 1000000);
        EXPECT_EQ(wave_buffer_length(in.ctx()), uint32_t(c.bufferLength));
        EXPECT_TRUE(log.Has(AV_LOG_INFO, "waveIn device opened.\n")) << log.Dump();
        EXPECT_TRUE(log.Has(AV_LOG_INFO, "ready for wave recording...\n"));
    }
}

TEST_F(SoundDevice, OpenFailsWithTheServersTextOrWithoutDevices)
{
    const struct {
        std::string name;
        std::map<std::string, std::string> options;
        const char *message;
        int ret;
    } cases[] = {
        {"audio=" + std::to_string(listIndex_ + 5), {}, "No such entity\n", AVERROR(EIO)},
        {MonitorName(), {{"sample_rate", "10000000"}}, "Invalid argument\n", AVERROR(EIO)},
        {"audio=unplugged.monitor", {}, "The sound input \"unplugged.monitor\" is not there.\n", AVERROR(ENODEV)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        LogRecorder log;
        DeviceInput in(c.name, c.options);
        EXPECT_EQ(in.Open(), c.ret);
        EXPECT_EQ(log.Count(AV_LOG_ERROR, c.message), 1) << log.Dump();
        EXPECT_EQ(in.ctx()->WaveHandle, nullptr) << "released by the failed open";
    }
    server_.Stop();
    LogRecorder log;
    DeviceInput sound("audio=", {});
    EXPECT_EQ(sound.Open(), AVERROR(EIO));
    EXPECT_EQ(log.Count(AV_LOG_ERROR, "No wave audio recording devices found.\n"), 1) << log.Dump();
}

// Buffers of 4408 bytes: 1102 frames, 25 ms of 44100 Hz stereo 16-bit sound.
constexpr int64_t kBufferUs = 1102 * 1000000LL / 44100;

TEST_F(SoundDevice, NothingBeforeTheFirstReadThenBuffersInOrderFromZero)
{
    TonePlayer tone;
    ASSERT_TRUE(tone.Playing());
    LogRecorder log;
    DeviceInput in(MonitorName(), {{"wavebufsize", "4408"}});
    ASSERT_EQ(in.Open(), 0) << log.Dump();
    Tgdi_capture *c = in.ctx();
    ASSERT_TRUE(WaitSoundFlowing(log));
    EXPECT_TRUE(QueuedPackets(c).empty());
    EXPECT_TRUE(log.Has(AV_LOG_DEBUG, "not started, skip wave data 4408 bytes\n")) << log.Dump();
    EXPECT_EQ(c->time_start, 0);

    StoreFlag(c->Started, 1);
    auto q = WaitPackets(c, 8);
    ASSERT_GE(q.size(), 8u);
    // Without video the first kept buffer starts the clock: its first sample
    // is time 0, and every later buffer follows it by exactly its duration.
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_NEAR(q[i].first, int64_t(i) * kBufferUs, 8000) << i;
        EXPECT_EQ(q[i].second, 4408);
    }
    EXPECT_NE(c->time_start, 0);

    // A read hands the packets over in order.
    AVPacket *pkt = av_packet_alloc();
    ASSERT_EQ(gdi_capture_read_packet(in.s, pkt), 4408);
    EXPECT_EQ(pkt->pts, q[0].first);
    EXPECT_EQ(pkt->stream_index, 0);
    av_packet_free(&pkt);
}

// Beside a camera the sound is stamped with the wall clock, as cameras stamp
// their pictures: the first sound at about the time it was read.
TEST_F(SoundDevice, WallClockStampsBeginAtTheTimeOfTheSound)
{
    TonePlayer tone;
    ASSERT_TRUE(tone.Playing());
    LogRecorder log;
    DeviceInput in(MonitorName(), {{"wavebufsize", "4408"}, {"timestamps", "wall_clock"}});
    ASSERT_EQ(in.Open(), 0) << log.Dump();
    Tgdi_capture *c = in.ctx();
    StoreFlag(c->Started, 1);
    ASSERT_GE(WaitPackets(c, 2).size(), 2u);
    const int64_t now = av_gettime();
    AVPacket *pkt = av_packet_alloc();
    int64_t stamps[2];
    for (int64_t &stamp : stamps) {
        ASSERT_EQ(gdi_capture_read_packet(in.s, pkt), 4408);
        stamp = pkt->pts;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    EXPECT_LT(stamps[0], now);
    EXPECT_GT(stamps[0], now - 2000000);
    EXPECT_NEAR(stamps[1] - stamps[0], kBufferUs, 8000);
}

TEST_F(SoundDevice, APauseCutsOutTheSoundRecordedDuringIt)
{
    TonePlayer tone;
    std::atomic<int32_t> pause{0};
    DeviceInput in(MonitorName(),
                   {{"wavebufsize", "4408"}, {"pause_pointer", std::to_string(reinterpret_cast<intptr_t>(&pause))}});
    ASSERT_EQ(in.Open(), 0);
    Tgdi_capture *c = in.ctx();
    // A pause before the clock starts changes nothing.
    SetCapturePaused(pause, true);
    std::this_thread::sleep_for(100ms);
    SetCapturePaused(pause, false);
    StoreFlag(c->Started, 1);
    ASSERT_GE(WaitPackets(c, 4).size(), 4u);
    EXPECT_EQ(QueuedPackets(c)[0].first, 0);

    const int64_t pausedAt = av_gettime_relative();
    SetCapturePaused(pause, true);
    std::this_thread::sleep_for(150ms);
    const size_t atPause = QueuedPackets(c).size();
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(QueuedPackets(c).size(), atPause) << "nothing is queued while paused";
    SetCapturePaused(pause, false);
    const int64_t pausedFor = av_gettime_relative() - pausedAt;
    auto q = WaitPackets(c, atPause + 3);
    ASSERT_GE(q.size(), atPause + 3);
    // The sound goes on where it stopped, through the pause: each packet
    // starts where the one before ends (to within the few milliseconds by
    // which the server's timing reports move, more on a busy machine).
    for (size_t i = 1; i < q.size(); ++i)
        EXPECT_NEAR(q[i].first, q[i - 1].first + int64_t(q[i - 1].second / 4) * 1000000 / 44100, 8000) << i;
    // What was recorded during the pause is cut out, to within the
    // scheduling of this thread.
    EXPECT_NEAR(LoadFlag(c->TotalPauseTime), pausedFor, 10000);
}

TEST_F(SoundDevice, WithVideoTheSoundStartsAtTheFirstFrame)
{
    TonePlayer tone;
    LogRecorder log;
    DeviceInput in(MonitorName(), {{"wavebufsize", "4408"}});
    ASSERT_EQ(in.Open(), 0);
    Tgdi_capture *c = in.ctx();
    c->screen = 1;  // as if the name had a video part whose first frame is still to come
    ASSERT_TRUE(WaitSoundFlowing(log));
    StoreFlag(c->Started, 1);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(QueuedPackets(c).empty()) << "no sound before the first frame";

    const int64_t firstFrame = av_gettime_relative();
    StoreFlag(c->time_start, firstFrame);
    auto q = WaitPackets(c, 4);
    ASSERT_GE(q.size(), 4u);
    // The first packet holds only what was recorded from the first frame on,
    // and ends where the next one begins.
    EXPECT_GE(q[0].first, 0);
    EXPECT_LT(q[0].first, 10000);
    EXPECT_GT(q[0].second, 0);
    EXPECT_LE(q[0].second, 4408);
    EXPECT_EQ(q[0].second % 4, 0);
    int64_t end0 = q[0].first + int64_t(q[0].second / 4) * 1000000 / 44100;
    EXPECT_NEAR(q[1].first, end0, 8000);
    EXPECT_NEAR(q[2].first - q[1].first, kBufferUs, 8000);
}

TEST_F(SoundDevice, ServerGoingAwayEndsTheInputLikeAnEndOfFile)
{
    LogRecorder log(AV_LOG_INFO);
    DeviceInput in(MonitorName(), {{"wavebufsize", "4408"}});
    ASSERT_EQ(in.Open(), 0);
    Tgdi_capture *c = in.ctx();
    StoreFlag(c->Started, 1);
    ASSERT_FALSE(WaitPackets(c, 2).empty());
    server_.Stop();
    for (int i = 0; i < 500 && !LoadFlag(c->Stoped); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(log.Has(AV_LOG_INFO, "waveIn device closed.\n")) << log.Dump();
    AVPacket *pkt = av_packet_alloc();
    EXPECT_EQ(gdi_capture_read_packet(in.s, pkt), AVERROR_EOF);
    EXPECT_EQ(gdi_capture_read_packet(in.s, pkt), AVERROR_EOF);
    av_packet_free(&pkt);
    EXPECT_EQ(log.Count(AV_LOG_ERROR, ""), 0) << log.Dump();
}

// Beside a camera (wall-clock stamps) the input outlives its server: the
// reader goes on with silence that keeps pace with the clock, each packet
// starting where the one before ended, no read waiting on the server, and
// the loss is told with the first silence.
TEST_F(SoundDevice, BesideACameraALostServerLeavesSilencePacedByTheClock)
{
    LogRecorder log(AV_LOG_INFO);
    DeviceInput in(MonitorName(), {{"wavebufsize", "4408"}, {"timestamps", "wall_clock"}});
    ASSERT_EQ(in.Open(), 0) << log.Dump();
    Tgdi_capture *c = in.ctx();
    StoreFlag(c->Started, 1);
    ASSERT_GE(WaitPackets(c, 2).size(), 2u);
    server_.Stop();
    for (int i = 0; i < 500 && !log.Has(AV_LOG_WARNING, "waveIn device closed"); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(log.Has(AV_LOG_WARNING, "waveIn device closed, the recording goes on with silence.")) << log.Dump();

    AVPacket *pkt = av_packet_alloc();
    const int64_t lostAt = av_gettime_relative();
    int64_t end = 0, longestRead = 0;
    std::vector<int64_t> notices;
    while (av_gettime_relative() < lostAt + 1500000) {
        const int64_t before = av_gettime_relative();
        const int ret = gdi_capture_read_packet(in.s, pkt);
        longestRead = std::max(longestRead, av_gettime_relative() - before);
        if (ret == AVERROR(EAGAIN))
            continue;
        ASSERT_GT(ret, 0) << log.Dump();
        if (end != 0) {
            EXPECT_NEAR(pkt->pts, end, 8000);
        }
        end = pkt->pts + int64_t(ret / 4) * 1000000 / 44100;
        if (in.s->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) {
            in.s->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
            notices.push_back(std::stoll(av_dict_get(in.s->metadata, kInputNoticeCodeKey, nullptr, 0)->value));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // The silence reaches the clock's present, never beyond it; without a
    // picture nothing else would bring it there.
    const int64_t now = av_gettime();
    EXPECT_LE(end, now);
    EXPECT_GT(end, now - 250000);
    EXPECT_LT(longestRead, 250000) << "a read waits a buffer's length at most, not for the server";
    EXPECT_EQ(notices, std::vector<int64_t>{static_cast<int64_t>(TCaptureNotice::SoundGone)});
    EXPECT_FALSE(LoadFlag(c->Stoped));
}

}  // namespace
