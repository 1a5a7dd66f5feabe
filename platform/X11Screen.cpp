#include "platform/X11Screen.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "platform/Guarded.h"
#include "platform/X11Display.h"

namespace {


int RowBytes(int width, int bitsPerPixel)
{
    return int((int64_t(width) * bitsPerPixel + 31) / 32 * 4);
}

int BitsPerPixelOfDepth(Display *dpy, int depth)
{
    int n = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(dpy, &n);
    int bpp = 0;
    for (int i = 0; i < n; i++)
        if (formats[i].depth == depth)
            bpp = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    return bpp;
}

// An image fetched with XGetImage; Xlib allocated it and its pixels.
// A frame in memory of its own, black until drawn on.
class BufferLease : public X11FrameLease {
public:
    explicit BufferLease(size_t bytes) : bytes_(bytes, 0)
    {
        data = bytes_.data();
        size = bytes;
    }

private:
    std::vector<uint8_t> bytes_;
};

class PlainLease : public X11FrameLease {
public:
    explicit PlainLease(XImage *img) : img_(img)
    {
        data = reinterpret_cast<uint8_t *>(img->data);
        size = size_t(img->bytes_per_line) * size_t(img->height);
    }
    ~PlainLease() override { XDestroyImage(img_); }

private:
    XImage *img_;
};

}  // namespace

// The shared-memory segments of one grabber. Leases keep it (and with it the
// connection the segments are attached to) alive until they are released.
struct X11Grabber::Pool {
    struct Segment {
        XShmSegmentInfo info{};
        XImage *image = nullptr;
        // With damage tracked: the rows this segment lacks, or all of them.
        TRowSpans stale;
        bool whole = true;
        // When a grab last took it (grabbing thread).
        std::chrono::steady_clock::time_point taken;
    };
    std::shared_ptr<Display> dpy;
    // Changed on the grabbing thread only; a released segment leaves an
    // empty slot. Each image keeps a pointer to its segment's info, so
    // segments never move.
    std::vector<std::unique_ptr<Segment>> segments;
    // The number of segments, for other threads to read.
    std::atomic<int> count{0};
    // The segments not lent out; a lease gives its own back on any thread.
    TGuarded<std::vector<int>> free;

    ~Pool()
    {
        // Without a server the segments only need to leave this process.
        const bool lost = X11ConnectionLost(dpy.get());
        for (auto &seg : segments)
            if (seg)
                Detach(*seg, lost);
        if (count > 0 && !lost)
            XSync(dpy.get(), False);
        for (auto &seg : segments)
            if (seg)
                shmdt(seg->info.shmaddr);
    }

    void Detach(Segment &seg, bool lost)
    {
        if (!lost)
            XShmDetach(dpy.get(), &seg.info);
        seg.image->data = nullptr;
        XDestroyImage(seg.image);
    }

    // Grabbing thread: the segment leaves the pool and this process.
    void Release(int index)
    {
        Segment &seg = *segments[size_t(index)];
        const bool lost = X11ConnectionLost(dpy.get());
        {
            X11ErrorTrap trap(dpy.get());
            Detach(seg, lost);
            if (!lost)
                trap.Sync();
        }
        shmdt(seg.info.shmaddr);
        segments[size_t(index)].reset();
        --count;
    }

    // Grabbing thread: takes a free segment out of the free list when it
    // was last taken before cutoff; -1 when there is none.
    int TakeIdle(std::chrono::steady_clock::time_point cutoff)
    {
        auto f = free.Lock();
        for (auto it = f->begin(); it != f->end(); ++it) {
            if (segments[size_t(*it)]->taken < cutoff) {
                const int index = *it;
                f->erase(it);
                return index;
            }
        }
        return -1;
    }

    void GiveBack(int index)
    {
        auto f = free.Lock();
        f->push_back(index);
        f.NotifyAll();
    }

    // A free segment, waiting up to wait for one to come back; -1: none.
    int Take(std::chrono::milliseconds wait)
    {
        auto f = free.Lock();
        if (f->empty() && wait.count() > 0)
            f.WaitFor(wait, [](const std::vector<int> &v) { return !v.empty(); });
        if (f->empty())
            return -1;
        const int index = f->back();
        f->pop_back();
        return index;
    }
};

namespace {

class ShmLease : public X11FrameLease {
public:
    ShmLease(std::shared_ptr<X11Grabber::Pool> pool, int index, size_t bytes)
        : pool_(std::move(pool)), index_(index)
    {
        data = reinterpret_cast<uint8_t *>(pool_->segments[size_t(index)]->info.shmaddr);
        size = bytes;
    }
    ~ShmLease() override { pool_->GiveBack(index_); }
    void DrewOver(int top, int bottom) override { pool_->segments[size_t(index_)]->stale.Add(top, bottom); }

private:
    std::shared_ptr<X11Grabber::Pool> pool_;
    int index_;
};

}  // namespace

TRect X11RootRect(Display *dpy)
{
    Window root = DefaultRootWindow(dpy);
    Window ignored;
    int x, y;
    unsigned w, h, bw, depth;
    if (XGetGeometry(dpy, root, &ignored, &x, &y, &w, &h, &bw, &depth))
        return TRect::OfSize(0, 0, int(w), int(h));
    return TRect::OfSize(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
}

std::shared_ptr<X11Grabber> X11Grabber::Open(unsigned long window, bool client, OpenError *err)
{
    std::shared_ptr<X11Grabber> g(new X11Grabber());
    X11DisplayPtr owned = X11OpenDisplay();
    if (!owned) {
        err->call = "XOpenDisplay";
        err->code = 0;
        return nullptr;
    }
    g->dpy_ = std::shared_ptr<Display>(owned.release(), X11DisplayCloser());
    Display *dpy = g->dpy_.get();
    g->root_ = X11RootRect(dpy);

    int depth = 0;
    if (window == 0) {
        g->drawable_ = DefaultRootWindow(dpy);
        g->visual_ = DefaultVisual(dpy, DefaultScreen(dpy));
        depth = DefaultDepth(dpy, DefaultScreen(dpy));
        g->source_ = g->root_;
    } else {
        Window target = window;
        if (!client) {
            if (int code = X11FrameOf(dpy, window, &target)) {
                err->call = "XQueryTree";
                err->code = code;
                return nullptr;
            }
        }
        if (int code = X11WindowRect(dpy, target, true, &g->source_)) {
            err->call = "XGetWindowAttributes";
            err->code = code;
            return nullptr;
        }
        X11ErrorTrap trap(dpy);
        XWindowAttributes attr;
        Status ok = XGetWindowAttributes(dpy, target, &attr);
        int code = trap.Sync();
        if (!ok || code) {
            err->call = "XGetWindowAttributes";
            err->code = code ? code : BadWindow;
            return nullptr;
        }
        g->drawable_ = target;
        g->visual_ = attr.visual;
        depth = attr.depth;
    }
    g->layout_.depth = depth;
    g->layout_.bitsPerPixel = BitsPerPixelOfDepth(dpy, depth);
    g->layout_.redMask = g->visual_->red_mask;
    g->layout_.greenMask = g->visual_->green_mask;
    g->layout_.blueMask = g->visual_->blue_mask;
    g->layout_.lsbFirst = ImageByteOrder(dpy) == LSBFirst;
    g->shm_ = XShmQueryExtension(dpy);
    // Size changes of the source, and of the screen (RandR resizes the root
    // window), arrive as ConfigureNotify.
    {
        X11ErrorTrap trap(dpy);
        XSelectInput(dpy, g->drawable_, StructureNotifyMask);
        if (g->drawable_ != DefaultRootWindow(dpy))
            XSelectInput(dpy, DefaultRootWindow(dpy), StructureNotifyMask);
        trap.Sync();
    }
    return g;
}

void X11Grabber::ComputeVisible()
{
    // In source coordinates: the source itself, and the screen seen from it.
    const TRect own = TRect::OfSize(0, 0, source_.Width(), source_.Height());
    const TRect screen =
        TRect::OfSize(root_.Left - source_.Left, root_.Top - source_.Top, root_.Width(), root_.Height());
    visible_ = Intersect(Intersect(area_, own), screen);
}

bool X11Grabber::Remeasure(int *code)
{
    Display *dpy = dpy_.get();
    root_ = X11RootRect(dpy);
    if (drawable_ == DefaultRootWindow(dpy)) {
        source_ = root_;
    } else if (int c = X11WindowRect(dpy, drawable_, true, &source_)) {
        *code = c;
        return false;
    }
    ComputeVisible();
    return true;
}

bool X11Grabber::SizeChanged()
{
    Display *dpy = dpy_.get();
    bool changed = false;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        changed = changed || ev.type == ConfigureNotify;
    }
    return changed;
}

X11Grabber::~X11Grabber()
{
    Display *dpy = dpy_.get();
    if (!dpy || X11ConnectionLost(dpy))
        return;
    X11ErrorTrap trap(dpy);
    if (damage_)
        XDamageDestroy(dpy, damage_);
    if (region_)
        XFixesDestroyRegion(dpy, region_);
    trap.Sync();
}

bool X11Grabber::TrackDamage()
{
    Display *dpy = dpy_.get();
    int event = 0, error = 0, major = 0, minor = 0;
    if (damage_ || !shm_ || drawable_ != DefaultRootWindow(dpy))
        return damage_ != 0;
    if (!XDamageQueryExtension(dpy, &event, &error) || !XFixesQueryExtension(dpy, &event, &error) ||
        !XFixesQueryVersion(dpy, &major, &minor) || major < 2)
        return false;
    X11ErrorTrap trap(dpy);
    // Reported once per change from nothing to something: the grabs take
    // the damage themselves, the events only wake nobody.
    damage_ = XDamageCreate(dpy, drawable_, XDamageReportNonEmpty);
    region_ = XFixesCreateRegion(dpy, nullptr, 0);
    if (trap.Sync()) {
        if (damage_)
            XDamageDestroy(dpy, damage_);
        if (region_)
            XFixesDestroyRegion(dpy, region_);
        trap.Sync();
        damage_ = region_ = 0;
        return false;
    }
    ForgetSegments();
    return true;
}

void X11Grabber::ForgetSegments()
{
    changesKnown_ = false;
    if (!pool_)
        return;
    for (auto &seg : pool_->segments) {
        if (!seg)
            continue;
        seg->whole = true;
        seg->stale.Clear();
    }
}

int X11Grabber::TakeDamage(TRowSpans *rows)
{
    Display *dpy = dpy_.get();
    X11ErrorTrap trap(dpy);
    XDamageSubtract(dpy, damage_, None, region_);
    int n = 0;
    XRectangle *rects = XFixesFetchRegion(dpy, region_, &n);
    if (int code = trap.ErrorCode()) {
        if (rects)
            XFree(rects);
        return code;
    }
    for (int i = 0; i < n; i++) {
        // Root coordinates into rows of the area; columns beside the area
        // change nothing in it.
        const TRect r = Intersect(TRect::OfSize(rects[i].x, rects[i].y, rects[i].width, rects[i].height), area_);
        if (!r.Empty())
            rows->Add(r.Top - area_.Top, r.Bottom - area_.Top);
    }
    if (rects)
        XFree(rects);
    return 0;
}

int X11Grabber::SetArea(int x, int y, int width, int height)
{
    area_ = TRect::OfSize(x, y, width, height);
    ComputeVisible();
    changesKnown_ = false;
    bytesPerLine_ = RowBytes(width, layout_.bitsPerPixel);
    pool_.reset();
    if (shm_) {
        pool_ = std::make_shared<Pool>();
        pool_->dpy = dpy_;
    }
    return 0;
}

int X11Grabber::SegmentCount() const
{
    return pool_ ? pool_->count.load() : 0;
}

int X11Grabber::Grab(std::unique_ptr<X11FrameLease> *out, const char **failedCall)
{
    int code = 0;
    if (SizeChanged() && !Remeasure(&code)) {
        *failedCall = "XGetWindowAttributes";
        return code;
    }
    if (visible_ != area_) {
        ForgetSegments();
        code = GrabPartial(out);
        if (code)
            *failedCall = "XGetSubImage";
        return code;
    }
    code = damage_ && shm_ ? GrabDamaged(out, failedCall) : GrabWhole(out, failedCall);
    if (code != BadMatch)
        return code;
    // The source or the screen shrank before the server said so.
    int gone = 0;
    if (!Remeasure(&gone)) {
        *failedCall = "XGetWindowAttributes";
        return gone;
    }
    if (visible_ == area_)
        return code;
    ForgetSegments();
    code = GrabPartial(out);
    if (code)
        *failedCall = "XGetSubImage";
    return code;
}

int X11Grabber::GrabPartial(std::unique_ptr<X11FrameLease> *out)
{
    auto lease = std::make_unique<BufferLease>(FrameSize());
    if (!visible_.Empty()) {
        Display *dpy = dpy_.get();
        XImage *dest = XCreateImage(dpy, visual_, unsigned(layout_.depth), ZPixmap, 0,
                                    reinterpret_cast<char *>(lease->data), unsigned(area_.Width()),
                                    unsigned(area_.Height()), 32, bytesPerLine_);
        if (!dest)
            return BadAlloc;
        X11ErrorTrap trap(dpy);
        XImage *got = XGetSubImage(dpy, drawable_, visible_.Left, visible_.Top, unsigned(visible_.Width()),
                                   unsigned(visible_.Height()), AllPlanes, ZPixmap, dest, visible_.Left - area_.Left,
                                   visible_.Top - area_.Top);
        int code = trap.Sync();
        dest->data = nullptr;
        XDestroyImage(dest);
        if (code == BadMatch) {
            // Shrank again since: this frame stays black, the next one
            // takes the new size.
            int gone = 0;
            if (!Remeasure(&gone))
                return gone;
        } else if (!got || code) {
            return code ? code : BadMatch;
        }
    }
    *out = std::move(lease);
    return 0;
}

int X11Grabber::GrabWhole(std::unique_ptr<X11FrameLease> *out, const char **failedCall)
{
    if (shm_) {
        int code = GrabShm(out);
        if (code >= 0) {
            if (code > 0)
                *failedCall = "XShmGetImage";
            return code;
        }
        if (code == kBusy)
            return code;
        // -1: no shared memory to be had; fall through to a plain fetch.
    }
    int code = GrabPlain(out);
    if (code)
        *failedCall = "XGetImage";
    return code;
}

int X11Grabber::TakeSegment(int *index)
{
    Display *dpy = dpy_.get();
    const auto now = std::chrono::steady_clock::now();
    *index = pool_->Take(std::chrono::milliseconds(0));
    size_t frame = std::max<size_t>(FrameSize(), 1);
    size_t limit = std::max<size_t>(kMinSegments, maxPoolBytes_ / frame);
    if (*index < 0 && pool_->count > 0) {
        // A frame held further down usually comes back within moments, and
        // a new segment is memory kept for a while: the pool waits up to
        // the busy wait before it grows (or, at its limit, gives up).
        *index = pool_->Take(busyWait_);
        if (*index < 0 && size_t(pool_->count) >= limit)
            return kBusy;
    }
    if (*index >= 0) {
        pool_->segments[size_t(*index)]->taken = now;
        ReleaseIdleSegment(now);
        return 0;
    }
    auto owned = std::make_unique<Pool::Segment>();
    Pool::Segment &seg = *owned;
    seg.image = XShmCreateImage(dpy, visual_, unsigned(layout_.depth), ZPixmap, nullptr, &seg.info,
                                unsigned(area_.Width()), unsigned(area_.Height()));
    if (!seg.image)
        return -1;
    size_t bytes = size_t(seg.image->bytes_per_line) * size_t(seg.image->height);
    seg.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (seg.info.shmid < 0) {
        XDestroyImage(seg.image);
        return -1;
    }
    seg.info.shmaddr = static_cast<char *>(shmat(seg.info.shmid, nullptr, 0));
    seg.info.readOnly = False;
    if (seg.info.shmaddr == reinterpret_cast<char *>(-1)) {
        shmctl(seg.info.shmid, IPC_RMID, nullptr);
        XDestroyImage(seg.image);
        return -1;
    }
    // Mapped at once in one call rather than page by page while the
    // first frame is converted, which would keep the segment out longer.
    madvise(seg.info.shmaddr, bytes, MADV_POPULATE_WRITE);
    seg.image->data = seg.info.shmaddr;
    int code;
    {
        X11ErrorTrap trap(dpy);
        XShmAttach(dpy, &seg.info);
        code = trap.Sync();
    }
    // The segment goes away once both sides have detached.
    shmctl(seg.info.shmid, IPC_RMID, nullptr);
    if (code) {
        // A server that cannot reach our memory (remote): no MIT-SHM.
        shmdt(seg.info.shmaddr);
        seg.image->data = nullptr;
        XDestroyImage(seg.image);
        if (pool_->count == 0)
            shm_ = false;
        return -1;
    }
    bytesPerLine_ = seg.image->bytes_per_line;
    seg.taken = now;
    auto slot = std::find(pool_->segments.begin(), pool_->segments.end(), nullptr);
    if (slot == pool_->segments.end())
        slot = pool_->segments.insert(slot, nullptr);
    *slot = std::move(owned);
    *index = int(slot - pool_->segments.begin());
    ++pool_->count;
    return 0;
}

void X11Grabber::ReleaseIdleSegment(std::chrono::steady_clock::time_point now)
{
    if (pool_->count < 2)
        return;
    const int idle = pool_->TakeIdle(now - idleRelease_);
    if (idle >= 0)
        pool_->Release(idle);
}

// 0: grabbed; an X error code; kBusy; -1: no shared memory could be had.
int X11Grabber::GrabShm(std::unique_ptr<X11FrameLease> *out)
{
    int index = -1;
    if (int code = TakeSegment(&index))
        return code;
    Display *dpy = dpy_.get();
    Pool::Segment &seg = *pool_->segments[size_t(index)];
    X11ErrorTrap trap(dpy);
    Bool ok = XShmGetImage(dpy, drawable_, seg.image, area_.Left, area_.Top, AllPlanes);
    int code = trap.ErrorCode();
    if (!ok || code) {
        pool_->GiveBack(index);
        return code ? code : BadMatch;
    }
    *out = std::make_unique<ShmLease>(pool_, index, FrameSize());
    return 0;
}

int X11Grabber::FetchRows(int index, int top, int bottom)
{
    Display *dpy = dpy_.get();
    Pool::Segment &seg = *pool_->segments[size_t(index)];
    XImage *img = seg.image;
    // The server writes at the image's offset into the segment: the rows
    // land in place when the image is narrowed to them for the request.
    char *const base = img->data;
    const int height = img->height;
    img->data = base + ptrdiff_t(top) * img->bytes_per_line;
    img->height = bottom - top;
    X11ErrorTrap trap(dpy);
    Bool ok = XShmGetImage(dpy, drawable_, img, area_.Left, area_.Top + top, AllPlanes);
    int code = trap.ErrorCode();
    img->data = base;
    img->height = height;
    return !ok || code ? (code ? code : BadMatch) : 0;
}

int X11Grabber::GrabDamaged(std::unique_ptr<X11FrameLease> *out, const char **failedCall)
{
    int index = -1;
    int code = TakeSegment(&index);
    if (code == -1) {
        // No shared memory after all: whole frames from now on.
        ForgetSegments();
        code = GrabPlain(out);
        if (code)
            *failedCall = "XGetImage";
        return code;
    }
    if (code)
        return code;
    // The damage first: what changes after it shows in the next one.
    TRowSpans fresh;
    if ((code = TakeDamage(&fresh))) {
        pool_->GiveBack(index);
        *failedCall = "XDamageSubtract";
        return code;
    }
    for (auto &other : pool_->segments)
        if (other)
            other->stale.Add(fresh);
    Pool::Segment &seg = *pool_->segments[size_t(index)];
    const int rows = area_.Height();
    TRowSpans fetch;
    if (seg.whole)
        fetch.Add(0, rows);
    else
        fetch = seg.stale;
    for (const TRowSpan &span : fetch.Spans()) {
        const int top = std::max(0, span.Top), bottom = std::min(rows, span.Bottom);
        if (top < bottom && (code = FetchRows(index, top, bottom))) {
            // The segment may be half fetched.
            seg.whole = true;
            pool_->GiveBack(index);
            *failedCall = "XShmGetImage";
            return code;
        }
    }
    auto lease = std::make_unique<ShmLease>(pool_, index, FrameSize());
    lease->knowsChanges = changesKnown_ && !seg.whole;
    // The changes since the last frame are the damage. The other rows
    // fetched (changes the other segments showed, a cursor drawn into this
    // one) hold what the last frame showed, or a change made since the damage
    // was taken, which the next damage reports: the frame shows it one frame
    // late at worst, as it shows any change made while it is grabbed.
    lease->changed = fresh;
    seg.whole = false;
    seg.stale.Clear();
    changesKnown_ = true;
    *out = std::move(lease);
    return 0;
}

int X11Grabber::GrabPlain(std::unique_ptr<X11FrameLease> *out)
{
    Display *dpy = dpy_.get();
    X11ErrorTrap trap(dpy);
    XImage *img = XGetImage(dpy, drawable_, area_.Left, area_.Top, unsigned(area_.Width()), unsigned(area_.Height()),
                            AllPlanes, ZPixmap);
    int code = trap.ErrorCode();
    if (!img || code) {
        if (img)
            XDestroyImage(img);
        return code ? code : BadMatch;
    }
    if (img->bytes_per_line != bytesPerLine_ || img->bits_per_pixel != layout_.bitsPerPixel) {
        // Not the layout the stream announced; refuse rather than mislabel.
        XDestroyImage(img);
        return BadMatch;
    }
    *out = std::make_unique<PlainLease>(img);
    return 0;
}
