// A camera that has gone since the device lists were built fails the start
// of a camera recording with a message that names it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "state/DeviceLists.h"
#include "state/SharedState.h"
#include "encoder/FFEncoder.h"
#include "recording/JobBuilder.h"
#include "support/FakeDeviceList.h"

namespace {

TEST(CameraJob, AGoneCameraFailsTheStartNamingIt)
{
    // A camera list whose only camera has gone.
    FakeDeviceList devices({{"Gone Camera", "/dev/video77"}}, {});
    pub::SetCaptureDeviceEnumerator(&devices);
    pub::BuildDeviceLists();
    pub::CaptureMode = TCaptureMode::Camera;
    pub::Container = TContainer::Mp4;
    pub::Quality = TQuality::High;
    pub::WatermarkMode = TWatermarkMode::Off;
    pub::VideoDeviceIndex = 0;
    pub::AudioDeviceIndex = -1;

    TFFEncoder enc(nullptr);
    ASSERT_TRUE(enc.LoadAVLib("")) << enc.LastErrMsg();
    std::atomic<int32_t> pause{0};
    std::string message;
    TJobTarget target;
    target.Encoder = &enc;
    target.PauseFlag = &pause;
    target.ShowMessage = [&](const std::string &m) { message = m; };
    EXPECT_FALSE(StartRecordingJob(target, "/tmp/kestrova-camera-never.mp4", 0, 0, 0, 0));
    EXPECT_EQ(message, "无法打开摄像头“Gone Camera”，它可能已被拔出（设备不存在）。");
    EXPECT_FALSE(enc.Working());
    pub::SetCaptureDeviceEnumerator(nullptr);
}

}  // namespace
