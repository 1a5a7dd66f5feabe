// Screens of other depths: a private X server at 16, 15 and 8 bits per pixel
// gives the matching raw-video pixel format, frame size and readable frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/CaptureTestSupport.h"
#include "support/TestXServer.h"

namespace {

TEST(CaptureDepth, PixelFormatAndFrameSizeFollowTheScreen)
{
    if (system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no Xvfb";
    struct Case {
        int depth;
        AVPixelFormat fmt;
        int bytesPerPixel;
    };
    for (Case tc : {Case{16, AV_PIX_FMT_RGB565LE, 2}, Case{15, AV_PIX_FMT_RGB555LE, 2}, Case{8, AV_PIX_FMT_PAL8, 1},
                    Case{24, AV_PIX_FMT_BGR0, 4}}) {
        SCOPED_TRACE(tc.depth);
        TestXServer server("320x240x" + std::to_string(tc.depth), {"+extension", "XFIXES"});
        ASSERT_TRUE(server.Running());
        ScopedEnv display("DISPLAY", server.Display());
        LogRecorder log;
        // An odd width: rows are padded to whole 32-bit words.
        DeviceInput in("video=0", {{"video_size", "63x40"}, {"capture_offset", "10,10"}, {"framerate", "30"}});
        ASSERT_EQ(in.Open(), 0) << log.Dump();
        AVStream *st = in.s->streams[0];
        EXPECT_EQ(st->codecpar->format, tc.fmt);
        int rowBytes = (63 * tc.bytesPerPixel + 3) / 4 * 4;
        EXPECT_EQ(in.ctx()->bmp_size, rowBytes * 40);
        EXPECT_EQ(in.ctx()->bpp, tc.bytesPerPixel * 8);
        AVPacket *pkt = av_packet_alloc();
        int got = 0;
        for (int i = 0; i < 10 && got < 2; i++) {
            int ret = gdi_capture_read_packet(in.s, pkt);
            if (ret >= 0) {
                EXPECT_EQ(ret, rowBytes * 40);
                got++;
                av_packet_unref(pkt);
            } else {
                ASSERT_EQ(ret, AVERROR(EAGAIN)) << log.Dump();
            }
        }
        EXPECT_EQ(got, 2);
        av_packet_free(&pkt);
    }
}

}  // namespace
