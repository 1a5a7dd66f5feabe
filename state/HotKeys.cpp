/*
 * Splits a 16-bit hotkey into modifier flags, joins the flags with an 8-bit key code by OR, and
 * passes key names and toolkit codes to the virtual-key table.
 */
#include "state/HotKeys.h"

#include "platform/VirtualKeys.h"

namespace hotkeys {

TModifiers ModifiersOf(uint16_t value)
{
    return {(value & hotkey::kShift) != 0, (value & hotkey::kCtrl) != 0, (value & hotkey::kAlt) != 0};
}

uint16_t ValueOf(TModifiers modifiers, uint8_t vk)
{
    uint16_t value = vk;
    if (modifiers.Shift)
        value |= hotkey::kShift;
    if (modifiers.Ctrl)
        value |= hotkey::kCtrl;
    if (modifiers.Alt)
        value |= hotkey::kAlt;
    // Without modifiers this is the bare key code.
    return value;
}

const char *KeyName(uint8_t vk)
{
    const TVirtualKey *k = FindVirtualKey(vk);
    return k ? k->Name : nullptr;
}

uint8_t KeyOfQtKey(int qtKey, bool keypad)
{
    return VirtualKeyOfQtKey(qtKey, keypad);
}

}  // namespace hotkeys
