// The engine's events under a Qt event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>

#include "support/EngineTestSupport.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"
#include "encoder/FFEncoder.h"
#include "recording/QtMainThreadInvoker.h"

namespace {

TEST(QtInvoker, EventsRunInTheEventLoopThread)
{
    // QCoreApplication keeps references to argc and argv, so these locals are declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "recording_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TempDir dir;
    TFFEncoder enc(std::make_shared<TQtMainThreadInvoker>());
    const auto mainId = std::this_thread::get_id();
    int progress = 0, ends = 0;
    bool onMain = true;
    enc.ProgressInterval = 50;
    enc.OnProgress = [&](const TProgressInfo &) {
        ++progress;
        // The flag is only ever and-ed, so a single event on another thread leaves it false to the
        // end.
        onMain = onMain && std::this_thread::get_id() == mainId;
    };
    enc.OnTerminate = [&](const TTerminateInfo &i) {
        ++ends;
        onMain = onMain && std::this_thread::get_id() == mainId;
        // The notice with TaskIndex -1 ends the loop. By then two notices must have been counted,
        // this one and one other.
        if (i.TaskIndex == -1)
            app.quit();
    };
    // The realtime filter paces the one-second source, so the run lasts long enough for the three
    // progress events expected below.
    int t = enc.AddTask("testsrc2=size=160x120:rate=15:duration=1,realtime", {"-f lavfi"});
    ASSERT_GE(t, 0) << enc.LastErrMsg();
    ASSERT_GE(enc.SetOutput(t, (dir / "qt.mp4"), {"-c:v libx264 -preset ultrafast"}), 0) << enc.LastErrMsg();
    ASSERT_TRUE(enc.Start(1));
    QTimer::singleShot(10000, &app, [&] { app.quit(); });  // a hang fails below
    app.exec();
    EXPECT_EQ(ends, 2);
    EXPECT_GE(progress, 3);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(enc.Running());
    EXPECT_TRUE(enc.ClearTasks());
}

}  // namespace
