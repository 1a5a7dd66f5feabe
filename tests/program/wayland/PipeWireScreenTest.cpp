// The ScreenCast portal client and the PipeWire stream reader against the
// real headless session: what the stream shows is compared with what is on
// the screen (the output's background colour, a window of four colours).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include "platform/PipeWireScreen.h"
#include "platform/ScreenCastPortal.h"
#include "support/EventLoop.h"
#include "support/Process.h"
#include "support/Rgb.h"

namespace {

constexpr int kScreenW = 1280, kScreenH = 720;

Rgb PixelAt(const TPwFrame &f, int x, int y)
{
    const uint8_t *p = f.data.data() + size_t(y) * f.stride + size_t(x) * 4;
    if (f.format == TPwPixelFormat::RGBx || f.format == TPwPixelFormat::RGBA)
        return {p[0], p[1], p[2]};
    return {p[2], p[1], p[0]};
}

// A full-screen window in four colours split at the middle of the screen.
const Rgb kQuadrants[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

Rgb QuadrantAt(int x, int y)
{
    return kQuadrants[(x >= kScreenW / 2 ? 1 : 0) + (y >= kScreenH / 2 ? 2 : 0)];
}

class QuadrantWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int w = width() / 2, h = height() / 2;
        for (int i = 0; i < 4; ++i)
            p.fillRect((i % 2) * w, (i / 2) * h, i % 2 ? width() - w : w, i / 2 ? height() - h : h,
                       QColor(kQuadrants[i].r, kQuadrants[i].g, kQuadrants[i].b));
    }
};

void SetBackground(const char *hex)
{
    ASSERT_EQ(RunCommand({"swaymsg", "output", "HEADLESS-1", "bg", hex, "solid_color"}), 0);
}

class WaylandCast : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetBackground(background_);
        std::string error;
        ASSERT_EQ(ScreenCastSession::Open(TScreenCastRequest{false, false, {}}, &session_, &error),
                  TScreenCastResult::Ok)
            << error;
        OpenStream();
    }
    // A new reader of the session's stream in stream_, its first picture there.
    void OpenStream()
    {
        std::string error;
        stream_.reset();
        stream_ = PipeWireScreen::Open(session_->DupPipeWireFd(), session_->Node(), &error);
        ASSERT_TRUE(stream_) << error;
        ASSERT_TRUE(stream_->WaitFormat(std::chrono::seconds(5), &error)) << error;
        // The compositor sends a picture only once the screen changes: set
        // the background again until one comes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stream_->WaitFirstFrame(std::chrono::milliseconds(300), &error) &&
               std::chrono::steady_clock::now() < end) {
            SetBackground(background_);
            QApplication::processEvents();
        }
        ASSERT_TRUE(stream_->Latest()) << error;
    }
    void TearDown() override
    {
        stream_.reset();
        session_.reset();
        SetBackground("#204060");
    }

    const char *background_ = "#204060";

    // Waits for a picture whose pixel (x, y) is c.
    std::shared_ptr<const TPwFrame> WaitForPixel(int x, int y, Rgb c)
    {
        std::shared_ptr<const TPwFrame> f;
        WaitUntil(
            [&] {
                f = stream_->Latest();
                return f && PixelAt(*f, x, y) == c;
            },
            std::chrono::seconds(5));
        return f;
    }

    std::unique_ptr<ScreenCastSession> session_;
    std::unique_ptr<PipeWireScreen> stream_;
};

TEST_F(WaylandCast, StreamShowsTheScreenAndEachChange)
{
    EXPECT_EQ(session_->Width(), kScreenW);
    EXPECT_EQ(session_->Height(), kScreenH);
    EXPECT_FALSE(session_->RestoreToken().empty()) << "a session kept until revoked has a restore token";
    EXPECT_EQ(stream_->Width(), kScreenW);
    EXPECT_EQ(stream_->Height(), kScreenH);
    EXPECT_NE(stream_->Format(), TPwPixelFormat::Unknown);

    // The first picture may still be from before the background was set.
    std::shared_ptr<const TPwFrame> first = WaitForPixel(5, 5, Rgb{0x20, 0x40, 0x60});
    ASSERT_EQ(first->width, kScreenW);
    ASSERT_EQ(first->height, kScreenH);
    EXPECT_EQ(PixelAt(*first, 5, 5), (Rgb{0x20, 0x40, 0x60}));
    EXPECT_EQ(PixelAt(*first, kScreenW - 1, kScreenH - 1), (Rgb{0x20, 0x40, 0x60}));

    SetBackground(background_ = "#a0c040");
    std::shared_ptr<const TPwFrame> changed = WaitForPixel(kScreenW - 1, kScreenH - 1, Rgb{0xa0, 0xc0, 0x40});
    ASSERT_EQ(PixelAt(*changed, kScreenW - 1, kScreenH - 1), (Rgb{0xa0, 0xc0, 0x40}));
    EXPECT_GT(changed->serial, first->serial);
    // A frame handed out is never written again.
    EXPECT_EQ(PixelAt(*first, 5, 5), (Rgb{0x20, 0x40, 0x60}));
}

TEST_F(WaylandCast, AreaHoldsExactlyThatPartOfThePicture)
{
    QuadrantWindow window;
    window.showFullScreen();
    ASSERT_TRUE(WaitForPixel(kScreenW - 1, kScreenH - 1, kQuadrants[3]));
    ASSERT_EQ(PixelAt(*stream_->Latest(), 0, 0), kQuadrants[0]);

    struct Case {
        const char *name;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"across the middle", kScreenW / 2 - 37, kScreenH / 2 - 20, 80, 50},
        {"a corner, partly outside", kScreenW - 30, kScreenH - 20, 64, 48},
        {"the whole screen", 0, 0, kScreenW, kScreenH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenStream();
        // The frame at hand is cut at once; the next pictures are cut too.
        stream_->SetArea(c.x, c.y, c.w, c.h);
        for (bool repainted : {false, true}) {
            SCOPED_TRACE(repainted ? "a new picture" : "the picture at hand");
            const uint64_t before = stream_->Latest()->serial;
            if (repainted) {
                // The compositor sends a picture when the screen is drawn
                // again; a repaint while the new reader was still being set
                // up goes unsent, so the window repaints until one comes.
                bool arrived = false;
                for (int i = 0; i < 10 && !arrived; ++i) {
                    window.update();
                    arrived =
                        WaitUntil([&] { return stream_->Latest()->serial > before; }, std::chrono::milliseconds(500));
                }
                ASSERT_TRUE(arrived);
            }
            std::shared_ptr<const TPwFrame> f = stream_->Latest();
            ASSERT_EQ(f->width, c.w);
            ASSERT_EQ(f->height, c.h);
            int wrong = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int sx = c.x + x, sy = c.y + y;
                    const bool inside = sx < kScreenW && sy < kScreenH;
                    const Rgb want = inside ? QuadrantAt(sx, sy) : Rgb{0, 0, 0};
                    if (!(PixelAt(*f, x, y) == want) && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << PixelAt(*f, x, y) << ", not " << want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(WaylandCast, RestoreTokenOpensTheNextSession)
{
    const std::string token = session_->RestoreToken();
    ASSERT_FALSE(token.empty());
    stream_.reset();
    session_.reset();
    std::string error;
    std::unique_ptr<ScreenCastSession> again;
    ASSERT_EQ(ScreenCastSession::Open(TScreenCastRequest{true, false, token}, &again, &error), TScreenCastResult::Ok)
        << error;
    EXPECT_EQ(again->Width(), kScreenW);
    EXPECT_FALSE(again->RestoreToken().empty());
}

// The portal runs but no backend casts the screen: the portal itself answers
// the first request with a refusal.
TEST(NoScreenCast, OpenReportsTheRefusal)
{
    std::unique_ptr<ScreenCastSession> session;
    std::string error;
    const TScreenCastResult r = ScreenCastSession::Open(TScreenCastRequest{}, &session, &error);
    EXPECT_TRUE(r == TScreenCastResult::NoPortal || r == TScreenCastResult::Failed) << int(r) << ": " << error;
    EXPECT_FALSE(session);
    EXPECT_NE(error.find("ScreenCast"), std::string::npos) << error;
}

}  // namespace
