#include "recording/ScreenCast.h"

#include <chrono>
#include <cstdio>

#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include "platform/PipeWireScreen.h"
#include "recording/UserText.h"
#include "state/SettingsKeys.h"
#include "state/SharedState.h"

namespace {

// The stream's first picture: sent at once by most desktops, else with the
// next change on the screen.
constexpr std::chrono::seconds kStillWait{10};

// Waits for the stream's first picture, at most kStillWait, while the
// windows go on answering.
bool WaitFirstPicture(PipeWireScreen &stream, std::string *detail)
{
    using TFirstFrame = PipeWireScreen::TFirstFrame;
    TFirstFrame state = stream.FirstFrameState(detail);
    if (state != TFirstFrame::Waiting)
        return state == TFirstFrame::Ready;
    QEventLoop wait;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &wait, [&] {
        state = stream.FirstFrameState(detail);
        if (state != TFirstFrame::Waiting)
            wait.quit();
    });
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kStillWait), &wait, &QEventLoop::quit);
    look.start(20);
    wait.exec();
    if (state == TFirstFrame::Waiting)
        *detail = "no picture from the screen-cast stream within " + std::to_string(kStillWait.count()) + " s";
    return state == TFirstFrame::Ready;
}

// The stream's picture in the windows' order of bytes: B, G, R, 255.
void FillStill(const TPwFrame &frame, TScreenStill *still)
{
    const bool rgb = frame.format == TPwPixelFormat::RGBx || frame.format == TPwPixelFormat::RGBA;
    still->Width = frame.width;
    still->Height = frame.height;
    still->Stride = frame.width * 4;
    still->Pixels.resize(size_t(still->Stride) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t *in = frame.data.data() + size_t(y) * size_t(frame.stride);
        uint8_t *out = still->Pixels.data() + size_t(y) * size_t(still->Stride);
        for (int x = 0; x < frame.width; ++x, in += 4, out += 4) {
            out[0] = in[rgb ? 2 : 0];
            out[1] = in[1];
            out[2] = in[rgb ? 0 : 2];
            out[3] = 255;
        }
    }
}

std::string Tr(const char *text, const std::string &detail)
{
    return UserText("TScreenCast", text, {detail});
}

}  // namespace

std::string TScreenCast::RefusalText(TScreenCastResult result, const std::string &detail)
{
    switch (result) {
    case TScreenCastResult::Cancelled:
        return Tr(QT_TRANSLATE_NOOP("TScreenCast", "没有选择要录制的屏幕，录制没有开始。"), detail);
    case TScreenCastResult::NoPortal:
        return Tr(QT_TRANSLATE_NOOP("TScreenCast",
                                    "这个 Wayland 桌面不提供屏幕录制（ScreenCast 桌面门户），无法录制屏幕。"
                                    "请安装桌面对应的 xdg-desktop-portal 后端。\n(%1)"),
                  detail);
    default:
        return Tr(QT_TRANSLATE_NOOP("TScreenCast", "桌面拒绝了屏幕录制，录制没有开始。"
                                                   "请确认桌面的 xdg-desktop-portal 及其后端在运行。\n(%1)"),
                  detail);
    }
}

bool TScreenCast::WindowsOffered()
{
    return ScreenCastSession::Offered().Windows();
}

bool TScreenCast::Open(bool cursor, TScreenStill *still, std::string *message, bool window)
{
    Close();
    TScreenCastRequest request;
    request.cursor = cursor;
    request.window = window;
    // A window is chosen afresh each time; the kept choice is the screen's.
    if (pub::SettingsIni && !window)
        request.restoreToken = pub::SettingsIni->ReadString(cfg::kSection, cfg::kScreenCastToken.Name, cfg::kScreenCastToken.Default);
    std::string detail;
    std::unique_ptr<ScreenCastSession> session;
    TScreenCastResult result = ScreenCastSession::Open(request, &session, &detail);
    if (result != TScreenCastResult::Ok && result != TScreenCastResult::Cancelled && !request.restoreToken.empty()) {
        // The desktop refused the screen it granted before: it is asked
        // afresh, with its chooser, rather than the user told of a failure.
        std::fprintf(stderr, "kestrova: the desktop refused the kept screen-cast permission (%s); asking again\n",
                     detail.c_str());
        request.restoreToken.clear();
        detail.clear();
        result = ScreenCastSession::Open(request, &session, &detail);
    }
    if (result != TScreenCastResult::Ok) {
        *message = RefusalText(result, detail);
        return false;
    }
    if (pub::SettingsIni && !window && session->RestoreToken() != request.restoreToken) {
        // A settings file that cannot be written costs only the token: the
        // desktop asks again next time.
        try {
            pub::SettingsIni->WriteString(cfg::kSection, cfg::kScreenCastToken.Name, session->RestoreToken());
        } catch (const IniWriteError &e) {
            std::fprintf(stderr, "kestrova: the screen-cast permission is not kept: %s\n", e.what());
        }
    }

    // A still picture of the screen from a reader of its own; the recording
    // opens another.
    std::unique_ptr<PipeWireScreen> stream = PipeWireScreen::Open(session->DupPipeWireFd(), session->Node(), &detail);
    if (!stream || !WaitFirstPicture(*stream, &detail)) {
        *message = Tr(QT_TRANSLATE_NOOP("TScreenCast", "无法读取桌面的屏幕画面，录制没有开始。\n(%1)"), detail);
        return false;
    }
    FillStill(*stream->Latest(), still);
    int x, y;
    still->Monitor = session->Position(&x, &y) && session->Width() > 0 && session->Height() > 0
                         ? TScreenArea::OfSize(x, y, session->Width(), session->Height())
                         : TScreenArea{};
    session_ = std::move(session);
    return true;
}

std::string TScreenCast::InputOptions() const
{
    if (!session_)
        return std::string();
    // The device takes its own copy of the descriptor while it opens.
    return " -pipewire_fd " + std::to_string(session_->PipeWireFd()) + " -pipewire_node " + std::to_string(session_->Node());
}

void TScreenCast::Close()
{
    session_.reset();
}
