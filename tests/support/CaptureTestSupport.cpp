/*
 * Drives a capture input without the engine, with scripted time and pictures, and reads back what
 * came out. DeviceInput builds the format context by hand and calls the device's own callbacks.
 * FakeSource moves the FakeClock by its scripted delays, so long recordings need no real waiting.
 * LogRecorder hooks libav's process-wide log callback and collects into globals, so just one may
 * exist at a time. QueuedPackets looks at the results in the queue, DecodedPictures at those in a
 * finished file.
 */
#include "support/CaptureTestSupport.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include "encoder/AvPtr.h"

#include "platform/X11Display.h"

#include <cstdarg>
#include <cstdio>

namespace {
// Needed because libav calls the log callback on whichever thread logs.
std::mutex g_logLock;
std::vector<LogRecorder::Line> g_lines;  // guarded by g_logLock
}  // namespace

// Old lines are cleared before the callback goes in, so a test sees nothing from an earlier
// recorder.
LogRecorder::LogRecorder(int maxLevel)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    g_lines.clear();
    av_log_set_level(maxLevel);
    av_log_set_callback(Callback);
}

// Puts back libav's default callback and the info level, not whatever was set before the recorder.
LogRecorder::~LogRecorder()
{
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(AV_LOG_INFO);
}

void LogRecorder::Callback(void *, int level, const char *fmt, va_list vl)
{
    // libav passes messages of every level to a custom callback, so the filtering has to happen
    // here.
    if (level > av_log_get_level())
        return;
    // Longer messages are cut to 1023 characters, so a search for text beyond that finds nothing.
    char buf[1024];
    std::vsnprintf(buf, sizeof(buf), fmt, vl);
    std::lock_guard<std::mutex> guard(g_logLock);
    g_lines.push_back({level, buf});
}

std::vector<LogRecorder::Line> LogRecorder::Lines() const
{
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_lines;
}

int LogRecorder::Count(int level, const std::string &part) const
{
    int n = 0;
    // Lines returns a copy made under the lock. Do not hold g_logLock around this call: the mutex
    // is not recursive.
    for (const Line &l : Lines())
        if (l.level == level && l.text.find(part) != std::string::npos)
            n++;
    return n;
}

std::string LogRecorder::Dump() const
{
    std::string out;
    for (const Line &l : Lines())
        out += "[" + std::to_string(l.level) + "] " + l.text;
    return out;
}

DeviceInput::DeviceInput(const std::string &name, const std::map<std::string, std::string> &options, bool nonblock)
{
    register_gdi_capture();
    s = avformat_alloc_context();
    s->url = av_strdup(name.c_str());
    if (nonblock)
        s->flags |= AVFMT_FLAG_NONBLOCK;
    // Zeroed memory whose first field must be the class pointer, because the av_opt functions find
    // the options through it. It is therefore set before the defaults, and the defaults before the
    // caller's options.
    void *priv = av_mallocz(size_t(gdi_capture_format.priv_data_size));
    *static_cast<const AVClass **>(priv) = gdi_capture_format.priv_class;
    av_opt_set_defaults(priv);
    s->priv_data = priv;
    for (const auto &[key, value] : options) {
        // A rejected option does not stop the rest; the first error is the one kept.
        int r = av_opt_set(priv, key.c_str(), value.c_str(), 0);
        if (r < 0 && optionResult == 0)
            optionResult = r;
    }
}

// The close callback runs first, while the private data still exists. av_opt_free then releases
// the option values inside it, and av_freep nulls the pointer so that avformat_free_context does
// not free it again.
DeviceInput::~DeviceInput()
{
    gdi_capture_format.read_close(s);
    av_opt_free(s->priv_data);
    av_freep(&s->priv_data);
    avformat_free_context(s);
}

int DeviceInput::Open()
{
    return gdi_capture_format.read_header(s);
}

// Describes a picture of one row at 4 bytes per pixel, the same shape FakeSource reports: a
// bmp_size of 400 gives 100 x 1.
void DeviceInput::SetUpBare(int bmp_size)
{
    Tgdi_capture *c = ctx();
    c->s = s;
    s->max_picture_buffer *= 10;
    c->queue = new TPacketQueue();
    c->screen = 1;
    c->requested_framerate = AVRational{15, 1};
    c->bmp_size = bmp_size;
    c->width = bmp_size / 4;
    c->height = 1;
    c->bpp = 32;
}

namespace {
int64_t FakeNow(void *opaque)
{
    return static_cast<FakeClock *>(opaque)->now;
}
void FakeSleep(void *opaque, int64_t us)
{
    // Sleeping 0 yields; let a little time pass then.
    static_cast<FakeClock *>(opaque)->Advance(us > 0 ? us : 100);
}
}  // namespace

// The callbacks get back to this object through opaque, so it must stay at its address for as long
// as the device uses the clock.
FakeClock::FakeClock()
{
    clock.now = FakeNow;
    clock.sleep_us = FakeSleep;
    clock.opaque = this;
}

// A pause from 100 to 200 is on at 100 and off at 200. Only the time arrived at counts, so a step
// from 90 to 210 never raises the flag. The flag is stored once, after the loop, so another thread
// sees no value in between.
void FakeClock::Advance(int64_t us)
{
    now += us;
    int32_t paused = 0;
    for (const auto &[from, to] : pauses)
        if (now >= from && now < to)
            paused = 1;
    pauseFlag = paused;
}

void FakeSource::Size(int32_t *width, int32_t *height)
{
    *width = size_ / 4;
    *height = 1;
}

int FakeSource::SetArea(AVFormatContext *, int32_t, int32_t, int32_t, int32_t, TScreenFormat *format)
{
    format->bitsPerPixel = 32;
    format->pixelFormat = AV_PIX_FMT_BGR0;
    format->bytesPerLine = size_;
    return 0;
}

int FakeSource::Grab(AVBufferRef **frame, const char **call, long *syserr)
{
    // Failed and busy grabs count too, so the scripted numbers refer to calls, not to frames
    // delivered.
    int n = grabs++;
    if (grabDelay)
        clock_->Advance(grabDelay(n));
    if (n == failAt) {
        *call = "XShmGetImage";
        *syserr = 8;  // BadMatch
        return AVERROR(EIO);
    }
    if (n == busyAt)
        return AVERROR(EAGAIN);
    // The grab that asks the thread to end still delivers its frame. A failing or busy grab
    // returns earlier and does not ask.
    if (stopAt >= 0 && n >= stopAt && terminate)
        *terminate = true;
    *frame = av_buffer_allocz(size_t(size_));
    return 0;
}

long FakeSource::GetCursor(TCursorState *c)
{
    // With an error set, the caller's state is left untouched.
    if (cursorError)
        return cursorError;
    *c = cursor;
    return 0;
}

long FakeSource::WindowRect(TRect *r)
{
    if (rectError)
        return rectError;
    *r = rect;
    return 0;
}

std::vector<std::pair<int64_t, int>> QueuedPackets(Tgdi_capture *ctx)
{
    std::vector<std::pair<int64_t, int>> out;
    TPacketQueue::Access q = ctx->queue->Lock();
    for (const kav::PacketPtr &pkt : q->packets)
        out.emplace_back(pkt->pts, pkt->size);
    return out;
}

bool HaveDisplay()
{
    return X11OpenDisplay() != nullptr;
}

std::vector<std::vector<uint8_t>> DecodedPictures(const std::string &path, int width, int height,
                                                  std::vector<int> *packetSizes)
{
    std::vector<std::vector<uint8_t>> out;
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return out;
    // Owns the context from here on, so the early returns below release it.
    kav::InputCtxPtr fc(opened);
    if (avformat_find_stream_info(fc.get(), nullptr) < 0)
        return out;
    // Takes the first stream to be the picture, so the recording must be laid out that way.
    const AVCodecParameters *par = fc->streams[0]->codecpar;
    kav::CodecCtxPtr dec(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0 || avcodec_open2(dec.get(), nullptr, nullptr) < 0)
        return out;
    kav::PacketPtr pkt = kav::MakePacket();
    kav::FramePtr frame = kav::MakeFrame();
    auto receive = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            // Starts as zeros, and a picture that does not match still gets its place, so
            // positions in the result stay those of the decoded frames.
            std::vector<uint8_t> p(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1)));
            if (frame->format == AV_PIX_FMT_YUV420P && frame->width == width && frame->height == height)
                av_image_copy_to_buffer(p.data(), int(p.size()), frame->data, frame->linesize, AV_PIX_FMT_YUV420P,
                                        width, height, 1);
            out.push_back(std::move(p));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(fc.get(), pkt.get()) >= 0) {
        if (packetSizes)
            packetSizes->push_back(pkt->size);
        avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        // Draining after each packet keeps the decoder ready to accept the next one.
        receive();
    }
    // The null packet starts the flush: frames the decoder held back for reordering or delay come
    // out now.
    avcodec_send_packet(dec.get(), nullptr);
    receive();
    return out;
}
