// The mouse-button pictures: their art and loading, the choice by button
// state, the redirection of the cursor drawing and the substitute drawing
// into a frame while buttons are held (synthetic input through XTest).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BorderTestSupport.h"
#include "capture/ButtonCursors.h"

namespace {

// Written without an alpha byte, because Rgb masks it off before the comparison.
constexpr uint32_t kOrange = 0xFF8C1A, kBody = 0x9FD8F7;

// Pixels lie row by row without padding, so (15, 22) in a picture 32 wide is element 22 * 32 + 15
// = 719. Nothing checks the range.
uint32_t Rgb(const TCursorImage &img, int x, int y)
{
    return img.argb[size_t(y * img.width + x)] & 0xFFFFFF;
}
uint32_t Alpha(const TCursorImage &img, int x, int y)
{
    return img.argb[size_t(y * img.width + x)] >> 24;
}

// A file that cannot be opened gives an empty vector, so the comparison with the built-in bytes
// fails instead of the read.
std::vector<unsigned char> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CursorPictures, AreTheResourceFilesAndShowThePressedButtons)
{
    ASSERT_TRUE(LoadCursorPictures());
    struct Case {
        const char *file;
        const unsigned char *bytes;
        unsigned size;
        const TCursorImage *image;
        bool leftOrange, rightOrange;
    };
    const Case cases[] = {
        {"Cursor_2.png", Cursor_2_png, Cursor_2_pngSize, &CursorLeftButton, true, false},
        {"Cursor_3.png", Cursor_3_png, Cursor_3_pngSize, &CursorRightButton, false, true},
        {"Cursor_4.png", Cursor_4_png, Cursor_4_pngSize, &CursorBothButtons, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The program carries exactly the files in resources/.
        std::vector<unsigned char> file = ReadFile(std::string(KESTROVA_SOURCE_DIR) + "/resources/" + c.file);
        EXPECT_EQ(file, std::vector<unsigned char>(c.bytes, c.bytes + c.size))
            << "run scripts/draw-cursors.sh";
        const TCursorImage &img = *c.image;
        // These are ASSERTs because the pixel probes below index the picture unchecked and rely on
        // its size.
        ASSERT_EQ(img.width, 32);
        ASSERT_EQ(img.height, 32);
        EXPECT_EQ(img.xhot, 0);
        EXPECT_EQ(img.yhot, 0);
        EXPECT_EQ(Alpha(img, 0, 0), 0u);            // transparent around the mouse
        EXPECT_EQ(Rgb(img, 15, 22), kBody);          // light-blue body
        EXPECT_EQ(Alpha(img, 15, 22), 255u);
        EXPECT_LT(Rgb(img, 16, 30) & 0xFF, 0x40u);   // dark outline
        // The probes sit on either side of the middle column, one on each button. Comparing the
        // two truth values also demands that a button which is not pressed is not orange.
        EXPECT_EQ(Rgb(img, 12, 8) == kOrange, c.leftOrange);
        EXPECT_EQ(Rgb(img, 20, 8) == kOrange, c.rightOrange);
    }
}

TEST(CursorPictures, BadBytesLeaveThePictureAlone)
{
    TCursorImage img;
    // The width serves as a marker: a failed decode must not write to its output, so 7 has to
    // survive all three calls.
    img.width = 7;
    // Not a PNG; a PNG cut short; nothing.
    const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(DecodeCursorPicture(junk, sizeof junk, &img));
    EXPECT_FALSE(DecodeCursorPicture(Cursor_2_png, 40, &img));
    EXPECT_FALSE(DecodeCursorPicture(nullptr, 0, &img));
    EXPECT_EQ(img.width, 7);
}

TEST(CursorPictures, ChoiceByButtonState)
{
    ASSERT_TRUE(LoadCursorPictures());
    TCursorImage pointer;
    pointer.width = pointer.height = 1;
    pointer.argb = {0xFFFFFFFF};
    struct Case {
        bool left, middle, right;
        const TCursorImage *expected;
    };
    // All eight combinations are listed. The middle button never changes the choice: each row with
    // it expects the same picture as the row without it.
    const Case cases[] = {
        {false, false, false, &pointer},          {true, false, false, &CursorLeftButton},
        {false, false, true, &CursorRightButton}, {true, false, true, &CursorBothButtons},
        {false, true, false, &pointer},           {true, true, false, &CursorLeftButton},
        {false, true, true, &CursorRightButton},  {true, true, true, &CursorBothButtons},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << c.middle << c.right);
        TMouseButtons b;
        b.left = c.left;
        b.middle = c.middle;
        b.right = c.right;
        // Addresses are compared, so the function has to return a reference to the global picture
        // or to the pointer passed in, not to a copy.
        EXPECT_EQ(&ChooseCursorPicture(b, pointer), c.expected);
    }
    // A picture that did not load leaves the pointer in place.
    TCursorImage saved = std::move(CursorLeftButton);
    // A moved-from object is not promised to be empty, so an empty picture is assigned explicitly.
    CursorLeftButton = TCursorImage();
    TMouseButtons left;
    left.left = true;
    EXPECT_EQ(&ChooseCursorPicture(left, pointer), &pointer);
    // The picture is a global shared with the other tests in this process, so it has to be put
    // back. The check above is an EXPECT, so this line is reached even when it fails.
    CursorLeftButton = std::move(saved);
}

// The test compares just the addresses of these two routines and does not call them itself.
bool FakeRoutine(const TIconTarget &, int, int, const TCursorImage &)
{
    return true;
}
bool OtherRoutine(const TIconTarget &, int, int, const TCursorImage &)
{
    return false;
}

TEST(HookImportTest, RedirectsOnceAndKeepsTheRealRoutine)
{
    // The variable entry plays the slot the drawing is called through. The first call moves
    // FakeRoutine from it to real; storing the slot again on the second call would put
    // OtherRoutine into real.
    TDrawIconRoutine entry = FakeRoutine;
    TDrawIconRoutine real = nullptr;
    HookImport(&entry, OtherRoutine, &real);
    EXPECT_EQ(entry, &OtherRoutine);
    EXPECT_EQ(real, &FakeRoutine);
    // A second installation must not make the substitute call itself.
    HookImport(&entry, OtherRoutine, &real);
    EXPECT_EQ(entry, &OtherRoutine);
    EXPECT_EQ(real, &FakeRoutine);
}

TEST(DrawIconSubstituteTest, DrawsThePictureOfTheButtonsHeld)
{
    XScene scene;
    // The null check has to come first, since HaveXTest hands the connection straight to Xlib.
    if (!scene.dpy || !HaveXTest(scene.dpy))
        GTEST_SKIP() << "no X server with XTEST";
    ASSERT_TRUE(LoadCursorPictures());
    // HookImport is not used in this test, so the real routine behind the substitute is set by
    // hand.
    SystemDrawIcon = DrawIcon;
    // A small opaque pointer picture with its hot spot inside.
    TCursorImage pointer;
    pointer.width = pointer.height = 4;
    pointer.xhot = pointer.yhot = 2;
    pointer.argb.assign(16, 0xFFFFFFFF);

    constexpr int W = 64, H = 48;
    auto greenFrame = [] { return std::vector<uint32_t>(W * H, 0x0000FF00); };
    // The target points into the vector's own storage, so the frame must outlive it and keep its
    // size. One row is 64 * 4 = 256 bytes.
    auto target = [](std::vector<uint32_t> &f) {
        return TIconTarget{reinterpret_cast<uint8_t *>(f.data()), W, H, W * 4, 32, false};
    };
    struct Case {
        const char *name;
        std::vector<unsigned> buttons;  // X buttons: 1 left, 2 middle, 3 right
        const TCursorImage *expected;
    };
    // A 32 x 32 picture drawn at (10, 6) ends at column 41 and row 37, inside the 64 x 48 frame,
    // so no case depends on clipping.
    const Case cases[] = {
        {"none", {}, &pointer},
        {"left", {1}, &CursorLeftButton},
        {"right", {3}, &CursorRightButton},
        {"both", {1, 3}, &CursorBothButtons},
        {"middle", {2}, &pointer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> frame = greenFrame(), expected = greenFrame();
        {
            // The constructor syncs with the server, so the buttons are down before the substitute
            // runs. The block ends the hold before the next case presses its own.
            HeldButtons held(scene.dpy, c.buttons);
            ASSERT_TRUE(DrawIconSubstitute(target(frame), 10, 6, pointer));
        }
        // The picture's top-left corner lands where the pointer's would.
        ASSERT_TRUE(DrawIcon(target(expected), 10, 6, *c.expected));
        // Whole frames are compared, so a picture at the wrong place or a stray pixel outside it
        // fails as well.
        EXPECT_EQ(frame, expected);
    }
    // The real routine's result comes back unchanged.
    TIconTarget nothing{nullptr, W, H, W * 4, 32, false};
    EXPECT_FALSE(DrawIconSubstitute(nothing, 0, 0, pointer));
}

}  // namespace
