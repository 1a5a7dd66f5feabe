// Lists of cameras and sound inputs.
#include "app/Pub.h"

namespace pub {

void BuildDeviceLists()
{
    VideoDeviceList = std::make_unique<std::vector<std::string>>();
    AudioDeviceList = std::make_unique<std::vector<std::string>>();
    VideoDeviceIndex = -1;
    AudioDeviceIndex = -1;
}

}  // namespace pub
