#include "ui/HotKeyEdit.h"

#include <QKeyEvent>

namespace {

struct KeyName {
    uint8_t vk;
    const char *name;
};

// Names of the virtual keys that are not letters, digits or function keys.
constexpr KeyName kKeyNames[] = {
    {0x08, "BkSp"},  {0x09, "Tab"},    {0x0D, "Enter"},  {0x13, "Pause"},  {0x14, "Caps Lock"},
    {0x1B, "Esc"},   {0x20, "Space"},  {0x21, "PgUp"},   {0x22, "PgDn"},   {0x23, "End"},
    {0x24, "Home"},  {0x25, "Left"},   {0x26, "Up"},     {0x27, "Right"},  {0x28, "Down"},
    {0x2C, "Print Screen"}, {0x2D, "Ins"}, {0x2E, "Del"}, {0x6A, "Num *"}, {0x6B, "Num +"},
    {0x6D, "Num -"}, {0x6E, "Num Del"}, {0x6F, "Num /"}, {0x90, "Num Lock"}, {0x91, "Scroll Lock"},
    {0xBA, ";"},     {0xBB, "="},      {0xBC, ","},      {0xBD, "-"},      {0xBE, "."},
    {0xBF, "/"},     {0xC0, "`"},      {0xDB, "["},      {0xDC, "\\"},     {0xDD, "]"},
    {0xDE, "'"},
};

QString KeyText(uint8_t vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return QString(QChar(vk));
    if (vk >= 0x70 && vk <= 0x87)
        return QStringLiteral("F%1").arg(vk - 0x70 + 1);
    if (vk >= 0x60 && vk <= 0x69)
        return QStringLiteral("Num %1").arg(vk - 0x60);
    for (const KeyName &k : kKeyNames)
        if (k.vk == vk)
            return QString::fromLatin1(k.name);
    return QStringLiteral("#%1").arg(vk);
}

bool IsModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R;
}

uint16_t ModifierBits(Qt::KeyboardModifiers mods)
{
    uint16_t bits = 0;
    if (mods & Qt::ShiftModifier)
        bits |= HotKeyEdit::kShift;
    if (mods & Qt::ControlModifier)
        bits |= HotKeyEdit::kCtrl;
    if (mods & Qt::AltModifier)
        bits |= HotKeyEdit::kAlt;
    return bits;
}

}  // namespace

HotKeyEdit::HotKeyEdit(QWidget *parent) : QLineEdit(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    Show(0);
}

void HotKeyEdit::SetHotKey(uint16_t value)
{
    value_ = value;
    Show(value);
}

QString HotKeyEdit::Text(uint16_t value)
{
    QStringList parts;
    if (value & kCtrl)
        parts << QStringLiteral("Ctrl");
    if (value & kShift)
        parts << QStringLiteral("Shift");
    if (value & kAlt)
        parts << QStringLiteral("Alt");
    uint8_t vk = value & 0xFF;
    if (vk)
        parts << KeyText(vk);
    else if (!parts.isEmpty())
        parts << QString();
    if (parts.isEmpty())
        return QStringLiteral("无");
    return parts.join(QStringLiteral(" + ")).trimmed();
}

uint8_t HotKeyEdit::VirtualKeyOf(int key, bool keypad)
{
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint8_t(0x60 + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint8_t('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint8_t('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return uint8_t(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return keypad ? 0x6E : 0x2E;
    case Qt::Key_Asterisk: return keypad ? 0x6A : 0;
    case Qt::Key_Plus: return keypad ? 0x6B : 0xBB;
    case Qt::Key_Minus: return keypad ? 0x6D : 0xBD;
    case Qt::Key_Slash: return keypad ? 0x6F : 0xBF;
    case Qt::Key_Period: return keypad ? 0x6E : 0xBE;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma: case Qt::Key_Less: return 0xBC;
    case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 0xDE;
    default: return 0;
    }
}

void HotKeyEdit::Show(uint16_t value)
{
    setText(Text(value));
}

void HotKeyEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const uint16_t mods = ModifierBits(event->modifiers());
    if (IsModifierKey(key)) {
        // Only modifiers so far: show them, the value waits for a key.
        Show(mods);
        return;
    }
    uint8_t vk = VirtualKeyOf(key, event->modifiers() & Qt::KeypadModifier);
    // Backspace, Delete or Escape alone empty the box, as a hotkey box does.
    if (mods == 0 && (vk == 0x08 || vk == 0x2E || vk == 0x1B))
        vk = 0;
    if (vk == 0 && !(mods == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete ||
                                   key == Qt::Key_Escape)))
        return;  // a key without a virtual-key code changes nothing
    uint16_t value = vk ? uint16_t(mods | vk) : 0;
    value_ = value;
    Show(value);
    emit changed();
}

void HotKeyEdit::keyReleaseEvent(QKeyEvent *event)
{
    // Modifiers released without a key: show the value held again.
    if (IsModifierKey(event->key()))
        Show(value_);
}

void HotKeyEdit::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
}

void HotKeyEdit::contextMenuEvent(QContextMenuEvent *) {}

bool HotKeyEdit::event(QEvent *event)
{
    if (event->type() == QEvent::FocusOut)
        Show(value_);
    return QLineEdit::event(event);
}
