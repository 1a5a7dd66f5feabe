// The lists of cameras and sound inputs: the rules with a fake enumerator,
// and the real enumerator against the test sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "state/DeviceLists.h"
#include "state/SharedState.h"
#include "platform/V4l2Devices.h"
#include "support/Process.h"
#include "support/FakeDeviceList.h"
#include "support/TestSoundServer.h"

namespace {

using DeviceVec = std::vector<pub::CaptureDevice>;
using Texts = std::vector<std::string>;

// A list as its texts ("audio=Mic", "audio=电脑播放的声音 (Out)"), which
// the capture device's option strings and older lists use.
Texts ListedTexts(const std::vector<pub::TDeviceEntry> &list)
{
    // One text per entry in the same order, so a position in the result is also the index that
    // VideoDeviceId and AudioDeviceId take.
    Texts texts;
    for (const pub::TDeviceEntry &e : list)
        texts.push_back(pub::ListedText(e));
    return texts;
}

// Runs the list building against a scripted set of devices. The enumerator is a global that holds
// a pointer to the fixture's own fake, so TearDown must clear it: the fake dies with the fixture,
// and the SystemDeviceLists tests build their lists without installing one.
class DeviceListsTest : public ::testing::Test {
protected:
    FakeDeviceList fake;
    void SetUp() override { pub::SetCaptureDeviceEnumerator(&fake); }
    void TearDown() override { pub::SetCaptureDeviceEnumerator(nullptr); }
};

// The first three values after the name are what the fake reports; the rest is what
// BuildDeviceLists must make of it.
struct ListCase {
    const char *what;
    bool available;
    DeviceVec cameras, sounds;
    Texts videoList, audioList;
    // Position of the default entry, or -1 when the list is empty.
    int videoIndex, audioIndex;
    Texts videoIds, audioIds;  // per list entry
};

// Covers the order of the entries, the choice of the default and the id behind each entry,
// including lists that stay empty.
TEST_F(DeviceListsTest, BuildsListsAndDefaultIndexes)
{
    // Heads the sound list only when at least one named sound input exists. It pushes the devices
    // to index 1 and up, and its own id is the empty string.
    const std::string none = "不录制任何声音";
    // In the case with two outputs, the four devices take indexes 1 to 4 in the order reported,
    // and the pairs follow at 5 and 6. Both pairs use Mic B, the input flagged in the fourth
    // field, yet the default index stays 1, the first input that is no monitor. A pair carries the
    // id of its monitor, so ids can repeat: indexes 2 and 5 both give "a.monitor".
    const ListCase cases[] = {
        {"one camera, two microphones",
         true,
         {{"Cam", "/dev/video0"}},
         {{"Mic A", "alsa_input.a"}, {"Mic B", "alsa_input.b"}},
         {"video=Cam"},
         {none, "audio=Mic A", "audio=Mic B"},
         0,
         1,
         {"/dev/video0"},
         {"", "alsa_input.a", "alsa_input.b"}},
        {"no sound input: no no-sound entry",
         true,
         {{"Cam", "/dev/video0"}},
         {},
         {"video=Cam"},
         {},
         0,
         -1,
         {"/dev/video0"},
         {}},
        {"two identical cameras keep two entries and their own nodes",
         true,
         {{"USB Cam", "/dev/video0"}, {"USB Cam", "/dev/video2"}},
         {{"Monitor of Out", "out.monitor"}},
         {"video=USB Cam", "video=USB Cam"},
         {none, "audio=Monitor of Out"},
         0,
         1,
         {"/dev/video0", "/dev/video2"},
         {"", "out.monitor"}},
        {"nameless devices are skipped, the others kept in order",
         true,
         {{"", "/dev/video0"}, {"Cam", "/dev/video1"}},
         {{"B", "b"}, {"", "x"}, {"A", "a"}},
         {"video=Cam"},
         {none, "audio=B", "audio=A"},
         0,
         1,
         {"/dev/video1"},
         {"", "b", "a"}},
        {"only nameless sound inputs: empty list", true, {}, {{"", "x"}}, {}, {}, -1, -1, {}, {}},
        {"a monitor before a microphone: the microphone is the default",
         true,
         {},
         {{"Out", "out.monitor", true}, {"Mic", "mic"}},
         {},
         {none, "audio=电脑播放的声音 (Out)", "audio=Mic", "audio=电脑播放的声音 (Out) 与麦克风 (Mic)"},
         -1,
         2,
         {},
         {"", "out.monitor", "mic", "out.monitor"}},
        {"each output with the default microphone, after every single entry",
         true,
         {},
         {{"Mic A", "a"}, {"A", "a.monitor", true}, {"Mic B", "b", false, true}, {"B", "b.monitor", true}},
         {},
         {none, "audio=Mic A", "audio=电脑播放的声音 (A)", "audio=Mic B", "audio=电脑播放的声音 (B)",
          "audio=电脑播放的声音 (A) 与麦克风 (Mic B)", "audio=电脑播放的声音 (B) 与麦克风 (Mic B)"},
         -1,
         1,
         {},
         {"", "a", "a.monitor", "b", "b.monitor", "a.monitor", "b.monitor"}},
        {"only monitors: the first is the default",
         true,
         {},
         {{"A", "a.monitor", true}, {"B", "b.monitor", true}},
         {},
         {none, "audio=电脑播放的声音 (A)", "audio=电脑播放的声音 (B)"},
         -1,
         1,
         {},
         {"", "a.monitor", "b.monitor"}},
        {"system cannot be asked: both empty", false, {{"Cam", "/dev/video0"}}, {{"Mic", "m"}}, {}, {}, -1, -1, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake.available = c.available;
        fake.cameras = c.cameras;
        fake.sounds = c.sounds;
        // A stale value that no case expects, so an index left unwritten shows up, also where the
        // list ends up empty and -1 is due.
        pub::VideoDeviceIndex = 7;
        pub::AudioDeviceIndex = 7;
        pub::BuildDeviceLists();
        // Fatal on failure, because both pointers are dereferenced right below.
        ASSERT_TRUE(pub::VideoDeviceList && pub::AudioDeviceList);
        EXPECT_EQ(ListedTexts(*pub::VideoDeviceList), c.videoList);
        EXPECT_EQ(ListedTexts(*pub::AudioDeviceList), c.audioList);
        EXPECT_EQ(pub::VideoDeviceIndex, c.videoIndex);
        EXPECT_EQ(pub::AudioDeviceIndex, c.audioIndex);
        Texts videoIds, audioIds;
        // Counts over the expected size. Should the real list be shorter, the surplus indexes are
        // out of range and the comparison of the ids reports them.
        for (int i = 0; i < static_cast<int>(c.videoList.size()); ++i)
            videoIds.push_back(pub::VideoDeviceId(i));
        for (int i = 0; i < static_cast<int>(c.audioList.size()); ++i)
            audioIds.push_back(pub::AudioDeviceId(i));
        EXPECT_EQ(videoIds, c.videoIds);
        EXPECT_EQ(audioIds, c.audioIds);
        // Out of range gives an empty id on either side: -1 is what an empty list leaves as its
        // index, and the size is one past the last entry.
        EXPECT_EQ(pub::VideoDeviceId(-1), "");
        EXPECT_EQ(pub::AudioDeviceId(static_cast<int>(c.audioList.size())), "");
    }
}

// The result tells whether there were devices to go through, not whether any text was added.
TEST_F(DeviceListsTest, EnumerateAppendsAndReportsWhetherItRan)
{
    struct Case {
        const char *what;
        bool available;
        DeviceVec sounds;
        // The fake's sounds answer to category 1; 2 stands for a category that does not exist.
        int category;
        bool prefix;
        // An empty category gives false, while a category holding just a nameless device gives
        // true although the list stays as it was.
        bool result;
        Texts list;  // after appending to {"old"}
    } cases[] = {
        {"prefix on", true, {{"Mic", "m"}}, 1, true, true, {"old", "audio=Mic"}},
        {"prefix off", true, {{"Mic", "m"}}, 1, false, true, {"old", "Mic"}},
        {"empty category", true, {}, 1, true, false, {"old"}},
        {"all nameless: ran to its end", true, {{"", "m"}}, 1, true, true, {"old"}},
        {"no system", false, {{"Mic", "m"}}, 1, true, false, {"old"}},
        {"unknown category", true, {{"Mic", "m"}}, 2, true, false, {"old"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake.available = c.available;
        fake.sounds = c.sounds;
        // Starts with an entry in place, so the test sees that new texts go behind it and that a
        // call returning false leaves it alone.
        Texts list{"old"};
        EXPECT_EQ(pub::EnumerateCaptureDevices(list, c.category, c.prefix), c.result);
        EXPECT_EQ(list, c.list);
    }
}

TEST(SystemDeviceLists, ListsTheMonitorOfTheTestOutput)
{
    // Without the test server the names expected below do not exist, so the test is skipped
    // instead of failing.
    if (!HaveTestSoundServer())
        GTEST_SKIP() << "needs scripts/with-test-env.sh";
    pub::BuildDeviceLists();
    const Texts list = ListedTexts(*pub::AudioDeviceList);
    // At least the no-sound entry and one device; fatal, because list[0] is read next.
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], "不录制任何声音");
    EXPECT_EQ(pub::AudioDeviceIndex, 1);
    // Named after the output, as what the computer plays.
    auto it = std::find(list.begin(), list.end(), "audio=电脑播放的声音 (Kestrova_Null)");
    // Must hold before the iterator is turned into an index: the end iterator would give the
    // list's size, which names no entry.
    ASSERT_NE(it, list.end());
    EXPECT_EQ(pub::AudioDeviceId(static_cast<int>(it - list.begin())), "kestrova_null.monitor");
}

TEST(SystemDeviceLists, RealInputsComeFirstAndAreTheDefault)
{
    // Stays in scope to the end of the test, since the module is loaded into this server and the
    // list is read from it.
    TestSoundServer server;
    if (!server.Ready())
        GTEST_SKIP() << "cannot start a private pulseaudio";
    // A source of its own, added after the output whose monitor the
    // server lists first.
    ASSERT_NE(ShellOutput("pactl load-module module-null-source source_name=kestrova_mic "
                          "description=Kestrova_Mic"),
              "");
    // Has to come after the module is loaded, as the list is a snapshot of the sources present at
    // this moment.
    pub::BuildDeviceLists();
    // The microphone comes before the monitor here, whereas the fake's case with a monitor first
    // keeps the monitor at 1 and the microphone at 2. Putting real inputs first is therefore the
    // work of the real enumerator, not of BuildDeviceLists. The pair still follows the single
    // entries.
    EXPECT_EQ(ListedTexts(*pub::AudioDeviceList),
              (Texts{"不录制任何声音", "audio=Kestrova_Mic", "audio=电脑播放的声音 (Kestrova_Null)",
                     "audio=电脑播放的声音 (Kestrova_Null) 与麦克风 (Kestrova_Mic)"}));
    EXPECT_EQ(pub::AudioDeviceIndex, 1);
    EXPECT_EQ(pub::AudioDeviceId(1), "kestrova_mic");
    EXPECT_EQ(pub::AudioDeviceId(2), "kestrova_null.monitor");
}

TEST(SystemDeviceLists, NoSoundServerGivesAnEmptySoundListSilently)
{
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kestrova-no-server", 1);
    // Capturing begins before the build, so anything printed while connecting fails is caught and
    // compared with the empty string below.
    testing::internal::CaptureStderr();
    pub::BuildDeviceLists();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(pub::AudioDeviceList->empty());
    EXPECT_EQ(pub::AudioDeviceIndex, -1);
    EXPECT_EQ(pub::AudioDeviceId(1), "");
    EXPECT_EQ(said, "");
}

TEST(V4l2Devices, SkipsNodesThatAreNoCameras)
{
    // mkdtemp overwrites the X's in place, so afterwards dir holds the name of the folder really
    // created.
    std::string dir = ::testing::TempDir() + "kestrova-v4l2-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    // video0 has a fitting name but is a plain file, so it must be rejected by what it is; the
    // other two do not have the form "video" plus a number.
    for (const char *name : {"video0", "video1x", "videoX"})
        std::ofstream(dir + "/" + name) << "not a device";
    std::vector<V4l2Device> found;
    // A folder that can be read but holds no camera is a success with nothing found; a folder that
    // does not exist is a failure.
    EXPECT_TRUE(ListV4l2CaptureDevices(found, dir));
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(ListV4l2CaptureDevices(found, dir + "/missing"));
}

}  // namespace
