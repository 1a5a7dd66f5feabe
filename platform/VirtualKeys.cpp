/*
 * Ties virtual key codes to a display name, a Qt key and an X keysym in one table, and searches it
 * by code or by Qt key. Both searches run from the front and return the first match, so the order
 * of the rows is part of the behaviour. SavedHotKeyOr uses the search by code to reject stored hot
 * keys whose key is not in the table.
 */
#include "platform/VirtualKeys.h"

#include <X11/keysym.h>
#include <vector>

#include <QtCore/qnamespace.h>

namespace {

// Fixed rows come first, then runs in which code, Qt key and keysym rise together. A 0 in the
// fourth place means that Shift yields no other Qt key. A code may stand in two rows, as 0x0D does
// for Return and Enter, so that either Qt key leads to it.
std::vector<TVirtualKey> BuildTable()
{
    std::vector<TVirtualKey> t = {
        {0x08, "BkSp", Qt::Key_Backspace, 0, false, XK_BackSpace},
        {0x09, "Tab", Qt::Key_Tab, Qt::Key_Backtab, false, XK_Tab},
        {0x0D, "Enter", Qt::Key_Return, 0, false, XK_Return},
        {0x0D, "Enter", Qt::Key_Enter, 0, false, XK_Return},
        {0x13, "Pause", Qt::Key_Pause, 0, false, XK_Pause},
        {0x14, "Caps Lock", Qt::Key_CapsLock, 0, false, XK_Caps_Lock},
        {0x1B, "Esc", Qt::Key_Escape, 0, false, XK_Escape},
        {0x20, "Space", Qt::Key_Space, 0, false, XK_space},
        {0x21, "PgUp", Qt::Key_PageUp, 0, false, XK_Prior},
        {0x22, "PgDn", Qt::Key_PageDown, 0, false, XK_Next},
        {0x23, "End", Qt::Key_End, 0, false, XK_End},
        {0x24, "Home", Qt::Key_Home, 0, false, XK_Home},
        {0x25, "Left", Qt::Key_Left, 0, false, XK_Left},
        {0x26, "Up", Qt::Key_Up, 0, false, XK_Up},
        {0x27, "Right", Qt::Key_Right, 0, false, XK_Right},
        {0x28, "Down", Qt::Key_Down, 0, false, XK_Down},
        {0x2C, "Print Screen", Qt::Key_Print, 0, false, XK_Print},
        {0x2D, "Ins", Qt::Key_Insert, 0, false, XK_Insert},
        {0x2E, "Del", Qt::Key_Delete, 0, false, XK_Delete},
        {0x6A, "Num *", Qt::Key_Asterisk, 0, true, XK_KP_Multiply},
        {0x6B, "Num +", Qt::Key_Plus, 0, true, XK_KP_Add},
        {0x6C, "Num ,", Qt::Key_Comma, 0, true, XK_KP_Separator},
        {0x6D, "Num -", Qt::Key_Minus, 0, true, XK_KP_Subtract},
        {0x6E, "Num Del", Qt::Key_Period, 0, true, XK_KP_Decimal},
        {0x6E, "Num Del", Qt::Key_Delete, 0, true, XK_KP_Decimal},
        {0x6F, "Num /", Qt::Key_Slash, 0, true, XK_KP_Divide},
        {0x90, "Num Lock", Qt::Key_NumLock, 0, false, XK_Num_Lock},
        {0x91, "Scroll Lock", Qt::Key_ScrollLock, 0, false, XK_Scroll_Lock},
        {0xBA, ";", Qt::Key_Semicolon, Qt::Key_Colon, false, XK_semicolon},
        {0xBB, "=", Qt::Key_Equal, Qt::Key_Plus, false, XK_equal},
        {0xBC, ",", Qt::Key_Comma, Qt::Key_Less, false, XK_comma},
        {0xBD, "-", Qt::Key_Minus, Qt::Key_Underscore, false, XK_minus},
        {0xBE, ".", Qt::Key_Period, Qt::Key_Greater, false, XK_period},
        {0xBF, "/", Qt::Key_Slash, Qt::Key_Question, false, XK_slash},
        {0xC0, "`", Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, false, XK_grave},
        {0xDB, "[", Qt::Key_BracketLeft, Qt::Key_BraceLeft, false, XK_bracketleft},
        {0xDC, "\\", Qt::Key_Backslash, Qt::Key_Bar, false, XK_backslash},
        {0xDD, "]", Qt::Key_BracketRight, Qt::Key_BraceRight, false, XK_bracketright},
        {0xDE, "'", Qt::Key_Apostrophe, Qt::Key_QuoteDbl, false, XK_apostrophe},
    };
    static const char *const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                          "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    // For i = 2 this gives 0x43, "C", Qt::Key_C and XK_c; the keysym is the lower-case one.
    for (int i = 0; i < 26; ++i)
        t.push_back({uint8_t('A' + i), letters[i], Qt::Key_A + i, 0, false, XK_a + unsigned(i)});
    // Shift with a digit gives its symbol (US layout).
    static const char *const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Indexed by the digit itself, so the symbol of 0 comes first.
    static const int shiftedDigits[] = {Qt::Key_ParenRight, Qt::Key_Exclam,      Qt::Key_At,        Qt::Key_NumberSign,
                                        Qt::Key_Dollar,     Qt::Key_Percent,     Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                        Qt::Key_Asterisk,   Qt::Key_ParenLeft};
    for (int i = 0; i < 10; ++i)
        t.push_back({uint8_t('0' + i), digits[i], Qt::Key_0 + i, shiftedDigits[i], false, XK_0 + unsigned(i)});
    static const char *const keypad[] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                         "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};
    // These share their Qt keys with the main digits, and only the keypad flag tells them apart:
    // Qt::Key_5 is 0x65 with it and 0x35 without.
    for (int i = 0; i < 10; ++i)
        t.push_back({uint8_t(0x60 + i), keypad[i], Qt::Key_0 + i, 0, true, XK_KP_0 + unsigned(i)});
    static const char *const functions[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                            "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                            "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    // The last one, F24, gets 0x70 + 23 = 0x87, which stays below Num Lock at 0x90.
    for (int i = 0; i < 24; ++i)
        t.push_back({uint8_t(0x70 + i), functions[i], Qt::Key_F1 + i, 0, false, XK_F1 + unsigned(i)});
    return t;
}

const std::vector<TVirtualKey> &Table()
{
    // Built once, on first use, and not changed afterwards, so the pointers that FindVirtualKey
    // returns into it stay valid.
    static const std::vector<TVirtualKey> table = BuildTable();
    return table;
}

}  // namespace

// Returns null for a code without a row. Where a code has two rows the earlier one is returned, so
// 0x0D gives the Qt::Key_Return row.
const TVirtualKey *FindVirtualKey(uint8_t vk)
{
    for (const TVirtualKey &k : Table())
        if (k.Vk == vk)
            return &k;
    return nullptr;
}

// With keypad set, Qt::Key_Delete is found in the first pass as 0x6E, while Qt::Key_Left has no
// keypad row and comes out of the second as 0x25. Shifted keys match too: Qt::Key_Exclam gives
// 0x31, the code of the digit 1. The result is 0 when no row matches.
uint8_t VirtualKeyOfQtKey(int qtKey, bool keypad)
{
    // A keypad key first as the keypad's own; keys the keypad shares with
    // the main block (Enter, the arrows) then as those.
    for (bool pass : {keypad, false}) {
        for (const TVirtualKey &k : Table())
            if (k.Keypad == pass && (k.QtKey == qtKey || k.ShiftedQtKey == qtKey))
                return k.Vk;
        // Without keypad the second pass would only repeat the first.
        if (!keypad)
            break;
    }
    return 0;
}

// Falls back to def for zero, negative values and unknown keys. Only the low byte is looked up as
// a key code; the higher bits that the mask lets through are kept unchecked.
uint16_t SavedHotKeyOr(int value, uint16_t def)
{
    if (value <= 0)
        return def;
    const uint16_t kept = uint16_t(value & hotkey::kValueMask);
    return FindVirtualKey(uint8_t(kept & 0xFF)) ? kept : def;
}
