#include "capture/CaptureDeviceBorder.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <chrono>

extern "C" {
#include <libavutil/log.h>
}

#include "capture/CaptureDeviceContext.h"
#include "platform/X11Screen.h"

const uint32_t FrameColors[2] = {0xFF0000, 0x0000FF};
std::atomic<uint8_t> FrameColorIndex{1};

int GetFramePosition(Display *dpy, const Tgdi_capture *ctx, int border, TFramePoint *out)
{
    if (ctx->window_handle == 0) {
        out->x = ctx->x_off - border;
        out->y = ctx->y_off - border;
        return 0;
    }
    TRect r;
    Window window = Window(uint32_t(ctx->window_handle));
    if (int code = X11WindowRect(dpy, window, ctx->client != 0, &r))
        return code;
    out->x = ctx->x_off + r.Left - border;
    out->y = ctx->y_off + r.Top - border;
    return 0;
}

std::unique_ptr<TFrameForm> TFrameForm::Create(Tgdi_capture *ctx)
{
    std::unique_ptr<TFrameForm> form(new TFrameForm(ctx));
    // The window is created at the offset alone and placed at the captured
    // window's corner (found through its connection) before it is shown.
    const int b = FBorder;
    const char *failed = "";
    form->window_ = X11BorderWindow::Create(ctx->x_off - b, ctx->y_off - b, ctx->width + 2 * b,
                                            ctx->height + 2 * b, b, FrameColors[0], &failed);
    if (form->window_) {
        form->windowId_ = form->window_->Id();
        form->AdjustPosition();
        if (form->window_->Show()) {
            failed = "XMapRaised";
            form->window_.reset();
        }
    }
    if (!form->window_) {
        av_log(ctx->s, AV_LOG_WARNING, "Could not show the capture frame: %s() failed\n", failed);
        return nullptr;
    }
    if (ctx->window_handle != 0 && form->window_->WatchWindow(Window(uint32_t(ctx->window_handle))))
        av_log(ctx->s, AV_LOG_WARNING, "The capture frame cannot follow the window: XSelectInput() failed\n");
    // Without it the thread still ends, at its next flash.
    form->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    form->FThread = std::thread([f = form.get()] { f->Execute(); });
    return form;
}

TFrameForm::~TFrameForm()
{
    StopThread();
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void TFrameForm::StopThread()
{
    terminated_ = true;
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    }
    if (FThread.joinable())
        FThread.join();
}

void TFrameForm::Execute()
{
    using Clock = std::chrono::steady_clock;
    const auto flashPeriod = std::chrono::milliseconds(FlashMs);
    auto nextFlash = Clock::now() + flashPeriod;
    while (!terminated_) {
        // The display went away: the ring is gone with it.
        if (X11ConnectionLost(window_->display()))
            return;
        auto now = Clock::now();
        if (now >= nextFlash) {
            Flash();
            // Also a look at the captured window, in case the server's
            // report of a move never came (a window manager's new frame).
            AdjustPosition();
            nextFlash = now + flashPeriod;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFlash - now).count();
        X11BorderWindow::Events seen = window_->WaitForEvents(int(wait), wakeFd_);
        if (seen.moved)
            AdjustPosition();  // raises it as well
        else if (seen.covered)
            window_->Raise();
        if (seen.moved || seen.covered)
            std::this_thread::sleep_for(std::chrono::milliseconds(PassMs));
    }
}

void TFrameForm::AdjustPosition()
{
    if (FLock.exchange(true))
        return;
    TFramePoint p;
    // A captured window that has gone leaves the ring where it was.
    if (GetFramePosition(window_->display(), Fgdi_capture, FBorder, &p) == 0) {
        if (p.x == window_->Left() && p.y == window_->Top())
            window_->Raise();
        else
            window_->MoveAndRaise(p.x, p.y);
    }
    FLock = false;
}

void TFrameForm::Flash()
{
    if (LoadFlag(Fgdi_capture->Started) == 1) {
        uint8_t index = FrameColorIndex.load();
        window_->SetColour(FrameColors[index & 1]);
        FrameColorIndex.store(uint8_t((index ^ 1) & 1));
    }
    window_->Raise();
}

void *CreateFrameForm(Tgdi_capture *ctx)
{
    return TFrameForm::Create(ctx).release();
}

void DestroyFrameForm(void *form)
{
    delete static_cast<TFrameForm *>(form);
}
