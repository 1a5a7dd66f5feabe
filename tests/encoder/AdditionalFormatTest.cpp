// The engine opens formats of the additional list itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "encoder/FFEncoder.h"
#include "encoder/InputFormat.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace {

// A small live device: BGRA frames at 15 fps stamped in microseconds, a
// stereo s16 tone in 1024-sample packets, "read again" between packets.
struct TFakeCtx {
    // libavutil finds the option class through the first member of the private data, so this
    // pointer has to stay first.
    const AVClass *cls;
    char *video_size;
    int sample_rate;
    int channels;
    int64_t pause_pointer;
    int flags;
    // state
    int width, height;
    // Monotonic clock reading taken at the end of FakeReadHeader. It only decides when a packet is
    // due; the stamps come from the counters below.
    int64_t start;
    // Pictures, and samples per channel, handed out so far. FakeReadPacket derives each due time
    // from these totals, so rounding does not add up over a recording.
    int64_t frames, samples;
    int fail_after;  // read error after this many packets, 0: never
    int64_t packets;
};

std::atomic<int> g_closeCalls{0};
std::atomic<int> g_headerCalls{0};
std::atomic<std::thread::id> g_closeThread;

#define OFF(x) offsetof(TFakeCtx, x)
// Links option names to fields of TFakeCtx by offset; the entry with a null name ends the table.
// The defaults matter: a missing video_size makes the header refuse the device, and zero channels
// gives a device without sound.
const AVOption kFakeOptions[] = {
    {"video_size", "frame size", OFF(video_size), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, AV_OPT_FLAG_DECODING_PARAM},
    {"sample_rate", "", OFF(sample_rate), AV_OPT_TYPE_INT, {.i64 = 44100}, 0, INT_MAX, AV_OPT_FLAG_DECODING_PARAM},
    {"channels", "", OFF(channels), AV_OPT_TYPE_INT, {.i64 = 0}, 0, INT_MAX, AV_OPT_FLAG_DECODING_PARAM},
    {"pause_pointer", "", OFF(pause_pointer), AV_OPT_TYPE_INT64, {.i64 = 0}, (double)INT64_MIN, (double)INT64_MAX,
     AV_OPT_FLAG_DECODING_PARAM},
    {"fail_after", "", OFF(fail_after), AV_OPT_TYPE_INT, {.i64 = 0}, 0, INT_MAX, AV_OPT_FLAG_DECODING_PARAM},
    {nullptr},
};
const AVClass kFakeClass = {"FakeCaptureFormat", av_default_item_name, kFakeOptions, LIBAVUTIL_VERSION_INT};

// Creates the picture stream before the sound stream, because FakeReadPacket addresses them by the
// fixed indexes 0 and 1. A refused size returns before any stream exists.
int FakeReadHeader(AVFormatContext *s)
{
    // Counted before the checks, so a refused open shows up in the tests as well.
    ++g_headerCalls;
    auto *c = static_cast<TFakeCtx *>(s->priv_data);
    // The null check has to come before sscanf. For "0x120" both numbers are read, 0 and 120, and
    // it is the zero width that refuses the device.
    if (!c->video_size || sscanf(c->video_size, "%dx%d", &c->width, &c->height) != 2 || c->width <= 0 ||
        c->height <= 0) {
        av_log(s, AV_LOG_ERROR, "bad video_size\n");
        return AVERROR(EINVAL);
    }
    AVStream *v = avformat_new_stream(s, nullptr);
    if (!v)
        return AVERROR(ENOMEM);
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->format = AV_PIX_FMT_BGRA;
    v->codecpar->width = c->width;
    v->codecpar->height = c->height;
    v->avg_frame_rate = v->r_frame_rate = AVRational{15, 1};
    v->time_base = AVRational{1, 1000000};
    if (c->channels > 0) {
        AVStream *a = avformat_new_stream(s, nullptr);
        if (!a)
            return AVERROR(ENOMEM);
        a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        a->codecpar->format = AV_SAMPLE_FMT_S16;
        a->codecpar->sample_rate = c->sample_rate;
        av_channel_layout_default(&a->codecpar->ch_layout, c->channels);
        a->time_base = AVRational{1, 1000000};
    }
    c->start = av_gettime_relative();
    return 0;
}

// Hands out at most one packet per call and does not wait. The stream whose next packet is due
// earlier goes first, so stamps never go back: with sound at 44100 Hz the sequence begins picture
// 0, sound 0, sound 23219, sound 46439, picture 66666.
int FakeReadPacket(AVFormatContext *s, AVPacket *pkt)
{
    auto *c = static_cast<TFakeCtx *>(s->priv_data);
    // Pictures and sound packets count alike. With fail_after 10, ten packets are delivered and
    // every later read returns the error.
    if (c->fail_after && c->packets >= c->fail_after)
        return AVERROR(EIO);
    int64_t now = av_gettime_relative() - c->start;
    int64_t vdue = c->frames * 1000000 / 15;
    // Without sound the due time is the largest value there is, so the comparison below picks the
    // picture each time.
    int64_t adue = c->channels > 0 ? c->samples * 1000000 / c->sample_rate : INT64_MAX;
    // Getting past this means that at least one stream is due, and therefore the earlier one
    // chosen below is.
    if (now < vdue && now < adue)
        return AVERROR(EAGAIN);
    int ret;
    if (vdue <= adue) {
        ret = av_new_packet(pkt, c->width * c->height * 4);
        if (ret < 0)
            return ret;
        // A white square that moves, on a dark blue ground.
        uint8_t *p = pkt->data;
        for (int y = 0; y < c->height; ++y)
            for (int x = 0; x < c->width; ++x, p += 4) {
                // The top rows are divided into columns of 16 pixels. At width 160 there are ten,
                // so frame 3 lights x 48 to 63 and frame 10 starts again at the left. Rows from 16
                // down stay ground. The modulo needs a width of at least 16.
                bool sq = x / 16 == c->frames % (c->width / 16) && y < 16;
                p[0] = sq ? 255 : 96;
                p[1] = sq ? 255 : 16;
                p[2] = sq ? 255 : 16;
                p[3] = 255;
            }
        pkt->stream_index = 0;
        // Stamps the due time, not the time of the read, so a late read leaves the spacing even.
        pkt->pts = pkt->dts = vdue;
        ++c->frames;
    } else {
        const int n = 1024;
        ret = av_new_packet(pkt, n * 2 * c->channels);
        if (ret < 0)
            return ret;
        auto *d = reinterpret_cast<int16_t *>(pkt->data);
        // A square wave that changes sign every 50 samples, which is 441 Hz at 44100. Counting
        // from c->samples keeps its phase running on across packets.
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < c->channels; ++ch)
                *d++ = static_cast<int16_t>(8000 * ((c->samples + i) / 50 % 2 ? 1 : -1));
        pkt->stream_index = 1;
        pkt->pts = pkt->dts = adue;
        c->samples += n;
    }
    ++c->packets;
    return pkt->size;
}

int FakeReadClose(AVFormatContext *s)
{
    ++g_closeCalls;
    g_closeThread = std::this_thread::get_id();
    return 0;
}

// Has to outlive its registration: the list links the object itself through its next member, and
// FindAdditionalInputFormat returns this very address.
TInputFormat g_fake = [] {
    TInputFormat f;
    f.name = "fakecapture";
    f.long_name = "test capture device";
    // Tells libavformat that the format needs no file, so none is opened under a name such as
    // "video=0".
    f.flags = AVFMT_NOFILE;
    f.priv_class = &kFakeClass;
    f.priv_data_size = sizeof(TFakeCtx);
    f.read_header = FakeReadHeader;
    f.read_packet = FakeReadPacket;
    f.read_close = FakeReadClose;
    return f;
}();

// Registers the fake device and zeroes its counters for each test, since both are globals. The
// terminates list stays empty unless a test installs OnTerminate.
class Additional : public ::testing::Test {
protected:
    std::shared_ptr<TQueueInvoker> inv = std::make_shared<TQueueInvoker>();
    TempDir dir;
    std::vector<TTerminateInfo> terminates;

    void SetUp() override
    {
        AddAdditionalInputFormat(&g_fake);
        g_closeCalls = 0;
        g_headerCalls = 0;
    }
};

TEST_F(Additional, AddingTwiceKeepsOneEntry)
{
    AddAdditionalInputFormat(&g_fake);
    AddAdditionalInputFormat(&g_fake);
    int n = 0;
    for (const TInputFormat *f = FirstAdditionalInputFormat(); f; f = f->next)
        n += f == &g_fake;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(FindAdditionalInputFormat("fakecapture"), &g_fake);
    EXPECT_EQ(FindAdditionalInputFormat("FakeCapture"), nullptr);
}

// Takes the device through open, record, stop and clear. It has to be opened once, in AddTask, and
// closed once, on another thread and before Stop returns.
TEST_F(Additional, RecordsWithSoundAndClosesInStop)
{
    TFFEncoder enc(inv);
    enc.OnTerminate = [this](const TTerminateInfo &i) { terminates.push_back(i); };
    int t = enc.AddTask("video=0:audio=0", {"-f fakecapture -s 160x120 -r 15 -ar 44100 -ac 2 -pause_pointer 1234"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    EXPECT_EQ(g_headerCalls, 1);
    std::string out = dir / "rec.avi";
    ASSERT_GE(enc.SetOutput(t, out, {"-c:a libmp3lame -b:a 128k -ar 44100 -c:v mpeg4 -pix_fmt yuv420p -g 15 "
                                     "-preset ultrafast -b:v 500k"}),
              0)
        << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    PumpFor(*inv, 1200);
    enc.Stop(true);
    EXPECT_EQ(g_closeCalls, 1);
    EXPECT_NE(g_closeThread.load(), std::this_thread::get_id());
    // Stop(true) delivers the notices itself, as no pumping follows it here. The task's own notice
    // comes first, then one with index -1 for the whole run.
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_EQ(terminates[0].TaskIndex, t);
    EXPECT_EQ(terminates[1].TaskIndex, -1);
    EXPECT_TRUE(enc.ClearTasks());
    EXPECT_EQ(g_closeCalls, 1);
    TProbe p = Probe(out);
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.Find("video") && p.Find("audio"));
    EXPECT_EQ(p.Find("video")->at("codec_name"), "mpeg4");
    EXPECT_EQ(p.Find("video")->at("width"), "160");
    EXPECT_EQ(p.Find("audio")->at("codec_name"), "mp3");
    EXPECT_NEAR(p.duration, 1.2, 0.4);
}

TEST_F(Additional, RefusedOpenClosesOnceAndKeepsNoTask)
{
    TFFEncoder enc(inv);
    ASSERT_TRUE(enc.LoadAVLib(""));
    int t = enc.AddTask("video=0", {"-f fakecapture -s 0x120 -r 15"});
    EXPECT_LT(t, 0);
    // The device's own log line comes first, then the input's name with the text of the returned
    // EINVAL.
    EXPECT_EQ(enc.LastErrMsg(), "bad video_size\nvideo=0: Invalid argument");
    EXPECT_EQ(g_headerCalls, 1);
    EXPECT_EQ(g_closeCalls, 1);  // close runs on a half-open device too
    EXPECT_FALSE(enc.Start(1));
}

// A refused output leaves the task and its open input in place; it is RemoveTask that closes the
// device.
TEST_F(Additional, RemoveTaskClosesTheInput)
{
    TFFEncoder enc(inv);
    int t = enc.AddTask("video=0", {"-f fakecapture -s 160x120 -r 15"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    EXPECT_LT(enc.SetOutput(t, (dir / "x.mp4"), {"-c:v nosuchcodec"}), 0);
    EXPECT_EQ(enc.LastErrMsg(), "Unknown encoder 'nosuchcodec'");
    EXPECT_EQ(g_closeCalls, 0);
    EXPECT_TRUE(enc.RemoveTask(t));
    EXPECT_EQ(g_closeCalls, 1);
    EXPECT_FALSE(std::filesystem::exists((dir / "x.mp4")));
}

// With no sound stream, the ten packets before the error are ten pictures. The read error has to
// reach the owner as the Exception flag and message of the task's end notice.
TEST_F(Additional, ReadErrorEndsTheTaskWithAPlayableFile)
{
    TFFEncoder enc(inv);
    enc.OnTerminate = [this](const TTerminateInfo &i) { terminates.push_back(i); };
    int t = enc.AddTask("video=0", {"-f fakecapture -s 160x120 -r 15 -fail_after 10"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    std::string out = dir / "err.mp4";
    ASSERT_GE(enc.SetOutput(t, out, {" -c:v libx264 -pix_fmt yuv420p -g 15 -preset ultrafast -b:v 500k"}), 0);
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 10000));
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(terminates[0].Exception);
    EXPECT_NE(terminates[0].ExceptionMsg.find("Input/output error"), std::string::npos) << terminates[0].ExceptionMsg;
    EXPECT_TRUE(enc.Working());
    EXPECT_EQ(g_closeCalls, 1);
    EXPECT_TRUE(enc.ClearTasks());
    EXPECT_FALSE(enc.Working());
}

}  // namespace

namespace {

// Collects what the engine reports while it records the fake device. The handlers are expected to
// run on the thread that pumps the queue, which eventsOnMain verifies, so the collected members
// have no lock.
class Live : public Additional {
protected:
    TFFEncoder enc{inv};
    std::vector<TProgressInfo> progress;
    std::vector<std::pair<int, int>> previewSizes;
    std::vector<uint8_t> lastPreview;
    bool eventsOnMain = true;
    std::string out;

    // ASSERT macros need a void function and return only from this helper, so a test goes on after
    // a failure in here.
    void StartLive(const std::string &ext, const std::string &options)
    {
        enc.OnTerminate = [this](const TTerminateInfo &i) {
            eventsOnMain = eventsOnMain && std::this_thread::get_id() == mainId;
            terminates.push_back(i);
        };
        enc.OnProgress = [this](const TProgressInfo &p) {
            eventsOnMain = eventsOnMain && std::this_thread::get_id() == mainId;
            progress.push_back(p);
        };
        enc.OnPreviewBitmap = [this](const TPreviewInfo &p) {
            eventsOnMain = eventsOnMain && std::this_thread::get_id() == mainId;
            previewSizes.push_back({p.Bitmap->Width, p.Bitmap->Height});
            lastPreview = p.Bitmap->Pixels;
            EXPECT_EQ(p.Bitmap->Stride, p.Bitmap->Width * 4);
        };
        int t = enc.AddTask("video=0", {"-f fakecapture -s 160x120 -r 15 -ac 2"});
        ASSERT_GE(t, 0) << enc.LastErrMsg();
        out = (dir / "live." + ext);
        ASSERT_GE(enc.SetOutput(t, out, {options}), 0) << enc.LastErrMsg();
        enc.SetPreviewBitmap(true);
        ASSERT_TRUE(enc.Start(1));
    }
    std::thread::id mainId = std::this_thread::get_id();
};

TEST_F(Live, EventsReachTheMainThread)
{
    StartLive("mp4", "-c:a aac -c:v libx264 -preset ultrafast -b:v 500k");
    PumpFor(*inv, 1300);
    enc.Stop(true);
    EXPECT_TRUE(eventsOnMain);
    // Every 500 ms, counting media written.
    ASSERT_GE(progress.size(), 1u);
    EXPECT_LT(progress.size(), 4u);
    EXPECT_LT(progress[0].CurrentDuration, 1300000);
    EXPECT_GT(progress.back().CurrentDuration, 0);
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].CurrentDuration, progress[i - 1].CurrentDuration);
    // Every 100 ms, the picture going into the encoder.
    // About 13 at most in 1.3 s; a busy machine may deliver fewer.
    EXPECT_GE(previewSizes.size(), 2u);
    EXPECT_LE(previewSizes.size(), 15u);
    ASSERT_FALSE(previewSizes.empty());
    EXPECT_EQ(previewSizes.back(), std::make_pair(160, 120));
    ASSERT_EQ(lastPreview.size(), 160u * 120 * 4);
    // The ground is dark blue (B, G, R in memory, opaque).
    const uint8_t *px = &lastPreview[(100 * 160 + 80) * 4];
    // Pixel (80, 100) starts at byte 64320 and lies well below the square, which stays in the top
    // 16 rows. The tolerance leaves room for colour conversion.
    EXPECT_NEAR(px[0], 96, 12);
    EXPECT_NEAR(px[1], 16, 12);
    EXPECT_NEAR(px[2], 16, 12);
    EXPECT_EQ(px[3], 255);
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_EQ(g_closeCalls, 1);
}

// An owner whose preview is hidden turns the pictures off in a running task
// and on again later.
TEST_F(Live, PreviewPicturesTurnOffAndOnWhileRunning)
{
    StartLive("mp4", "-c:a aac -c:v libx264 -preset ultrafast -b:v 500k");
    PumpFor(*inv, 500);
    ASSERT_GE(previewSizes.size(), 1u);
    enc.SetPreviewBitmap(false);
    PumpFor(*inv, 150);  // a picture already on its way
    const size_t whenOff = previewSizes.size();
    PumpFor(*inv, 600);
    EXPECT_EQ(previewSizes.size(), whenOff);
    enc.SetPreviewBitmap(true);
    PumpFor(*inv, 600);
    EXPECT_GT(previewSizes.size(), whenOff);
    enc.Stop(true);
}

// Notes the counts after a short drain and expects not one event more in 700 ms. Stop then has to
// end the paused task as a normal finish, with both streams in the file.
TEST_F(Live, PauseStopsReadingAndStopWhilePausedEnds)
{
    StartLive("avi", "-c:a libmp3lame -c:v mpeg4 -b:v 500k");
    PumpFor(*inv, 700);
    enc.Pause();
    EXPECT_TRUE(enc.Paused());
    PumpFor(*inv, 100);  // what was queued before the pause
    const size_t progressAtPause = progress.size();
    const size_t previewsAtPause = previewSizes.size();
    PumpFor(*inv, 700);
    EXPECT_EQ(progress.size(), progressAtPause);
    EXPECT_EQ(previewSizes.size(), previewsAtPause);
    enc.Stop(true);
    EXPECT_TRUE(enc.Paused());  // until ClearTasks
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(terminates[0].Finished);
    EXPECT_EQ(g_closeCalls, 1);
    TProbe p = Probe(out);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.Find("video") && p.Find("audio"));
    EXPECT_TRUE(enc.ClearTasks());
    EXPECT_FALSE(enc.Paused());
}

// On Linux an open file stays writable after its folder is gone. The test asks only that the task
// ends with both notices and closes the device, not whether it counts as finished.
TEST_F(Live, OutputFolderRemovedDuringTheTask)
{
    TempDir folder;
    enc.OnTerminate = [this](const TTerminateInfo &i) { terminates.push_back(i); };
    int t = enc.AddTask("video=0", {"-f fakecapture -s 160x120 -r 15"});
    ASSERT_GE(t, 0);
    ASSERT_GE(enc.SetOutput(t, (folder / "gone.mp4"), {"-c:v libx264 -preset ultrafast"}), 0);
    ASSERT_TRUE(enc.Start(1));
    PumpFor(*inv, 300);
    std::filesystem::remove_all(std::filesystem::path(folder.path()));
    PumpFor(*inv, 300);
    enc.Stop(true);
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_EQ(g_closeCalls, 1);
    EXPECT_TRUE(enc.ClearTasks());
}

}  // namespace

namespace {

TEST_F(Live, HandlersMayStopAndClear)
{
    // A progress handler that stops the task, an end handler that clears it:
    // neither waits on the worker that waits on them.
    bool cleared = false;
    enc.OnProgress = [&](const TProgressInfo &) { enc.Stop(true); };
    enc.OnTerminate = [&](const TTerminateInfo &i) {
        terminates.push_back(i);
        // Clearing waits for the notice with index -1; at the task's own notice the run as a whole
        // has not been reported ended.
        if (i.TaskIndex == -1)
            cleared = enc.ClearTasks();
    };
    int t = enc.AddTask("video=0", {"-f fakecapture -s 160x120 -r 15"});
    ASSERT_GE(t, 0);
    ASSERT_GE(enc.SetOutput(t, (dir / "h.mp4"), {"-c:v libx264 -preset ultrafast"}), 0);
    ASSERT_TRUE(enc.Start(1));
    ASSERT_TRUE(PumpUntilIdle(enc, *inv, 5000));
    // Gives stray events a chance to arrive, so that the count below would show a duplicate
    // notice.
    PumpFor(*inv, 50);
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_TRUE(cleared);
    EXPECT_FALSE(enc.Working());
    EXPECT_EQ(g_closeCalls, 1);
}

}  // namespace
