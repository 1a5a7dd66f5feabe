#include "platform/PipeWireScreen.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/Guarded.h"
#include "platform/ScreenGeometry.h"

namespace {

// The size of the cursor metadata with a picture of side x side pixels.
constexpr int kCursorMetaSize(int side)
{
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}

// Frames kept for reuse; a frame is reused once nobody else holds it.
constexpr size_t kPoolSize = 5;
// The changes of this many of the latest pictures are kept: a reader that
// takes fewer pictures than the desktop sends still finds what changed.
constexpr size_t kChangesKept = 32;
// Damage regions a picture may carry.
constexpr int kDamageRegions = 16;

TPwPixelFormat FromSpa(uint32_t format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
        return TPwPixelFormat::BGRx;
    case SPA_VIDEO_FORMAT_BGRA:
        return TPwPixelFormat::BGRA;
    case SPA_VIDEO_FORMAT_RGBx:
        return TPwPixelFormat::RGBx;
    case SPA_VIDEO_FORMAT_RGBA:
        return TPwPixelFormat::RGBA;
    default:
        return TPwPixelFormat::Unknown;
    }
}

// A black picture of width x height.
std::shared_ptr<TPwFrame> NewFrame(int width, int height)
{
    auto f = std::make_shared<TPwFrame>();
    f->width = width;
    f->height = height;
    f->stride = width * 4;
    f->data.resize(size_t(f->stride) * height);
    return f;
}

// Copies the part of src (rows of srcStride bytes, srcW x srcH pixels) that
// area covers into dst, whose size is area's; the rest of dst is black.
void CopyArea(const uint8_t *src, int srcStride, int srcW, int srcH, const TRect &area, TPwFrame &dst)
{
    const TRect part = Intersect(area, TRect::OfSize(0, 0, srcW, srcH));
    if (part != area)
        std::fill(dst.data.begin(), dst.data.end(), 0);
    if (part.Empty())
        return;
    const size_t bytes = size_t(part.Width()) * 4;
    for (int y = part.Top; y < part.Bottom; ++y)
        std::memcpy(dst.data.data() + size_t(y - area.Top) * dst.stride + size_t(part.Left - area.Left) * 4,
                    src + size_t(y) * srcStride + size_t(part.Left) * 4, bytes);
}

// The pointer as the stream's metadata tells it (the desktop draws it into
// no picture then): where its hotspot is, in the stream's pixels, and its
// picture, 4 bytes a pixel: R, G, B and (straight) alpha.
struct TPwCursor {
    bool visible = false;
    int x = 0, y = 0;
    int hotX = 0, hotY = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Reads the buffer's cursor metadata into cursor; true when it changed
// what the picture shows.
bool ReadCursor(spa_buffer *buf, TPwCursor &cursor)
{
    const spa_meta *meta = spa_buffer_find_meta(buf, SPA_META_Cursor);
    if (!meta || meta->size < sizeof(spa_meta_cursor))
        return false;
    const auto *mc = static_cast<const spa_meta_cursor *>(meta->data);
    if (!spa_meta_cursor_is_valid(mc)) {
        const bool was = cursor.visible;
        cursor.visible = false;
        return was;
    }
    bool changed = !cursor.visible || cursor.x != mc->position.x || cursor.y != mc->position.y;
    cursor.visible = true;
    cursor.x = mc->position.x;
    cursor.y = mc->position.y;
    // A new picture of the pointer comes only when it changed.
    if (mc->bitmap_offset < sizeof(spa_meta_cursor) || size_t(mc->bitmap_offset) + sizeof(spa_meta_bitmap) > meta->size)
        return changed;
    const auto *bm = SPA_PTROFF(mc, mc->bitmap_offset, const spa_meta_bitmap);
    const bool bgra = bm->format == SPA_VIDEO_FORMAT_BGRA;
    if ((!bgra && bm->format != SPA_VIDEO_FORMAT_RGBA) || bm->size.width == 0 || bm->size.height == 0 ||
        bm->size.width > 1024 || bm->size.height > 1024 || bm->offset < sizeof(spa_meta_bitmap) ||
        bm->stride < int32_t(bm->size.width * 4) ||
        size_t(mc->bitmap_offset) + bm->offset + size_t(bm->stride) * bm->size.height > meta->size)
        return changed;
    cursor.hotX = mc->hotspot.x;
    cursor.hotY = mc->hotspot.y;
    cursor.width = int(bm->size.width);
    cursor.height = int(bm->size.height);
    cursor.rgba.resize(size_t(cursor.width) * cursor.height * 4);
    const auto *rows = SPA_PTROFF(bm, bm->offset, const uint8_t);
    for (int y = 0; y < cursor.height; ++y) {
        const uint8_t *in = rows + size_t(y) * bm->stride;
        uint8_t *out = cursor.rgba.data() + size_t(y) * cursor.width * 4;
        for (int x = 0; x < cursor.width; ++x, in += 4, out += 4) {
            out[0] = in[bgra ? 2 : 0];
            out[1] = in[1];
            out[2] = in[bgra ? 0 : 2];
            out[3] = in[3];
        }
    }
    return true;
}

// The rows of area (in the picture's pixels, whose top left corner is at
// (left, top) of the buffer) that the buffer's damage covers, relative to
// area's top. False when the buffer carries no damage.
bool ReadDamage(spa_buffer *buf, const TRect &area, int left, int top, TRowSpans *rows)
{
    const spa_meta *meta = spa_buffer_find_meta(buf, SPA_META_VideoDamage);
    if (!meta)
        return false;
    bool any = false;
    const spa_meta_region *r = nullptr;
    spa_meta_for_each(r, meta)
    {
        if (!spa_meta_region_is_valid(r))
            break;
        any = true;
        const TRect damaged = Intersect(TRect::OfSize(r->region.position.x - left, r->region.position.y - top,
                                                      int(r->region.size.width), int(r->region.size.height)),
                                        area);
        if (!damaged.Empty())
            rows->Add(damaged.Top - area.Top, damaged.Bottom - area.Top);
    }
    return any;
}

// The rows the pointer covers in a picture of the area whose top left corner
// is (left, top); empty when it is not drawn.
TRowSpan CursorRows(const TPwCursor &cursor, int left, int top, int height)
{
    if (!cursor.visible || cursor.rgba.empty())
        return {};
    const int y0 = cursor.y - cursor.hotY - top;
    return {std::max(0, y0), std::min(height, y0 + cursor.height)};
}

// Draws the pointer over frame, which shows the stream's area whose top
// left corner is (left, top).
void DrawCursor(const TPwCursor &cursor, int left, int top, TPwFrame &frame)
{
    const bool rgb = frame.format == TPwPixelFormat::RGBx || frame.format == TPwPixelFormat::RGBA;
    const int x0 = cursor.x - cursor.hotX - left, y0 = cursor.y - cursor.hotY - top;
    for (int y = std::max(0, -y0); y < cursor.height && y0 + y < frame.height; ++y) {
        const uint8_t *in = cursor.rgba.data() + size_t(y) * cursor.width * 4;
        uint8_t *row = frame.data.data() + size_t(y0 + y) * frame.stride;
        for (int x = std::max(0, -x0); x < cursor.width && x0 + x < frame.width; ++x) {
            const uint8_t *c = in + size_t(x) * 4;
            const int a = c[3];
            if (a == 0)
                continue;
            uint8_t *px = row + size_t(x0 + x) * 4;
            const uint8_t r = c[0], g = c[1], b = c[2];
            uint8_t &pr = px[rgb ? 0 : 2], &pg = px[1], &pb = px[rgb ? 2 : 0];
            pr = uint8_t((r * a + pr * (255 - a) + 127) / 255);
            pg = uint8_t((g * a + pg * (255 - a) + 127) / 255);
            pb = uint8_t((b * a + pb * (255 - a) + 127) / 255);
        }
    }
}

}  // namespace

const char *PwPixelFormatName(TPwPixelFormat format)
{
    switch (format) {
    case TPwPixelFormat::BGRx:
        return "BGRx";
    case TPwPixelFormat::BGRA:
        return "BGRA";
    case TPwPixelFormat::RGBx:
        return "RGBx";
    case TPwPixelFormat::RGBA:
        return "RGBA";
    default:
        return "none";
    }
}

struct PipeWireScreen::Impl {
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    pw_registry *registry = nullptr;
    uint32_t node = 0;
    spa_hook registryListener{};
    spa_hook coreListener{};
    spa_hook streamListener{};

    // What the stream thread shares with its readers.
    struct State {
        int width = 0, height = 0;  // negotiated picture size
        TPwPixelFormat format = TPwPixelFormat::Unknown;
        TRect area;                 // empty: the whole picture
        std::shared_ptr<TPwFrame> latest;
        uint64_t serial = 0;
        std::string error;          // non-empty once the stream failed
        // What each of the latest pictures changed from the one before.
        struct TChange {
            uint64_t serial = 0;
            bool known = false;
            TRowSpans rows;
        };
        std::deque<TChange> changes;
    };
    mutable TGuarded<State> state;

    // Used by the stream thread only.
    std::vector<std::shared_ptr<TPwFrame>> pool;
    TPwCursor cursor;
    // The last picture as the desktop sent it (without the pointer drawn in
    // by this stream), of the area cleanArea: the pointer moves over it
    // when the desktop sends no new picture.
    std::shared_ptr<TPwFrame> clean;
    TRect cleanArea;
    // The rows the pointer was drawn over in the last picture.
    TRowSpan lastCursorRows;

    void Fail(const std::string &why)
    {
        auto st = state.Lock();
        if (st->error.empty())
            st->error = why;
        st.NotifyAll();
    }

    // A frame of this size from the pool, or a new one, which the pool
    // keeps while it has room (or in the place of an idle frame of another
    // size).
    std::shared_ptr<TPwFrame> FreeFrame(int width, int height)
    {
        for (auto &f : pool)
            if (f.use_count() == 1 && f->width == width && f->height == height)
                return f;
        auto f = NewFrame(width, height);
        if (pool.size() < kPoolSize) {
            pool.push_back(f);
        } else {
            auto idle = std::find_if(pool.begin(), pool.end(), [](auto &p) { return p.use_count() == 1; });
            if (idle != pool.end())
                *idle = f;
        }
        return f;
    }

    static void OnCoreError(void *data, uint32_t id, int, int res, const char *message)
    {
        auto *self = static_cast<Impl *>(data);
        if (id == PW_ID_CORE)
            self->Fail(std::string("PipeWire: ") + (message ? message : spa_strerror(res)));
    }

    // The desktop ends a cast by removing its node; the stream itself only
    // pauses then.
    static void OnGlobalRemove(void *data, uint32_t id)
    {
        auto *self = static_cast<Impl *>(data);
        if (id == self->node)
            self->Fail("the desktop ended the screen cast");
    }

    static void OnStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
    {
        auto *self = static_cast<Impl *>(data);
        if (state == PW_STREAM_STATE_ERROR) {
            self->Fail(std::string("the screen-cast stream failed: ") + (error ? error : "unknown error"));
        } else if (state == PW_STREAM_STATE_UNCONNECTED) {
            self->Fail("the screen-cast stream ended");
        }
    }

    static void OnParamChanged(void *data, uint32_t id, const spa_pod *param)
    {
        auto *self = static_cast<Impl *>(data);
        if (!param || id != SPA_PARAM_Format)
            return;
        uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
            mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        {
            auto st = self->state.Lock();
            st->width = int(info.size.width);
            st->height = int(info.size.height);
            st->format = FromSpa(info.format);
            st.NotifyAll();
        }
        // Buffers in memory the program can map, with the header and the
        // crop of each picture.
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod *params[5];
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        params[1] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                       SPA_POD_Int(sizeof(spa_meta_header))));
        params[2] = static_cast<const spa_pod *>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
                                       SPA_POD_Int(sizeof(spa_meta_region))));
        // The pointer, where the desktop sends it apart from the picture.
        params[3] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(kCursorMetaSize(64), kCursorMetaSize(1), kCursorMetaSize(256))));
        // What changed in each picture, where the desktop says.
        params[4] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region)) * kDamageRegions, int(sizeof(spa_meta_region)),
                                     int(sizeof(spa_meta_region)) * kDamageRegions)));
        pw_stream_update_params(self->stream, params, 5);
    }

    static void OnProcess(void *data)
    {
        auto *self = static_cast<Impl *>(data);
        // Only the newest picture matters; older ones go back unread.
        pw_buffer *newest = nullptr;
        while (pw_buffer *b = pw_stream_dequeue_buffer(self->stream)) {
            if (newest)
                pw_stream_queue_buffer(self->stream, newest);
            newest = b;
        }
        if (!newest)
            return;
        self->Take(newest->buffer);
        pw_stream_queue_buffer(self->stream, newest);
    }

    void Take(spa_buffer *buf)
    {
        const bool cursorChanged = ReadCursor(buf, cursor);
        TRect area;
        TRowSpans changed;
        bool known = false;
        std::shared_ptr<TPwFrame> picture = CopyPicture(buf, &area, &changed, &known);
        if (picture) {
            clean = picture;
            cleanArea = area;
        } else if (cursorChanged && clean && cleanArea == state.Lock()->area) {
            picture = clean;  // the pointer moved over the same picture
            area = cleanArea;
            known = true;
        } else {
            return;
        }
        // The pointer leaves its last place and takes its new one.
        const TRowSpan cursorRows = CursorRows(cursor, area.Left, area.Top, picture->height);
        changed.Add(lastCursorRows.Top, lastCursorRows.Bottom);
        changed.Add(cursorRows.Top, cursorRows.Bottom);
        if (cursorRows.Top < cursorRows.Bottom) {
            std::shared_ptr<TPwFrame> drawn = FreeFrame(picture->width, picture->height);
            std::memcpy(drawn->data.data(), picture->data.data(), picture->data.size());
            drawn->format = picture->format;
            DrawCursor(cursor, area.Left, area.Top, *drawn);
            picture = drawn;
        }
        auto st = state.Lock();
        if (st->area != area)
            return;  // a new area came meanwhile: the next picture has it
        lastCursorRows = cursorRows;
        picture->serial = ++st->serial;
        st->latest = picture;
        st->changes.push_back({picture->serial, known, std::move(changed)});
        if (st->changes.size() > kChangesKept)
            st->changes.pop_front();
        st.NotifyAll();
    }

    // The buffer's picture, the area asked for (its top left corner in
    // *area), in a frame of its own; null when the buffer holds none. With
    // the desktop's damage, *known is set and *changed holds its rows.
    std::shared_ptr<TPwFrame> CopyPicture(spa_buffer *buf, TRect *area, TRowSpans *changed, bool *known)
    {
        if (buf->n_datas < 1)
            return nullptr;
        const spa_data &d = buf->datas[0];
        if (!d.data || !d.chunk || d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return nullptr;
        auto *header = static_cast<spa_meta_header *>(spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)));
        if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
            return nullptr;

        // What the picture is; the copy below runs without the lock, so
        // that readers are not kept waiting for it.
        int width, height;
        TPwPixelFormat format;
        {
            auto st = state.Lock();
            width = st->width;
            height = st->height;
            format = st->format;
            *area = st->area;
        }
        if (width <= 0 || height <= 0 || format == TPwPixelFormat::Unknown)
            return nullptr;
        const int stride = d.chunk->stride > 0 ? d.chunk->stride : width * 4;
        const uint8_t *src = static_cast<const uint8_t *>(d.data) + d.chunk->offset;
        // The part of the buffer that holds the picture.
        TRect visible = TRect::OfSize(0, 0, width, height);
        auto *crop = static_cast<spa_meta_region *>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        if (crop && spa_meta_region_is_valid(crop))
            visible = Intersect(TRect::OfSize(crop->region.position.x, crop->region.position.y,
                                              int(crop->region.size.width), int(crop->region.size.height)),
                                visible);
        if (visible.Empty() || int64_t(stride) * visible.Bottom > int64_t(d.maxsize) - d.chunk->offset ||
            stride < visible.Right * 4)
            return nullptr;  // a buffer smaller than its picture: never read past it
        src += size_t(visible.Top) * stride + size_t(visible.Left) * 4;
        const TRect want = area->Empty() ? TRect::OfSize(0, 0, visible.Width(), visible.Height()) : *area;
        std::shared_ptr<TPwFrame> frame = FreeFrame(want.Width(), want.Height());
        CopyArea(src, stride, visible.Width(), visible.Height(), want, *frame);
        frame->format = format;
        *known = ReadDamage(buf, want, visible.Left, visible.Top, changed);
        return frame;
    }
};

PipeWireScreen::PipeWireScreen() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<PipeWireScreen> PipeWireScreen::Open(int fd, uint32_t node, std::string *error, int maxRate)
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { pw_init(nullptr, nullptr); });

    std::unique_ptr<PipeWireScreen> self(new PipeWireScreen());
    Impl &m = *self->impl_;
    m.loop = pw_thread_loop_new("kestrova-cast", nullptr);
    if (!m.loop) {
        ::close(fd);
        *error = "pw_thread_loop_new() failed";
        return nullptr;
    }
    m.context = pw_context_new(pw_thread_loop_get_loop(m.loop), nullptr, 0);
    if (!m.context) {
        ::close(fd);
        *error = "pw_context_new() failed";
        return nullptr;
    }
    if (pw_thread_loop_start(m.loop) < 0) {
        ::close(fd);
        *error = "pw_thread_loop_start() failed";
        return nullptr;
    }
    pw_thread_loop_lock(m.loop);
    // From here the core owns fd, also when connecting fails.
    m.core = pw_context_connect_fd(m.context, fd, nullptr, 0);
    if (!m.core) {
        pw_thread_loop_unlock(m.loop);
        *error = std::string("pw_context_connect_fd() failed: ") + std::strerror(errno);
        return nullptr;
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = Impl::OnCoreError;
        return e;
    }();
    pw_core_add_listener(m.core, &m.coreListener, &coreEvents, &m);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global_remove = Impl::OnGlobalRemove;
        return e;
    }();
    m.node = node;
    m.registry = pw_core_get_registry(m.core, PW_VERSION_REGISTRY, 0);
    if (m.registry)
        pw_registry_add_listener(m.registry, &m.registryListener, &registryEvents, &m);
    m.stream = pw_stream_new(m.core, "Kestrova screen",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!m.stream) {
        pw_thread_loop_unlock(m.loop);
        *error = "pw_stream_new() failed";
        return nullptr;
    }
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = Impl::OnStateChanged;
        e.param_changed = Impl::OnParamChanged;
        e.process = Impl::OnProcess;
        return e;
    }();
    pw_stream_add_listener(m.stream, &m.streamListener, &streamEvents, &m);

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle defSize{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
    spa_fraction defRate{0, 1}, minRate{0, 1}, topRate{1000, 1};
    // With a rate: first the formats with a cap on the pictures a second, for
    // a desktop that paces its pictures by it; then the same without, for
    // one whose rate is fixed above it.
    spa_fraction defMax{uint32_t(std::max(maxRate, 1)), 1}, minMax{1, 1}, topMax = defMax;
    const spa_pod *params[2];
    uint32_t count = 0;
    for (const bool capped : {true, false}) {
        if (capped && maxRate <= 0)
            continue;
        spa_pod_frame f;
        spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(&b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
                            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
                            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &topRate), 0);
        if (capped)
            spa_pod_builder_add(&b, SPA_FORMAT_VIDEO_maxFramerate,
                                SPA_POD_CHOICE_RANGE_Fraction(&defMax, &minMax, &topMax), 0);
        params[count++] = static_cast<const spa_pod *>(spa_pod_builder_pop(&b, &f));
    }
    int res =
        pw_stream_connect(m.stream, PW_DIRECTION_INPUT, node,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, count);
    pw_thread_loop_unlock(m.loop);
    if (res < 0) {
        *error = std::string("pw_stream_connect() failed: ") + spa_strerror(res);
        return nullptr;
    }
    return self;
}

PipeWireScreen::~PipeWireScreen()
{
    Impl &m = *impl_;
    if (m.loop) {
        pw_thread_loop_lock(m.loop);
        if (m.stream) {
            spa_hook_remove(&m.streamListener);
            pw_stream_destroy(m.stream);
        }
        if (m.registry) {
            spa_hook_remove(&m.registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m.registry));
        }
        if (m.core) {
            spa_hook_remove(&m.coreListener);
            pw_core_disconnect(m.core);
        }
        pw_thread_loop_unlock(m.loop);
        pw_thread_loop_stop(m.loop);
    }
    if (m.context)
        pw_context_destroy(m.context);
    if (m.loop)
        pw_thread_loop_destroy(m.loop);
}

bool PipeWireScreen::WaitFormat(std::chrono::milliseconds timeout, std::string *error)
{
    auto access = impl_->state.Lock();
    const Impl::State &st = *access;
    auto known = [](const Impl::State &s) { return s.width > 0 && s.format != TPwPixelFormat::Unknown; };
    access.WaitFor(timeout, [&](const Impl::State &s) { return known(s) || !s.error.empty(); });
    if (known(st))
        return true;
    *error = st.error.empty() ? "the screen-cast stream agreed on no picture format within " +
                                    std::to_string(timeout.count()) + " ms"
                              : st.error;
    return false;
}

bool PipeWireScreen::WaitFirstFrame(std::chrono::milliseconds timeout, std::string *error)
{
    auto access = impl_->state.Lock();
    const Impl::State &st = *access;
    access.WaitFor(timeout, [](const Impl::State &s) { return s.latest || !s.error.empty(); });
    if (st.latest)
        return true;
    *error = st.error.empty() ? "no picture from the screen-cast stream within " + std::to_string(timeout.count()) + " ms"
                              : st.error;
    return false;
}

PipeWireScreen::TFirstFrame PipeWireScreen::FirstFrameState(std::string *error)
{
    auto access = impl_->state.Lock();
    if (access->latest)
        return TFirstFrame::Ready;
    if (access->error.empty())
        return TFirstFrame::Waiting;
    *error = access->error;
    return TFirstFrame::Failed;
}

int PipeWireScreen::Width() const
{
    return impl_->state.Lock()->width;
}

int PipeWireScreen::Height() const
{
    return impl_->state.Lock()->height;
}

TPwPixelFormat PipeWireScreen::Format() const
{
    return impl_->state.Lock()->format;
}

void PipeWireScreen::SetArea(int x, int y, int width, int height)
{
    auto access = impl_->state.Lock();
    Impl::State &st = *access;
    const TRect old = !st.area.Empty() || !st.latest ? st.area : TRect::OfSize(0, 0, st.latest->width, st.latest->height);
    st.area = TRect::OfSize(x, y, width, height);
    if (!st.latest || width <= 0 || height <= 0)
        return;
    // The current frame, cut to the new area (its pixels are the old area's).
    auto cut = NewFrame(width, height);
    cut->format = st.latest->format;
    cut->serial = st.latest->serial;
    CopyArea(st.latest->data.data(), st.latest->stride, st.latest->width, st.latest->height,
             TRect::OfSize(x - old.Left, y - old.Top, width, height), *cut);
    st.latest = cut;
    st.changes.clear();  // they were of the old area
}

std::shared_ptr<const TPwFrame> PipeWireScreen::Latest() const
{
    return impl_->state.Lock()->latest;
}

bool PipeWireScreen::ChangesBetween(uint64_t before, uint64_t now, TRowSpans *rows) const
{
    rows->Clear();
    if (before == now)
        return true;
    if (before > now)
        return false;
    auto st = impl_->state.Lock();
    uint64_t next = before + 1;
    for (const Impl::State::TChange &c : st->changes) {
        if (c.serial < next || c.serial > now)
            continue;
        if (c.serial != next || !c.known)
            return false;
        rows->Add(c.rows);
        ++next;
    }
    return next == now + 1;
}

bool PipeWireScreen::Failed(std::string *why) const
{
    auto st = impl_->state.Lock();
    if (st->error.empty())
        return false;
    if (why)
        *why = st->error;
    return true;
}
