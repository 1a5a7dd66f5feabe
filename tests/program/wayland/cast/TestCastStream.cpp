// A screen-cast stream for the Wayland tests: a PipeWire video source that
// shows the same picture in every frame, as a desktop casting a still window
// would. A fake portal backend starts it and hands its node to the program.
//
//   kestrova_test_cast [--size WxH] [--cursor] [--damage]
//
// Prints "node <id>" on stdout once the node exists, then sends BGRx frames
// of WxH (default 640x480) at 30 per second, driving itself so that a reader
// that connects late gets frames at once. The picture: the top half red
// (200,40,40), the bottom half blue (40,40,200), a light band (240,240,240)
// 20 pixels wide down the middle. With --cursor each frame also carries the
// pointer as metadata (not drawn into the picture): a 32x32 BGRA image, a
// green 16x16 square at its top left, at (20 + 4 * (seq mod n), H/4) in the
// frame of header sequence number seq, n the steps from x 20 to below W-40.
// PipeWire keeps the buffers of the first link to the node for later ones, so
// a reader gets the pointer only when the first reader to link asked for it.
// With --damage a white 24x24 box moves over the picture as a desktop's
// window would: from x 20 in steps of 8 pixels a frame, its top at
// H/4 + 40 + 4 * (n mod 6) after n moves, for 15
// frames, then it rests for 15 frame times, in which no frame is sent (as a
// desktop sends none while nothing changes), and so on; each frame carries
// video damage metadata naming the box's last and new places.
//
// Ends with 0 on SIGTERM or SIGINT, with 1 when PipeWire cannot be reached
// or drops the connection.
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kFps = 30;
constexpr int kCursorSize = 32;  // the pointer image, square
constexpr int kCursorSquare = 16;
constexpr int kCursorStep = 4;  // pixels a frame
constexpr size_t kCursorMetaSize =
    sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(kCursorSize) * kCursorSize * 4;

constexpr int kBoxSize = 24, kBoxStep = 8, kBoxRun = 15;

struct TCast {
    int width = 640, height = 480;
    bool cursor = false;
    bool damage = false;
    uint64_t ticks = 0;        // timer ticks, moving or resting
    int boxX = -1, boxY = -1;  // where the box was drawn last; -1 not yet
    int exitCode = 0;

    pw_main_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    spa_source *timer = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    bool nodePrinted = false;
    uint64_t seq = 0;
    std::vector<uint8_t> topRow, bottomRow;  // one row of each half, BGRx

    int Stride() const { return width * 4; }
};

uint64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// A row of width pixels in colour (r,g,b) with the middle band, as BGRx.
std::vector<uint8_t> Row(int width, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        const bool band = x >= width / 2 - 10 && x < width / 2 + 10;
        uint8_t *p = &row[size_t(x) * 4];
        p[0] = band ? 240 : b;
        p[1] = band ? 240 : g;
        p[2] = band ? 240 : r;
        p[3] = 255;
    }
    return row;
}

void FillCursor(TCast &c, spa_meta_cursor *mc)
{
    // From x 20 in steps to the last one left of W-40, then from 20 again.
    const uint64_t steps = uint64_t(std::max(1, (c.width - 60 + kCursorStep - 1) / kCursorStep));
    mc->id = 1;
    mc->flags = 0;
    mc->position.x = int32_t(20 + kCursorStep * (c.seq % steps));
    mc->position.y = c.height / 4;
    mc->hotspot.x = 0;
    mc->hotspot.y = 0;
    mc->bitmap_offset = sizeof(spa_meta_cursor);
    auto *bm = SPA_PTROFF(mc, mc->bitmap_offset, spa_meta_bitmap);
    bm->format = SPA_VIDEO_FORMAT_BGRA;
    bm->size.width = kCursorSize;
    bm->size.height = kCursorSize;
    bm->stride = kCursorSize * 4;
    bm->offset = sizeof(spa_meta_bitmap);
    auto *px = SPA_PTROFF(bm, bm->offset, uint8_t);
    for (int y = 0; y < kCursorSize; ++y)
        for (int x = 0; x < kCursorSize; ++x) {
            uint8_t *p = px + size_t(y) * bm->stride + size_t(x) * 4;
            const bool on = x < kCursorSquare && y < kCursorSquare;
            p[0] = 0;
            p[1] = on ? 255 : 0;
            p[2] = 0;
            p[3] = on ? 255 : 0;
        }
}

int BoxY(const TCast &c, uint64_t moves)
{
    return c.height / 4 + 40 + 4 * int(moves % 6);
}

// The box's place after n moves: from x 20 to the last place left of W-44.
int BoxX(const TCast &c, uint64_t moves)
{
    const uint64_t places = uint64_t(std::max(1, (c.width - 64) / kBoxStep));
    return int(20 + kBoxStep * (moves % places));
}

// Damage metadata: the box's last and new places.
void FillDamage(spa_meta *meta, int oldX, int oldY, int newX, int newY)
{
    spa_meta_region *r = nullptr;
    int n = 0;
    spa_meta_for_each(r, meta)
    {
        const int x = n == 0 ? newX : oldX, y = n == 0 ? newY : oldY;
        if (n < 2 && x >= 0) {
            r->region.position.x = x;
            r->region.position.y = y;
            r->region.size.width = kBoxSize;
            r->region.size.height = kBoxSize;
        } else {
            r->region.size.width = r->region.size.height = 0;  // the end
        }
        ++n;
    }
}

void OnProcess(void *data)
{
    auto &c = *static_cast<TCast *>(data);
    pw_buffer *b = pw_stream_dequeue_buffer(c.stream);
    if (!b)
        return;
    spa_buffer *buf = b->buffer;
    spa_data &d = buf->datas[0];
    const uint32_t size = uint32_t(c.Stride()) * uint32_t(c.height);
    if (!d.data || d.maxsize < size) {
        // Nothing to draw into: send the buffer back empty.
        d.chunk->offset = 0;
        d.chunk->stride = c.Stride();
        d.chunk->size = 0;
        pw_stream_queue_buffer(c.stream, b);
        return;
    }
    // Without the box the picture never changes and readers do not write
    // into buffers, so each buffer is drawn once.
    auto *dst = static_cast<uint8_t *>(d.data);
    if (!b->user_data || c.damage) {
        for (int y = 0; y < c.height; ++y)
            std::memcpy(dst + size_t(y) * c.Stride(), (y < c.height / 2 ? c.topRow : c.bottomRow).data(), c.Stride());
        b->user_data = &c;
    }
    if (c.damage) {
        const int oldX = c.boxX, oldY = c.boxY;
        c.boxX = BoxX(c, c.seq);
        c.boxY = BoxY(c, c.seq);
        for (int y = c.boxY; y < c.boxY + kBoxSize && y < c.height; ++y)
            std::memset(dst + size_t(y) * c.Stride() + size_t(c.boxX) * 4, 255, size_t(kBoxSize) * 4);
        if (spa_meta *meta = spa_buffer_find_meta(buf, SPA_META_VideoDamage))
            FillDamage(meta, oldX, oldY, c.boxX, c.boxY);
    }
    d.chunk->offset = 0;
    d.chunk->stride = c.Stride();
    d.chunk->size = size;
    d.chunk->flags = 0;

    if (auto *h =
            static_cast<spa_meta_header *>(spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
        h->flags = 0;
        h->offset = 0;
        h->pts = int64_t(NowNs());
        h->dts_offset = 0;
        h->seq = c.seq;
    }
    if (c.cursor)
        if (auto *mc = static_cast<spa_meta_cursor *>(spa_buffer_find_meta_data(buf, SPA_META_Cursor, kCursorMetaSize)))
            FillCursor(c, mc);
    ++c.seq;
    pw_stream_queue_buffer(c.stream, b);
}

void OnAddBuffer(void *, pw_buffer *b)
{
    b->user_data = nullptr;  // not drawn yet
}

// The stream's own clock: a frame every 1/30 s while it drives the graph.
void OnTimer(void *data, uint64_t)
{
    auto &c = *static_cast<TCast *>(data);
    const bool resting = c.damage && c.ticks++ / kBoxRun % 2 == 1;
    if (pw_stream_is_driving(c.stream) && !resting)
        pw_stream_trigger_process(c.stream);
}

void OnStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error)
{
    auto &c = *static_cast<TCast *>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "kestrova_test_cast: the stream failed: %s\n", error ? error : "unknown error");
        c.exitCode = 1;
        pw_main_loop_quit(c.loop);
        return;
    }
    if (c.nodePrinted || (state != PW_STREAM_STATE_PAUSED && state != PW_STREAM_STATE_STREAMING))
        return;
    const uint32_t node = pw_stream_get_node_id(c.stream);
    if (node == SPA_ID_INVALID)
        return;
    c.nodePrinted = true;
    std::printf("node %u\n", node);
    std::fflush(stdout);
}

void OnParamChanged(void *data, uint32_t id, const spa_pod *param)
{
    auto &c = *static_cast<TCast *>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[4];
    uint32_t n = 0;
    params[n++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(c.Stride() * c.height), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(c.Stride()),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[n++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    if (c.cursor)
        params[n++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_Int(int32_t(kCursorMetaSize))));
    if (c.damage)
        params[n++] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(int32_t(sizeof(spa_meta_region)) * 4, int32_t(sizeof(spa_meta_region)),
                                     int32_t(sizeof(spa_meta_region)) * 16)));
    pw_stream_update_params(c.stream, params, n);
}

void OnCoreError(void *data, uint32_t id, int, int res, const char *message)
{
    auto &c = *static_cast<TCast *>(data);
    if (id != PW_ID_CORE)
        return;
    std::fprintf(stderr, "kestrova_test_cast: PipeWire: %s\n", message ? message : spa_strerror(res));
    c.exitCode = 1;
    pw_main_loop_quit(c.loop);
}

void OnSignal(void *data, int)
{
    pw_main_loop_quit(static_cast<TCast *>(data)->loop);
}

bool ParseArgs(int argc, char **argv, TCast &c)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cursor") {
            c.cursor = true;
        } else if (arg == "--damage") {
            c.damage = true;
        } else if (arg == "--size" && i + 1 < argc) {
            int w = 0, h = 0;
            char rest = 0;
            if (std::sscanf(argv[++i], "%dx%d%c", &w, &h, &rest) != 2 || w < 1 || h < 1 || w > 16384 || h > 16384)
                return false;
            c.width = w;
            c.height = h;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    TCast c;
    if (!ParseArgs(argc, argv, c)) {
        std::fprintf(stderr, "usage: kestrova_test_cast [--size WxH] [--cursor] [--damage]\n");
        return 2;
    }
    c.topRow = Row(c.width, 200, 40, 40);
    c.bottomRow = Row(c.width, 40, 40, 200);

    pw_init(&argc, &argv);
    c.loop = pw_main_loop_new(nullptr);
    pw_loop *loop = pw_main_loop_get_loop(c.loop);
    pw_loop_add_signal(loop, SIGINT, OnSignal, &c);
    pw_loop_add_signal(loop, SIGTERM, OnSignal, &c);
    pw_context *context = pw_context_new(loop, nullptr, 0);
    pw_core *core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (!core) {
        std::fprintf(stderr, "kestrova_test_cast: cannot reach PipeWire: %s\n", std::strerror(errno));
        if (context)
            pw_context_destroy(context);
        pw_main_loop_destroy(c.loop);
        pw_deinit();
        return 1;
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = OnCoreError;
        return e;
    }();
    pw_core_add_listener(core, &c.coreListener, &coreEvents, &c);

    c.stream = pw_stream_new(core, "kestrova-test-cast",
                             pw_properties_new(PW_KEY_NODE_NAME, "kestrova-test-cast", PW_KEY_MEDIA_CLASS,
                                               "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = OnStateChanged;
        e.param_changed = OnParamChanged;
        e.add_buffer = OnAddBuffer;
        e.process = OnProcess;
        return e;
    }();
    pw_stream_add_listener(c.stream, &c.streamListener, &streamEvents, &c);

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_rectangle size{uint32_t(c.width), uint32_t(c.height)};
    const spa_fraction rate{kFps, 1};
    const spa_pod *params[1];
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&rate)));
    int res = pw_stream_connect(c.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (res < 0) {
        std::fprintf(stderr, "kestrova_test_cast: cannot start the stream: %s\n", spa_strerror(res));
        c.exitCode = 1;
    } else {
        c.timer = pw_loop_add_timer(loop, OnTimer, &c);
        timespec interval{0, 1000000000L / kFps};
        pw_loop_update_timer(loop, c.timer, &interval, &interval, false);
        pw_main_loop_run(c.loop);
    }

    if (c.timer)
        pw_loop_destroy_source(loop, c.timer);
    spa_hook_remove(&c.streamListener);
    pw_stream_destroy(c.stream);
    spa_hook_remove(&c.coreListener);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(c.loop);
    pw_deinit();
    return c.exitCode;
}
