// A capture input the engine cannot open: the device's own words reach the
// engine's LastErrMsg, which is what the user is shown.
#include <gtest/gtest.h>

#include "capture/CaptureDevice.h"
#include "encoder/FFEncoder.h"

namespace {

// Each case must fail in AddTask and leave its text in LastErrMsg. One encoder serves them all, so
// a failed input must not spoil the next.
TEST(CaptureThroughTheEngine, BadInputNamesAndOptionsReachLastErrMsg)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-test-env.sh";
    TFFEncoder encoder(nullptr);
    ASSERT_TRUE(encoder.LoadAVLib("")) << encoder.LastErrMsg();
    // The cases select the device with -f gdicapture, so it is registered before the first
    // AddTask.
    register_gdi_capture();
    struct Case {
        const char *name;
        const char *options;
        // Looked for anywhere within LastErrMsg, so the engine may put words of its own around the
        // device's.
        const char *message;
    } cases[] = {
        {"video=12ab", "-f gdicapture", "\"video=12ab\": '12ab' is not a valid integer value"},
        {"video=0", "-f gdicapture -framerate abc", "Could not parse framerate \"abc\"."},
        {"video=0", "-f gdicapture -video_size abc", "Could not parse video size \"abc\"."},
        {"video=0", "-f gdicapture -capture_offset 100;50", "Could not parse capture-offset \"100;50\"."},
        {"video=0", "-f gdicapture -capture_offset 1920,0 -video_size 640x480 -capture_flags +checkbound",
         "Invalid offset 1920,0 or size 640x480, aborting."},
        {"video=0:audio=", "-f gdicapture -sample_fmt flt", "Invalid sample format: \"flt\", it should be u8 or s16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_LT(encoder.AddTask(c.name, {c.options}), 0);
        EXPECT_NE(encoder.LastErrMsg().find(c.message), std::string::npos) << encoder.LastErrMsg();
        // Nothing is left open.
        EXPECT_FALSE(encoder.Working());
        // Clearing after each failure gives the next case an encoder without tasks, and shows that
        // a refused input does not block clearing.
        EXPECT_TRUE(encoder.ClearTasks()) << encoder.LastErrMsg();
    }
}

}  // namespace
