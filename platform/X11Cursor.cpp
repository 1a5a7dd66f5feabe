/*
 * Reads the server's cursor picture and the pointer buttons, and blends such a picture into a
 * frame in memory. X11GetCursor fills a TCursorState whose image can go to DrawIcon, directly or
 * through the replaceable pointer DrawIconRoutine. The drawing part makes no X calls; it needs
 * only the pixels and the target's description.
 */
#include "platform/X11Cursor.h"

#include <X11/extensions/Xfixes.h>

#include "platform/X11Display.h"

TDrawIconRoutine DrawIconRoutine = DrawIcon;

int X11GetCursor(Display *dpy, TCursorState *out)
{
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(dpy, &eventBase, &errorBase))
        return -1;
    X11ErrorTrap trap(dpy);
    XFixesCursorImage *ci = XFixesGetCursorImage(dpy);
    // The call above waits for its reply, so an error has already been recorded and no further
    // Sync is needed.
    int code = trap.ErrorCode();
    // Without a recorded error a nonzero code is still returned, so that 0 keeps meaning that *out
    // was filled.
    if (!ci)
        return code ? code : BadImplementation;
    out->x = ci->x;
    out->y = ci->y;
    out->showing = ci->width > 0 && ci->height > 0;
    TCursorImage &img = out->image;
    img.width = ci->width;
    img.height = ci->height;
    img.xhot = ci->xhot;
    img.yhot = ci->yhot;
    img.argb.resize(size_t(ci->width) * ci->height);
    // XFixes hands each pixel in an unsigned long.
    for (size_t i = 0; i < img.argb.size(); i++)
        img.argb[i] = uint32_t(ci->pixels[i]);
    XFree(ci);
    return 0;
}

// Reports all buttons as up when there is no connection or the query fails.
TMouseButtons X11PointerButtons()
{
    TMouseButtons b;
    Display *dpy = X11ThreadDisplay();
    if (!dpy)
        return b;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    X11ErrorTrap trap(dpy);
    if (XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
        b.left = mask & Button1Mask;
        b.middle = mask & Button2Mask;
        b.right = mask & Button3Mask;
    }
    return b;
}

namespace {

// Adding 127 before dividing rounds to nearest. With src 128, dst 200 and inv 127: 25527 / 255
// gives 100, so the result is 228. The cap keeps a colour larger than its alpha from wrapping
// round.
inline uint8_t Blend(uint32_t src, uint32_t dst, uint32_t inv)
{
    // src is premultiplied: out = src + dst * (1 - alpha).
    uint32_t v = src + (dst * inv + 127) / 255;
    return uint8_t(v > 255 ? 255 : v);
}

}  // namespace

bool DrawIcon(const TIconTarget &dc, int x, int y, const TCursorImage &icon)
{
    if (!dc.data || icon.width <= 0 || icon.height <= 0 ||
        icon.argb.size() < size_t(icon.width) * size_t(icon.height))
        return false;
    int bytes = dc.bitsPerPixel / 8;
    if (bytes != 2 && bytes != 3 && bytes != 4)
        return false;
    // Noted before clipping, so also for a picture wholly outside the frame. Only the address is
    // kept, so it is good only as long as the caller's image lives.
    if (dc.drew)
        *dc.drew = &icon;
    // Clips in picture coordinates: x = -5 starts at column 5, and a 32 wide picture at x = 1900
    // in a 1920 wide frame ends before column 20. Wholly outside, the range is empty and the loops
    // do nothing.
    int x0 = x < 0 ? -x : 0, y0 = y < 0 ? -y : 0;
    int x1 = icon.width, y1 = icon.height;
    if (x + x1 > dc.width)
        x1 = dc.width - x;
    if (y + y1 > dc.height)
        y1 = dc.height - y;
    for (int iy = y0; iy < y1; iy++) {
        const uint32_t *src = &icon.argb[size_t(iy) * size_t(icon.width)];
        uint8_t *row = dc.data + ptrdiff_t(y + iy) * dc.stride;
        for (int ix = x0; ix < x1; ix++) {
            uint32_t p = src[ix];
            uint32_t a = p >> 24;
            if (a == 0)
                continue;
            uint32_t inv = 255 - a;
            uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            uint8_t *d = row + ptrdiff_t(x + ix) * bytes;
            // In a 32-bit frame the fourth byte stays as it was.
            if (bytes >= 3) {
                const uint32_t first = dc.redFirst ? r : b, last = dc.redFirst ? b : r;
                d[0] = Blend(first, d[0], inv);
                d[1] = Blend(g, d[1], inv);
                d[2] = Blend(last, d[2], inv);
            } else {
                uint16_t v = uint16_t(d[0] | (d[1] << 8));
                // The frame's channels are widened to 0..255 to blend with the 8-bit picture, then
                // cut back by shifts: a 5-bit 16 becomes 131, and 131 >> 3 is 16 again.
                uint32_t dr, dg, db;
                if (dc.rgb555) {
                    dr = ((v >> 10) & 31) * 255 / 31;
                    dg = ((v >> 5) & 31) * 255 / 31;
                } else {
                    dr = ((v >> 11) & 31) * 255 / 31;
                    dg = ((v >> 5) & 63) * 255 / 63;
                }
                db = (v & 31) * 255 / 31;
                uint32_t nr = Blend(r, dr, inv), ng = Blend(g, dg, inv), nb = Blend(b, db, inv);
                if (dc.rgb555)
                    v = uint16_t(((nr >> 3) << 10) | ((ng >> 3) << 5) | (nb >> 3));
                else
                    v = uint16_t(((nr >> 3) << 11) | ((ng >> 2) << 5) | (nb >> 3));
                d[0] = uint8_t(v);
                d[1] = uint8_t(v >> 8);
            }
        }
    }
    return true;
}
