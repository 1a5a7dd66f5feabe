/*
 * Collects the matching names first, sorts them by number and only then opens each node to ask
 * what it is. Sorting on the number puts video2 before video10, which sorting by name would not.
 */
#include "platform/V4l2Devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// N of "video<N>", or -1 for any other name.
long VideoNodeNumber(const char *name)
{
    if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0')
        return -1;
    long n = 0;
    for (const char *p = name + 5; *p; ++p) {
        // The bound is tested before a digit is added, so n never exceeds 10000009 and cannot
        // overflow.
        if (*p < '0' || *p > '9' || n > 1000000)
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// The card name of a capture node, or false when it is none.
bool QueryCaptureCard(const std::string &path, std::string &card)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap{};
    int r;
    do {
        r = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
    } while (r < 0 && errno == EINTR);
    ::close(fd);
    if (r < 0)
        return false;
    // capabilities describes the whole device and device_caps just this node, where the driver
    // fills it in.
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
        return false;
    const char *text = reinterpret_cast<const char *>(cap.card);
    // The length is capped at the field's size, in case the name fills it without a terminating
    // zero.
    card.assign(text, strnlen(text, sizeof cap.card));
    return true;
}

}  // namespace

// Appends to out without clearing it. True with nothing added means that dir was readable but held
// no capture device.
bool ListV4l2CaptureDevices(std::vector<V4l2Device> &out, const std::string &dir)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<std::pair<long, std::string>> nodes;
    while (dirent *e = ::readdir(d)) {
        long n = VideoNodeNumber(e->d_name);
        if (n >= 0)
            nodes.emplace_back(n, dir + "/" + e->d_name);
    }
    ::closedir(d);
    std::sort(nodes.begin(), nodes.end());
    for (auto &[n, path] : nodes) {
        std::string card;
        if (QueryCaptureCard(path, card))
            out.push_back({path, card});
    }
    return true;
}
