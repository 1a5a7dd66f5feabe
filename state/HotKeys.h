// A 16-bit hotkey value as the hotkey boxes and the settings hold it, for
// the windows: its modifiers, the name of its key and the key a toolkit key
// code stands for. The key table behind it is platform/VirtualKeys.h.
#pragma once

#include <cstdint>

namespace hotkeys {

struct TModifiers {
    bool Shift = false, Ctrl = false, Alt = false;
};

// The modifiers a value holds.
TModifiers ModifiersOf(uint16_t value);
// The value of the modifiers and a virtual-key code (0: the modifiers only).
uint16_t ValueOf(TModifiers modifiers, uint8_t vk);
// The name a hotkey box shows for a virtual-key code; null when the table
// has none.
const char *KeyName(uint8_t vk);
// The virtual-key code of a key the toolkit reported (with or without Shift
// held); 0 when the table has none.
uint8_t KeyOfQtKey(int qtKey, bool keypad);

}  // namespace hotkeys
