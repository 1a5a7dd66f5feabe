/*
 * Reads the root window through the calling thread's own display connection and converts it to
 * opaque 32-bit pixels. The visual's colour masks are turned into shifts and maxima once, then
 * applied to each pixel, unless the image already has the wanted layout.
 */
#include "platform/RootWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/X11Display.h"
#include "platform/X11Screen.h"

namespace {

// The position of a mask's lowest bit and the value of its full width.
void MaskShape(unsigned long mask, int &shift, unsigned long &max)
{
    // A mask of 0xf800 gives shift 11 and max 31. An empty mask gives max 1, so Channel never
    // divides by zero.
    shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    max = mask ? mask : 1;
}

uint32_t Channel(unsigned long pixel, int shift, unsigned long max)
{
    // Scales to 0..255, rounding down: with max 31, 31 becomes 255 and 16 becomes 131.
    return uint32_t(((pixel >> shift) & max) * 255 / max);
}

}  // namespace

TRect RootWindowRect()
{
    Display *dpy = X11ThreadDisplay();
    if (!dpy)
        return {};
    return X11RootRect(dpy);
}

bool GrabRootPicture(std::vector<uint32_t> &pixels, TRect *rect)
{
    Display *dpy = X11ThreadDisplay();
    if (!dpy)
        return false;
    const TRect root = RootWindowRect();
    X11ErrorTrap trap(dpy);
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(root.Width()), unsigned(root.Height()),
                            AllPlanes, ZPixmap);
    // An image may exist although the trap caught an error, so it is freed here too.
    if (!img || trap.Sync()) {
        if (img)
            XDestroyImage(img);
        return false;
    }
    pixels.resize(size_t(root.Width()) * size_t(root.Height()));
    int rs, gs, bs;
    unsigned long rm, gm, bm;
    MaskShape(img->red_mask, rs, rm);
    MaskShape(img->green_mask, gs, gm);
    MaskShape(img->blue_mask, bs, bm);
    // Such pixels need only their alpha byte set, which avoids an XGetPixel call for each.
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                        img->green_mask == 0xff00 && img->blue_mask == 0xff;
    for (int y = 0; y < root.Height(); ++y) {
        uint32_t *out = pixels.data() + size_t(y) * size_t(root.Width());
        if (direct) {
            // Rows are bytes_per_line apart, which may include padding.
            auto *in = reinterpret_cast<const uint32_t *>(img->data + size_t(y) * size_t(img->bytes_per_line));
            for (int x = 0; x < root.Width(); ++x)
                out[x] = in[x] | 0xff000000u;
            continue;
        }
        for (int x = 0; x < root.Width(); ++x) {
            unsigned long p = XGetPixel(img, x, y);
            out[x] = 0xff000000u | Channel(p, rs, rm) << 16 | Channel(p, gs, gm) << 8 | Channel(p, bs, bm);
        }
    }
    XDestroyImage(img);
    *rect = root;
    return true;
}
