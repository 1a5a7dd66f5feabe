// The packet queue, reading, closing, and the screen thread's pacing, pause,
// drop and cursor rules, driven by a fake clock and a fake screen source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "support/CaptureTestSupport.h"

namespace {

// Bytes in one fake frame. The period below is about 66667 µs, the unit of the fake clock and of
// the timestamps.
constexpr int kFrame = 4096;
constexpr double kPeriod = 1000000.0 / 15;  // µs

// A device without the open callback: queue, fake source and fake clock.
struct Rig {
    DeviceInput in{"video=0", {}, false};
    FakeClock clock;
    // Not owned here: the context takes it over in the constructor, and it is gone after
    // gdi_capture_release.
    FakeSource *source;
    std::atomic<bool> terminated{false};

    explicit Rig(bool nonblock = false) : in("video=0", {}, nonblock)
    {
        in.SetUpBare(kFrame);
        source = new FakeSource(&clock, kFrame);
        // The source ends a run by setting this flag, which is the same one the thread body is
        // given in Run.
        source->terminate = &terminated;
        in.ctx()->source = source;  // freed by the release
        in.ctx()->clock = &clock.clock;
        in.ctx()->Paused = reinterpret_cast<intptr_t>(&clock.pauseFlag);
        open_pause_record(in.ctx());
        // Marks the capture as already started. A read sets this itself when it finds 0, which one
        // test checks by clearing it first.
        in.ctx()->Started = 1;
    }
    // Runs the screen thread's body here until the source asks it to stop
    // after `frames` grabs.
    std::vector<int64_t> Run(int frames)
    {
        // The body runs on the calling thread, so the queue can be examined as soon as it returns.
        // Fewer timestamps than grabs come back when frames were dropped or no buffer was free.
        // Nothing here clears terminated again, so a rig is good for one run.
        source->stopAt = frames;
        screen_thread_execute(in.ctx(), terminated);
        std::vector<int64_t> pts;
        for (auto &[p, size] : QueuedPackets(in.ctx()))
            pts.push_back(p);
        return pts;
    }
    void Queue(int64_t pts, int size)
    {
        kav::PacketPtr pkt = kav::MakePacket();
        av_new_packet(pkt.get(), size);
        pkt->pts = pts;
        TPacketQueue::Access q = ctx()->queue->Lock();
        TPacketQueue::Append(q, std::move(pkt));
    }
    Tgdi_capture *ctx() { return in.ctx(); }
};

// Both kinds of read answer EAGAIN on an empty queue; only the log line tells whether the read
// returned at once or waited for its timeout first.
TEST(CaptureRead, NonBlockingAndBlockingReadsOnAnEmptyQueue)
{
    LogRecorder log;
    {
        Rig rig(true);
        AVPacket *pkt = av_packet_alloc();
        EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), AVERROR(EAGAIN));
        EXPECT_TRUE(log.Has(AV_LOG_DEBUG, "non-block, need read again\n"));
        av_packet_free(&pkt);
    }
    Rig rig(false);
    AVPacket *pkt = av_packet_alloc();
    EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), AVERROR(EAGAIN));
    EXPECT_TRUE(log.Has(AV_LOG_DEBUG, "wait timeout, need read again\n"));
    av_packet_free(&pkt);
}

TEST(CaptureRead, PacketsComeOutInOrderAndTheEventIsReset)
{
    LogRecorder log;
    Rig rig(true);
    // Undoes the rig's setting, so that the first read has to start the capture itself.
    rig.ctx()->Started = 0;
    rig.Queue(10, 100);
    rig.Queue(20, 200);
    EXPECT_EQ(rig.ctx()->queue->Lock()->curbufsize, 300);
    AVPacket *pkt = av_packet_alloc();
    EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), 100);
    EXPECT_EQ(pkt->pts, 10);
    EXPECT_EQ(rig.ctx()->Started, 1);
    {
        TPacketQueue::Access q = rig.ctx()->queue->Lock();
        EXPECT_FALSE(q->event);  // reset though a packet is still queued
        EXPECT_EQ(q->curbufsize, 200);
    }
    av_packet_unref(pkt);
    // The event is already reset here, so the read must look in the queue before it waits;
    // otherwise the second packet would be held back.
    EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), 200);  // at once, no wait
    EXPECT_EQ(pkt->pts, 20);
    av_packet_unref(pkt);
    EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), AVERROR(EAGAIN));
    // The object counts are logged by the first read only.
    EXPECT_EQ(log.Count(AV_LOG_DEBUG, "Count of SHM segments"), 1);
    av_packet_free(&pkt);
}

TEST(CaptureRead, AStoppedDeviceEndsReadsWithItsError)
{
    // Pairs of stored error and expected result: an error code is passed on unchanged, while a
    // stop without error reads as end of file.
    const std::pair<int, int> cases[] = {{AVERROR(EIO), AVERROR(EIO)}, {AVERROR(ENOMEM), AVERROR(ENOMEM)},
                                         {0, AVERROR_EOF}};
    for (auto [error, expected] : cases) {
        Rig rig(true);
        rig.Queue(0, 10);  // not delivered once stopped
        rig.ctx()->error = error;
        rig.ctx()->Stoped = 1;
        AVPacket *pkt = av_packet_alloc();
        EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), expected);
        // The same answer again: reading the error does not use it up.
        EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), expected);
        av_packet_free(&pkt);
    }
}

TEST(CaptureRead, ReleaseFreesQueuedPacketsOnceAndTwiceIsHarmless)
{
    static int freed = 0;
    // The counter is static because the free callback is a plain function pointer and its lambda
    // can't capture. Resetting it keeps the count right when the test is repeated in one process.
    freed = 0;
    Rig rig;
    for (int i = 0; i < 3; i++) {
        kav::PacketPtr pkt = kav::MakePacket();
        uint8_t *data = static_cast<uint8_t *>(av_malloc(16));
        pkt->buf = av_buffer_create(
            data, 16,
            [](void *, uint8_t *d) {
                freed++;
                av_free(d);
            },
            nullptr, 0);
        pkt->data = data;
        pkt->size = 16;
        TPacketQueue::Access q = rig.ctx()->queue->Lock();
        TPacketQueue::Append(q, std::move(pkt));
    }
    gdi_capture_release(rig.in.s);
    EXPECT_EQ(freed, 3);
    // The first release left null pointers behind, so the second finds nothing to free and the
    // count stays at 3.
    gdi_capture_release(rig.in.s);
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(rig.ctx()->queue, nullptr);
    EXPECT_EQ(rig.ctx()->source, nullptr);
    EXPECT_EQ(rig.ctx()->Stoped, 1);
}

// The drop test: thresholds 62, 75, 87, 100 % taken in turn, against ten
// times the real-time buffer limit.
TEST(CaptureDrop, RotatingThresholds)
{
    // droppedOfFour is how many of the four thresholds the fill has reached. At 80 % these are 62
    // and 75, so two calls in four drop.
    struct Case {
        int fillPercent;
        int droppedOfFour;
    };
    const Case cases[] = {{0, 0}, {61, 0}, {62, 1}, {75, 2}, {80, 2}, {87, 3}, {99, 3}, {100, 4}, {250, 4}};
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.fillPercent);
        LogRecorder log;
        Rig rig;
        int64_t limit = rig.in.s->max_picture_buffer;
        ASSERT_EQ(limit, 3041280 * 10);
        TPacketQueue::State st;
        // The limit divides evenly by 100, so 62 % is exactly 18855936 bytes and the cases sit
        // right on the thresholds, with no rounding to blur 61 against 62.
        st.curbufsize = limit * tc.fillPercent / 100;
        int dropped = 0;
        // Eight calls take the four thresholds round twice, hence the factor of two below. The
        // frame counter goes up on every call, whether or not the frame is dropped.
        for (int i = 0; i < 8; i++)
            dropped += buffer_too_full(rig.in.s, st);
        EXPECT_EQ(dropped, 2 * tc.droppedOfFour);
        EXPECT_EQ(rig.ctx()->video_frame_num, 8u);
        if (dropped) {
            EXPECT_EQ(log.Count(AV_LOG_ERROR, "real-time buffer " + std::to_string(tc.fillPercent) +
                                                  "% full! frame dropped!\n"),
                      dropped);
        }
    }
}

TEST(CaptureDrop, AFullQueueStopsGrowingWhileNobodyReads)
{
    LogRecorder log;
    Rig rig;
    rig.in.s->max_picture_buffer = 10 * kFrame;  // 100 % at ten frames
    // Six queued frames are 60 %, below every threshold, so a seventh always gets in. Ten are 100
    // %, which reaches them all, so an eleventh never does. At least 90 of the 100 grabs are
    // therefore dropped.
    std::vector<int64_t> pts = rig.Run(100);
    EXPECT_GE(pts.size(), 7u);
    EXPECT_LE(pts.size(), 10u);
    EXPECT_GT(log.Count(AV_LOG_ERROR, "full! frame dropped!"), 80);
}

TEST(CapturePacing, FramesFollowTheGridFromTheFirstFrame)
{
    Rig rig;
    std::vector<int64_t> pts = rig.Run(8);
    ASSERT_EQ(pts.size(), 8u);
    EXPECT_EQ(pts[0], 0);
    // The second frame is due at once, then one per period.
    for (size_t k = 1; k < pts.size(); k++)
        EXPECT_NEAR(double(pts[k]), (double(k) - 1) * kPeriod, 200.0) << k;
    EXPECT_EQ(QueuedPackets(rig.ctx()).front().second, kFrame);
}

TEST(CapturePacing, ALateGrabSkipsTheWholeSlotsItMissed)
{
    LogRecorder log;
    Rig rig;
    // Grab 3 takes a period plus 210 ms, so the next grab comes 210 ms after
    // its slot.
    rig.source->grabDelay = [](int n) { return n == 3 ? int64_t(kPeriod + 210000) : int64_t(0); };
    std::vector<int64_t> pts = rig.Run(7);
    ASSERT_EQ(pts.size(), 7u);
    // 210 ms holds three whole periods of 66.7 ms. They are reported in one line, not one line for
    // each slot.
    EXPECT_EQ(log.Count(AV_LOG_INFO, "We lost 3 frames."), 1) << log.Dump();
    EXPECT_EQ(log.Count(AV_LOG_INFO, "We lost"), 1);
    // Slots: frame 3 at slot 2; frame 4 late at slot 3 (+210 ms), then the
    // grid goes on from slot 3 + 4.
    EXPECT_NEAR(double(pts[4]), 2 * kPeriod + kPeriod + 210000 + 0, 300.0);
    // Frame 4 was taken at about 410000 µs, after slots 4, 5 and 6 had gone by. The next is slot 7
    // at 466667 µs, back on the original grid instead of one period after the late frame.
    EXPECT_NEAR(double(pts[5]), 7 * kPeriod, 300.0);
    EXPECT_NEAR(double(pts[6]), 8 * kPeriod, 300.0);
}

TEST(CapturePacing, ARateOfMillionsOfFramesASecondStillRuns)
{
    Rig rig;
    // A period of a third of a microsecond is shorter than the clock's unit, so it would become
    // zero if cut to whole microseconds. Each 5 µs grab also spans about fifteen slots.
    rig.ctx()->requested_framerate = AVRational{3000000, 1};
    rig.source->grabDelay = [](int) { return int64_t(5); };
    EXPECT_EQ(rig.Run(5).size(), 5u);
}

TEST(CapturePacing, NoFreeFrameBufferLosesTheSlotOnly)
{
    LogRecorder log;
    Rig rig;
    // Grab 3 waits a whole period for a buffer and gets none.
    rig.source->busyAt = 3;
    rig.source->grabDelay = [](int n) { return n == 3 ? int64_t(kPeriod) : int64_t(0); };
    std::vector<int64_t> pts = rig.Run(7);
    // Seven grabs but six packets: the grab without a buffer queues nothing, and unlike a failed
    // grab it leaves the device running.
    ASSERT_EQ(pts.size(), 6u);
    EXPECT_EQ(rig.ctx()->Stoped, 0);
    EXPECT_EQ(log.Count(AV_LOG_DEBUG, "no free frame buffer, slot skipped\n"), 1) << log.Dump();
    EXPECT_EQ(log.Count(AV_LOG_INFO, "We lost"), 0);
    // The wait used up slot 2; slot 3 is taken on time and the grid holds.
    EXPECT_NEAR(double(pts[3]), 3 * kPeriod, 300.0);
    EXPECT_NEAR(double(pts[4]), 4 * kPeriod, 300.0);
}

TEST(CapturePause, PausedTimeIsTakenOutAndTheMissedSlotsReportedOnce)
{
    LogRecorder log;
    Rig rig;
    int64_t t0 = rig.clock.now;
    // The pause begins six periods in. Fourteen grabs would reach twelve periods without it, so
    // there are frames on both sides.
    rig.clock.pauses.push_back({t0 + 400000, t0 + 5400000});  // 5 s
    std::vector<int64_t> pts = rig.Run(14);
    ASSERT_EQ(pts.size(), 14u);
    // No frame during the pause; the first after it lies only a few
    // milliseconds after the last before it.
    size_t gap = 0;
    // Timestamps may not run backwards, and a step of more than a period plus 20 ms counts as a
    // jump. Pause time left in them would show as a step of about 5 s.
    for (size_t k = 1; k < pts.size(); k++) {
        EXPECT_GE(pts[k], pts[k - 1]);
        if (pts[k] - pts[k - 1] > kPeriod + 20000)
            gap = k;
    }
    EXPECT_EQ(gap, 0u) << "timestamps jump";
    EXPECT_EQ(log.Count(AV_LOG_INFO, "We lost"), 1) << log.Dump();
    int lost = 0;
    // Lines that don't match leave lost untouched, so it ends up with the number from the single
    // report.
    for (const auto &line : log.Lines())
        std::sscanf(line.text.c_str(), "We lost %d frames.", &lost);
    EXPECT_GE(lost, 73);  // 5 s is 75 periods, less the slots around its ends
    EXPECT_LE(lost, 75);
    // The clock really passed the end of the pause, so the even timestamps come from taking the
    // pause out and not from a run that ended before it.
    EXPECT_GE(rig.clock.now - t0, 5400000);
}

TEST(CapturePause, APauseBeforeTheFirstFrameChangesNothing)
{
    Rig rig;
    int64_t t0 = rig.clock.now;
    rig.clock.pauses.push_back({t0, t0 + 1000000});
    // The pause starts at this very instant, so the clock is stepped by zero to take it up without
    // moving past its start.
    rig.clock.Advance(0);
    std::vector<int64_t> pts = rig.Run(4);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[0], 0);
    // Time zero is set only after the pause. Frame 1 is due at once, so frame 2 is the first to
    // lie a full period in.
    EXPECT_NEAR(double(pts[2]), kPeriod, 200.0);
    EXPECT_GE(rig.ctx()->time_start, t0 + 1000000);
}

TEST(CaptureFailure, AFailedGrabStopsTheDeviceAndReadsReturnItsError)
{
    LogRecorder log;
    Rig rig(true);
    rig.source->failAt = 2;
    // The failure ends the run long before the ten grabs asked for.
    rig.Run(10);
    EXPECT_EQ(rig.ctx()->Stoped, 1);
    EXPECT_EQ(rig.ctx()->error, AVERROR(EIO));
    EXPECT_EQ(log.Count(AV_LOG_ERROR, "Failed to capture image: XShmGetImage() error 8\n"), 1) << log.Dump();
    AVPacket *pkt = av_packet_alloc();
    // The frame queued before the failure is not handed out: once the device has stopped, its
    // error comes first.
    EXPECT_EQ(gdi_capture_read_packet(rig.in.s, pkt), AVERROR(EIO));
    av_packet_free(&pkt);
}

// Cursor drawing: position rules and the failure rules that switch it off.
TCursorState OnePixelCursor(int x, int y, int xhot, int yhot)
{
    TCursorState c;
    c.showing = true;
    c.x = x;
    c.y = y;
    c.image.width = 4;
    c.image.height = 4;
    c.image.xhot = xhot;
    c.image.yhot = yhot;
    c.image.argb.assign(16, 0);
    c.image.argb[size_t(yhot * 4 + xhot)] = 0xFFFFFFFF;  // only the hot spot
    return c;
}

// Calls to DrawCursor need no screen thread, only a frame to draw into. This one is 64 by 64 at
// four bytes a pixel, in place of the base rig's smaller size, and it starts zeroed so that only
// the cursor can put white in it.
struct CursorRig : Rig {
    AVBufferRef *frame;
    CursorRig()
    {
        Tgdi_capture *c = ctx();
        c->width = 64;
        c->height = 64;
        c->bmp_size = 64 * 64 * 4;
        c->cursor = 1;
        frame = av_buffer_allocz(size_t(c->bmp_size));
    }
    ~CursorRig() { av_buffer_unref(&frame); }
    // Coordinates of the one white pixel, or (-1, -1).
    std::pair<int, int> White()
    {
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (frame->data[(y * 64 + x) * 4] == 0xFF)
                    return {x, y};
        return {-1, -1};
    }
};

TEST(CaptureCursor, HotSpotLandsAtItsPlaceInTheFrame)
{
    struct Case {
        int32_t window, x_off, y_off;
        int cx, cy;
        TRect rect;
        int fx, fy;
    };
    // With no window, the capture offset alone is subtracted: 110 - 100 = 10. With a window, its
    // left and top edges go too: 230 - 200 - 5 = 25 in the last case. The hot spot (2, 1) moves
    // the image's corner, never the expected pixel.
    const Case cases[] = {
        {0, 100, 50, 110, 60, {}, 10, 10},
        {0, 0, 0, 3, 2, {}, 3, 2},
        {0x400001, 0, 0, 230, 120, {200, 100, 500, 400}, 30, 20},
        {0x400001, 5, 5, 230, 120, {200, 100, 500, 400}, 25, 15},
    };
    for (const Case &tc : cases) {
        CursorRig rig;
        rig.ctx()->window_handle = tc.window;
        rig.ctx()->x_off = tc.x_off;
        rig.ctx()->y_off = tc.y_off;
        rig.source->rect = tc.rect;
        rig.source->cursor = OnePixelCursor(tc.cx, tc.cy, 2, 1);
        DrawCursor(rig.ctx(), rig.frame);
        EXPECT_EQ(rig.White(), std::make_pair(tc.fx, tc.fy));
        EXPECT_EQ(rig.ctx()->cursor, 1);
    }
}

TEST(CaptureCursor, HiddenCursorDrawsNothingAndFailuresSwitchItOff)
{
    {
        CursorRig rig;
        rig.source->cursor = OnePixelCursor(10, 10, 0, 0);
        rig.source->cursor.showing = false;
        DrawCursor(rig.ctx(), rig.frame);
        EXPECT_EQ(rig.White(), std::make_pair(-1, -1));
        // A hidden cursor is no failure, so drawing stays on for when it shows again.
        EXPECT_EQ(rig.ctx()->cursor, 1);
    }
    {
        LogRecorder log;
        CursorRig rig;
        rig.source->cursorError = 2;
        DrawCursor(rig.ctx(), rig.frame);
        EXPECT_EQ(rig.ctx()->cursor, 0);
        EXPECT_TRUE(log.Has(AV_LOG_ERROR, "Couldn not get cursor info: XFixesGetCursorImage() error 2\n"));
    }
    {
        // The window's rectangle cannot be had: drawn unadjusted, then off.
        LogRecorder log;
        CursorRig rig;
        rig.ctx()->window_handle = 0x400001;
        rig.source->rectError = 3;
        rig.source->cursor = OnePixelCursor(12, 7, 0, 0);
        DrawCursor(rig.ctx(), rig.frame);
        EXPECT_EQ(rig.White(), std::make_pair(12, 7));
        EXPECT_EQ(rig.ctx()->cursor, 0);
        EXPECT_EQ(log.Count(AV_LOG_ERROR, "Could not draw icon: "), 1);
    }
    {
        // The drawing routine is the replaceable one, and its failure counts.
        LogRecorder log;
        CursorRig rig;
        static int calls = 0;
        calls = 0;
        // The routine is a global, so it is put back straight after the call; later tests would
        // otherwise draw through the stub.
        TDrawIconRoutine saved = DrawIconRoutine;
        DrawIconRoutine = [](const TIconTarget &, int, int, const TCursorImage &) {
            calls++;
            return false;
        };
        rig.source->cursor = OnePixelCursor(12, 7, 0, 0);
        DrawCursor(rig.ctx(), rig.frame);
        DrawIconRoutine = saved;
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(rig.ctx()->cursor, 0);
        EXPECT_TRUE(log.Has(AV_LOG_ERROR, "Could not draw the mouse pointer."));
    }
}

TEST(CaptureCursor, AFailedCursorIsNotDrawnAgainDuringTheCapture)
{
    LogRecorder log;
    // The plain rig will do, since asking for the cursor fails before anything is drawn into a
    // frame.
    Rig rig;
    rig.ctx()->cursor = 1;
    rig.source->cursorError = 2;
    rig.Run(5);
    EXPECT_EQ(rig.ctx()->cursor, 0);
    // Five grabs give one message, because the first failure clears the cursor setting and later
    // grabs no longer ask.
    EXPECT_EQ(log.Count(AV_LOG_ERROR, "Couldn not get cursor info"), 1);
}

}  // namespace
