/*
 * Defines the two hotkey settings, whose defaults need the virtual-key header.
 */
#include "state/SettingsKeys.h"

#include "platform/VirtualKeys.h"

namespace cfg {

const IntKey kStartPauseHotKey{"hotkey1", hotkey::kDefaultStartPause};
const IntKey kStopHotKey{"hotkey2", hotkey::kDefaultStop};

}  // namespace cfg
