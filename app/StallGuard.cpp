#include "app/StallGuard.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/Guarded.h"
#include "platform/MainThreadStep.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The main thread's beat: often enough that a late beat says the loop hung.
constexpr milliseconds kBeat{50};
// How often the watch thread looks.
constexpr milliseconds kLook{20};

int64_t NowMs()
{
    return std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
}

int g_blockPipe[2] = {-1, -1};

void OnBlockSignal(int)
{
    const char byte = 1;
    ssize_t ignored = ::write(g_blockPipe[1], &byte, 1);
    (void)ignored;
}

// The tests' deliberate block of the main thread (SIGUSR1), where asked for.
void InstallTestBlock(QObject *owner)
{
    const char *hooks = std::getenv("KESTROVA_TEST_HOOKS");
    if (!hooks || std::string(hooks) != "1" || g_blockPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_blockPipe) != 0)
        return;
    const char *ms = std::getenv("KESTROVA_TEST_STALL_MS");
    const int blockMs = ms && *ms ? std::atoi(ms) : 3000;
    auto *notifier = new QSocketNotifier(g_blockPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [blockMs] {
        char buf[16];
        ssize_t ignored = ::read(g_blockPipe[0], buf, sizeof buf);
        (void)ignored;
        TMainThreadStep step("a block asked for by a test");
        std::this_thread::sleep_for(milliseconds(blockMs));
    });
    struct sigaction sa = {};
    sa.sa_handler = OnBlockSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
}

}  // namespace

struct TStallGuard::TImpl {
    // The last beat of the main thread (ms of the steady clock); 0 before
    // the first. Main thread only.
    int64_t lastBeat = 0;
    // The same for the watch thread.
    std::atomic<int64_t> lastBeatSeen{0};
    // The step the main thread was in while its beat was late, as the watch
    // thread saw it; null when it saw none.
    std::atomic<const char *> stallStep{nullptr};
    TGuarded<bool> stopping{false};
    QTimer beat;
    std::thread watch;

    // Main thread: the beat measures how late it comes itself, so a watch
    // thread that is slow to run cannot make a stall of the main thread.
    void Beat()
    {
        const int64_t now = NowMs();
        const int64_t late = lastBeat == 0 ? 0 : now - lastBeat - kBeat.count();
        const char *step = stallStep.exchange(nullptr);
        if (late >= kReportMs) {
            std::fprintf(stderr, "kestrova: the main thread did not answer for %lld ms (step: %s)\n",
                         static_cast<long long>(late), step ? step : "none marked");
            std::fflush(stderr);
        }
        lastBeat = now;
        lastBeatSeen.store(now);
    }

    // Watch thread: notes the step while the beat is late.
    void Watch()
    {
        for (;;) {
            if (stopping.Lock().WaitFor(kLook, [](bool s) { return s; }))
                return;
            const int64_t last = lastBeatSeen.load();
            if (last == 0 || NowMs() - last < 2 * kBeat.count())
                continue;
            const char *none = nullptr;
            if (const char *step = TMainThreadStep::Current())
                stallStep.compare_exchange_strong(none, step);
        }
    }
};

TStallGuard::TStallGuard() : impl_(std::make_unique<TImpl>())
{
    TImpl *impl = impl_.get();
    impl->beat.setTimerType(Qt::PreciseTimer);
    impl->beat.setInterval(kBeat);
    QObject::connect(&impl->beat, &QTimer::timeout, [impl] { impl->Beat(); });
    impl->beat.start();
    impl->watch = std::thread([impl] { impl->Watch(); });
    InstallTestBlock(QCoreApplication::instance());
}

TStallGuard::~TStallGuard()
{
    {
        auto stopping = impl_->stopping.Lock();
        *stopping = true;
        stopping.NotifyAll();
    }
    impl_->watch.join();
}
