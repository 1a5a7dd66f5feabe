/*
 * Decodes three embedded PNG pictures into premultiplied ARGB and puts one of them in the
 * pointer's place while mouse buttons are down. InstallButtonCursors fills the pictures before it
 * redirects DrawIconRoutine, so a drawing through the substitute finds them finished. From then on
 * a drawing reads the buttons, picks a picture and ends in SystemDrawIcon. The pictures and
 * SystemDrawIcon are globals without a lock, so they must not be written once drawing has begun.
 */
#include "capture/ButtonCursors.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "encoder/AvPtr.h"

TCursorImage CursorLeftButton;
TCursorImage CursorRightButton;
TCursorImage CursorBothButtons;
// Starts out as the real routine, so DrawIconSubstitute can draw even when HookImport has not run.
TDrawIconRoutine SystemDrawIcon = DrawIcon;

bool DecodeCursorPicture(const unsigned char *png, unsigned size, TCursorImage *out)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    if (!codec || !png || size == 0)
        return false;
    kav::CodecCtxPtr dec(avcodec_alloc_context3(codec));
    kav::PacketPtr pkt = kav::MakePacket();
    kav::FramePtr frame = kav::MakeFrame();
    if (!dec || !pkt || !frame || avcodec_open2(dec.get(), codec, nullptr) < 0)
        return false;
    // The decoder reads a little past the end: the bytes go into a padded packet.
    if (av_new_packet(pkt.get(), int(size)) < 0)
        return false;
    std::memcpy(pkt->data, png, size);
    if (avcodec_send_packet(dec.get(), pkt.get()) < 0 || avcodec_receive_frame(dec.get(), frame.get()) < 0)
        return false;
    // The loop below reads four bytes a pixel with alpha last, so a picture decoded to another
    // layout, such as palette or plain RGB, is refused.
    if (frame->format != AV_PIX_FMT_RGBA || frame->width <= 0 || frame->height <= 0)
        return false;

    TCursorImage img;
    img.width = frame->width;
    img.height = frame->height;
    img.argb.resize(size_t(img.width) * size_t(img.height));
    for (int y = 0; y < img.height; y++) {
        // Rows are found by linesize, since the decoder may pad them beyond 4 * width bytes.
        const uint8_t *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
        for (int x = 0; x < img.width; x++) {
            const uint8_t *p = row + 4 * x;
            uint32_t a = p[3];
            // Adding 127 rounds to the nearest value: a colour of 101 at alpha 128 gives (12928 +
            // 127) / 255 = 51, where plain division would give 50.
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            img.argb[size_t(y) * size_t(img.width) + size_t(x)] =
                a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
        }
    }
    *out = std::move(img);
    return true;
}

bool LoadCursorPictures()
{
    struct Entry {
        const char *name;
        const unsigned char *png;
        unsigned size;
        TCursorImage *image;
    };
    const Entry entries[] = {
        {"Cursor_2", Cursor_2_png, Cursor_2_pngSize, &CursorLeftButton},
        {"Cursor_3", Cursor_3_png, Cursor_3_pngSize, &CursorRightButton},
        {"Cursor_4", Cursor_4_png, Cursor_4_pngSize, &CursorBothButtons},
    };
    bool all = true;
    // A picture that fails is logged and skipped, and the others are still loaded.
    for (const Entry &e : entries) {
        if (!DecodeCursorPicture(e.png, e.size, e.image)) {
            av_log(nullptr, AV_LOG_WARNING, "Could not load the mouse picture %s\n", e.name);
            all = false;
        }
    }
    return all;
}

void HookImport(TDrawIconRoutine *entry, TDrawIconRoutine replacement, TDrawIconRoutine *real)
{
    if (*entry == replacement)
        return;  // already in place: *real still holds the routine it replaced
    *real = *entry;
    *entry = replacement;
}

const TCursorImage &ChooseCursorPicture(const TMouseButtons &buttons, const TCursorImage &icon)
{
    const TCursorImage *chosen = &icon;
    if (buttons.left && buttons.right)
        chosen = &CursorBothButtons;
    else if (buttons.left)
        chosen = &CursorLeftButton;
    else if (buttons.right)
        chosen = &CursorRightButton;
    // With both buttons held and that picture empty, the pointer itself is drawn, not a one-button
    // picture. The result may refer to icon, so it is valid only as long as icon is.
    return chosen->argb.empty() ? icon : *chosen;
}

int TallestCursorPicture(const TCursorImage &icon)
{
    int tallest = icon.height;
    for (const TCursorImage *picture : {&CursorLeftButton, &CursorRightButton, &CursorBothButtons})
        if (!picture->argb.empty())
            tallest = std::max(tallest, picture->height);
    return tallest;
}

bool DrawIconSubstitute(const TIconTarget &dc, int x, int y, const TCursorImage &icon)
{
    return SystemDrawIcon(dc, x, y, ChooseCursorPicture(X11PointerButtons(), icon));
}

void InstallButtonCursors()
{
    LoadCursorPictures();
    HookImport(&DrawIconRoutine, DrawIconSubstitute, &SystemDrawIcon);
}
