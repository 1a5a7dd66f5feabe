// The X11 layer: grabbing areas of the screen and of windows, black where an
// area reaches past the screen, reading the cursor, and drawing cursor
// pictures into frames.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

#include "support/CaptureTestSupport.h"
#include "platform/X11Cursor.h"
#include "platform/X11Display.h"
#include "platform/X11Screen.h"

namespace {

class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dpy = X11OpenDisplay().release();
        if (!dpy)
            GTEST_SKIP() << "no X server";
    }
    void TearDown() override
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // A mapped window that the window manager leaves alone, filled with rgb.
    Window Paint(int x, int y, int w, int h, unsigned long rgb)
    {
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.background_pixel = rgb;
        Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(dpy, win);
        XClearWindow(dpy, win);
        XSync(dpy, False);
        return win;
    }
    static uint32_t Pixel(const X11FrameLease &f, int stride, int x, int y)
    {
        return *reinterpret_cast<const uint32_t *>(f.data + y * stride + x * 4) & 0xFFFFFF;
    }
    // A grabber of the screen's top left 64x64; null when it cannot open.
    static std::shared_ptr<X11Grabber> TopLeftGrabber()
    {
        X11Grabber::OpenError err;
        auto g = X11Grabber::Open(0, true, &err);
        if (g)
            g->SetArea(0, 0, 64, 64);
        return g;
    }
    Display *dpy = nullptr;
};

TEST_F(X11Test, GrabsTheRootAreaAndAWindow)
{
    Window red = Paint(300, 200, 100, 80, 0xFF0000);
    Paint(400, 200, 50, 80, 0x0000FF);
    {
        X11Grabber::OpenError err;
        auto g = X11Grabber::Open(0, true, &err);
        ASSERT_TRUE(g) << err.call;
        EXPECT_EQ(g->Layout().bitsPerPixel, 32);
        ASSERT_EQ(g->SetArea(290, 190, 200, 100), 0);
        std::unique_ptr<X11FrameLease> f;
        const char *call = "";
        ASSERT_EQ(g->Grab(&f, &call), 0) << call;
        ASSERT_EQ(f->size, 200u * 4 * 100);
        EXPECT_EQ(Pixel(*f, 800, 20, 20), 0xFF0000u);   // red at (310, 210)
        EXPECT_EQ(Pixel(*f, 800, 120, 20), 0x0000FFu);  // blue at (410, 210)
        EXPECT_NE(Pixel(*f, 800, 5, 5), 0xFF0000u);     // outside both
    }
    // The window itself as the source: its own coordinates.
    X11Grabber::OpenError err;
    auto g = X11Grabber::Open(red, true, &err);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->SourceRect().Left, 300);
    EXPECT_EQ(g->SourceRect().Width(), 100);
    ASSERT_EQ(g->SetArea(0, 0, 100, 80), 0);
    std::unique_ptr<X11FrameLease> f;
    const char *call = "";
    ASSERT_EQ(g->Grab(&f, &call), 0);
    EXPECT_EQ(Pixel(*f, 400, 50, 40), 0xFF0000u);
}

// A segment the pool grew by while frames were held further down goes back
// once grabs have done without it for the idle time; a lent one never
// does, the pool keeps one, and it grows again when it must.
TEST_F(X11Test, ASegmentWantedOnlyForAMomentIsGivenBack)
{
    Paint(0, 0, 64, 64, 0x00FF00);
    auto g = TopLeftGrabber();
    ASSERT_TRUE(g);
    if (!g->UsesShm())
        GTEST_SKIP() << "no MIT-SHM";
    g->SetMaxPoolBytes(1);
    g->SetBusyWait(std::chrono::milliseconds(0));
    g->SetIdleRelease(std::chrono::milliseconds(200));
    const char *call = "";
    // Grabs and lets go of a frame every 10 ms for ms; each is the screen.
    auto grabFor = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::unique_ptr<X11FrameLease> f;
            ASSERT_EQ(g->Grab(&f, &call), 0) << call;
            ASSERT_EQ(Pixel(*f, 256, 10, 10), 0x00FF00u);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    std::unique_ptr<X11FrameLease> held, other;
    ASSERT_EQ(g->Grab(&held, &call), 0);
    ASSERT_EQ(g->Grab(&other, &call), 0);
    EXPECT_EQ(g->SegmentCount(), 2);
    other.reset();
    ASSERT_NO_FATAL_FAILURE(grabFor(400));
    EXPECT_EQ(g->SegmentCount(), 2) << "a frame still held keeps its segment";
    EXPECT_EQ(Pixel(*held, 256, 10, 10), 0x00FF00u);
    held.reset();
    ASSERT_NO_FATAL_FAILURE(grabFor(400));
    EXPECT_EQ(g->SegmentCount(), 1) << "the segment no grab wanted is given back";
    ASSERT_NO_FATAL_FAILURE(grabFor(400));
    EXPECT_EQ(g->SegmentCount(), 1) << "the pool keeps one";
    ASSERT_EQ(g->Grab(&held, &call), 0);
    ASSERT_EQ(g->Grab(&other, &call), 0);
    EXPECT_EQ(g->SegmentCount(), 2);
    EXPECT_NE(held->data, other->data);
    EXPECT_EQ(Pixel(*held, 256, 10, 10), 0x00FF00u);
    EXPECT_EQ(Pixel(*other, 256, 10, 10), 0x00FF00u);
}

TEST_F(X11Test, FramesOutliveTheGrabberAndSegmentsAreReused)
{
    auto g = TopLeftGrabber();
    ASSERT_TRUE(g);
    if (!g->UsesShm())
        GTEST_SKIP() << "no MIT-SHM";
    const char *call = "";
    std::unique_ptr<X11FrameLease> a, b;
    ASSERT_EQ(g->Grab(&a, &call), 0);
    ASSERT_EQ(g->Grab(&b, &call), 0);
    EXPECT_NE(a->data, b->data);
    uint8_t *first = a->data;
    a.reset();
    std::unique_ptr<X11FrameLease> c;
    ASSERT_EQ(g->Grab(&c, &call), 0);
    EXPECT_EQ(c->data, first);  // the returned segment, no new one
    EXPECT_EQ(g->SegmentCount(), 2);
    // A full pool (at its least size) with every segment out: the grab waits
    // for one to come back, and says so when none does.
    g->SetMaxPoolBytes(1);
    g->SetBusyWait(std::chrono::milliseconds(0));
    std::vector<std::unique_ptr<X11FrameLease>> held;
    held.push_back(std::move(b));
    held.push_back(std::move(c));
    while (g->SegmentCount() < int(X11Grabber::kMinSegments)) {
        held.emplace_back();
        ASSERT_EQ(g->Grab(&held.back(), &call), 0);
    }
    std::unique_ptr<X11FrameLease> e;
    EXPECT_EQ(g->Grab(&e, &call), X11Grabber::kBusy);
    EXPECT_FALSE(e);
    uint8_t *back = held.back()->data;
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held.back().reset();
    });
    g->SetBusyWait(std::chrono::seconds(10));
    ASSERT_EQ(g->Grab(&e, &call), 0);
    giver.join();
    EXPECT_EQ(e->data, back);
    EXPECT_EQ(g->SegmentCount(), int(X11Grabber::kMinSegments));
    g.reset();
    e->data[0] = 1;  // still mapped after the grabber is gone
    e.reset();
    held.clear();
}

TEST_F(X11Test, AnAreaPastTheScreenIsBlackOutside)
{
    Paint(1880, 0, 40, 40, 0xFF0000);
    Paint(0, 1040, 40, 40, 0x00FF00);
    X11Grabber::OpenError err;
    auto g = X11Grabber::Open(0, true, &err);
    ASSERT_TRUE(g);
    struct Case {
        int x, y, w, h;
        int insideX, insideY;  // a pixel of the painted window, or -1
        uint32_t inside;
    } cases[] = {
        {1900, 0, 640, 480, 0, 0, 0xFF0000},     // right edge
        {-20, 1000, 320, 240, 20, 40, 0x00FF00}, // left and bottom edges
        {5000, 5000, 64, 64, -1, -1, 0},         // wholly off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_EQ(g->SetArea(c.x, c.y, c.w, c.h), 0);
        std::unique_ptr<X11FrameLease> f;
        const char *call = "";
        ASSERT_EQ(g->Grab(&f, &call), 0) << call;
        ASSERT_EQ(f->size, g->FrameSize());
        const int stride = g->BytesPerLine();
        if (c.insideX >= 0)
            EXPECT_EQ(Pixel(*f, stride, c.insideX, c.insideY), c.inside);
        // Past the screen: black.
        EXPECT_EQ(Pixel(*f, stride, c.w - 1, c.h - 1), 0u);
        if (c.x < 0)
            EXPECT_EQ(Pixel(*f, stride, 0, 0), 0u);
    }
    // A whole area afterwards is grabbed as before.
    g->SetArea(0, 0, 640, 480);
    std::unique_ptr<X11FrameLease> f;
    const char *call = "";
    EXPECT_EQ(g->Grab(&f, &call), 0);
    EXPECT_TRUE(f);
    // And a window that does not exist is an error code, not an exit.
    TRect r;
    EXPECT_EQ(X11WindowRect(dpy, 0x7ffffff, true, &r), BadWindow);
}

TEST_F(X11Test, CursorPositionAndPicture)
{
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, 500, 400);
    XSync(dpy, False);
    Display *own = X11ThreadDisplay();
    ASSERT_TRUE(own);
    TCursorState c;
    ASSERT_EQ(X11GetCursor(own, &c), 0);
    EXPECT_EQ(c.x, 500);
    EXPECT_EQ(c.y, 400);
    EXPECT_TRUE(c.showing);
    EXPECT_EQ(c.image.argb.size(), size_t(c.image.width * c.image.height));
    TMouseButtons b = X11PointerButtons();
    EXPECT_FALSE(b.left || b.right || b.middle);
}

TEST(DrawIconTest, BlendsByAlphaAndClipsAtTheEdges)
{
    TCursorImage icon;
    icon.width = 2;
    icon.height = 2;
    // Opaque white, half-transparent premultiplied red, transparent, opaque blue.
    icon.argb = {0xFFFFFFFF, 0x80800000, 0x00000000, 0xFF0000FF};
    struct Case {
        int bpp;
        bool rgb555;
        bool redFirst;
    };
    for (Case tc : {Case{32, false, false}, Case{32, false, true}, Case{24, false, false}, Case{24, false, true},
                    Case{16, false, false}, Case{16, true, false}}) {
        SCOPED_TRACE(tc.bpp);
        SCOPED_TRACE(tc.redFirst);
        int bytes = tc.bpp / 8;
        std::vector<uint8_t> frame(size_t(4 * 4 * bytes), 0);
        TIconTarget dc{frame.data(), 4, 4, 4 * bytes, tc.bpp, tc.rgb555, tc.redFirst};
        ASSERT_TRUE(DrawIcon(dc, 1, 1, icon));
        auto at = [&](int x, int y) { return &frame[size_t(y * 4 * bytes + x * bytes)]; };
        const int red = tc.redFirst ? 0 : 2, blue = tc.redFirst ? 2 : 0;
        if (bytes >= 3) {
            EXPECT_EQ(at(1, 1)[0], 255);
            EXPECT_EQ(at(2, 1)[red], 0x80);  // red over black
            EXPECT_EQ(at(2, 1)[blue], 0);
            EXPECT_EQ(at(1, 2)[0], 0);     // transparent
            EXPECT_EQ(at(2, 2)[blue], 255);   // blue
            EXPECT_EQ(at(2, 2)[red], 0);
        } else {
            uint16_t white = uint16_t(at(1, 1)[0] | at(1, 1)[1] << 8);
            EXPECT_EQ(white, 0xFFFF >> (tc.rgb555 ? 1 : 0));
            uint16_t blue = uint16_t(at(2, 2)[0] | at(2, 2)[1] << 8);
            EXPECT_EQ(blue, 0x1F);
        }
        EXPECT_EQ(at(0, 0)[0], 0);
        // Partly and wholly outside: only the inside part, no fault.
        EXPECT_TRUE(DrawIcon(dc, -1, -1, icon));
        EXPECT_EQ(at(0, 0)[bytes >= 3 ? blue : 0], bytes >= 3 ? 255 : 0x1F);  // the blue corner
        EXPECT_TRUE(DrawIcon(dc, 3, 3, icon));
        EXPECT_TRUE(DrawIcon(dc, 100, -100, icon));
    }
    TIconTarget bad{nullptr, 4, 4, 16, 32, false};
    EXPECT_FALSE(DrawIcon(bad, 0, 0, icon));
}

}  // namespace
