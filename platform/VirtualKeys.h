// The keys a hotkey can hold, in one table: the Windows virtual-key code
// (the numbering of saved hotkey values, so they keep their meaning), the
// name a hotkey box shows, the toolkit's key code and the X key symbol. The
// hotkey boxes, the settings and the key grabs all go by this table.
#pragma once

#include <cstdint>

// Bits of a 16-bit hotkey value: the low byte is the virtual-key code.
namespace hotkey {
constexpr uint16_t kShift = 0x2000;
constexpr uint16_t kCtrl = 0x4000;
constexpr uint16_t kAlt = 0x8000;
// The bits a value may have; others in a saved value are dropped.
constexpr uint16_t kValueMask = kShift | kCtrl | kAlt | 0xFF;
// Defaults: Alt+F1 start/pause, Alt+F2 stop.
constexpr uint16_t kDefaultStartPause = kAlt | 0x70;
constexpr uint16_t kDefaultStop = kAlt | 0x71;

// Bits of the modifier set a key grab takes (GlobalHotKeys, the portal's
// trigger text), numbered as Windows' MOD_ALT, MOD_CONTROL, MOD_SHIFT.
constexpr uint16_t kModAlt = 1;
constexpr uint16_t kModCtrl = 2;
constexpr uint16_t kModShift = 4;
// Each bit of a value with its bit of the modifier set.
struct TModifierBit {
    uint16_t Value;
    uint16_t Grab;
};
constexpr TModifierBit kModifierBits[] = {{kAlt, kModAlt}, {kCtrl, kModCtrl}, {kShift, kModShift}};
}  // namespace hotkey

struct TVirtualKey {
    uint8_t Vk;
    const char *Name;     // as a hotkey box shows it
    int QtKey;            // Qt::Key value
    int ShiftedQtKey;     // what the toolkit reports with Shift held (US layout); 0: QtKey
    bool Keypad;          // QtKey means this key only from the numeric keypad
    unsigned long KeySym; // X key symbol
};

// The entry of a virtual-key code; null when the table has none.
const TVirtualKey *FindVirtualKey(uint8_t vk);
// The virtual-key code of a key the toolkit reported (with or without Shift
// held); 0 when the table has none.
uint8_t VirtualKeyOfQtKey(int qtKey, bool keypad);

// A saved hotkey value as a box holds it: the bits outside kValueMask
// dropped. A value that is no combination of a key of the table (none, a
// negative number, an unknown key) gives def instead, so that nothing
// invalid is grabbed or written back.
uint16_t SavedHotKeyOr(int value, uint16_t def);
