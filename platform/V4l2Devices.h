// The cameras of the system: V4L2 devices that capture video.
#pragma once

#include <string>
#include <vector>

struct V4l2Device {
    std::string path;  // e.g. "/dev/video0"
    std::string card;  // the driver's card name, e.g. "Integrated Camera"
};

// Scans dir for "video<N>" nodes in ascending N, asks each for its
// capabilities (VIDIOC_QUERYCAP) and keeps those whose device capabilities
// include single-planar video capture (metadata and output nodes of the same
// camera are left out). Nodes that cannot be opened or queried are skipped.
// Returns false when dir cannot be read. Thread-safe.
bool ListV4l2CaptureDevices(std::vector<V4l2Device> &out, const std::string &dir = "/dev");
