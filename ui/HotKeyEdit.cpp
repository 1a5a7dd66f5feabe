/*
 * Turns key presses into a hotkey value, with the virtual-key code in the low byte and the
 * modifiers above it, and shows it as text. The text and value_ may differ for a while: with only
 * modifiers held, the box shows them while value_ keeps the last complete hotkey. Releasing a
 * modifier, losing the focus or changing the language brings back the text of value_.
 */
#include "ui/HotKeyEdit.h"

#include <QEvent>
#include <QKeyEvent>

#include "state/HotKeys.h"

namespace {

QString KeyText(uint8_t vk)
{
    const char *name = hotkeys::KeyName(vk);
    return name ? QString::fromLatin1(name) : QStringLiteral("#%1").arg(vk);
}

bool IsModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R;
}

uint16_t ModifierBits(Qt::KeyboardModifiers mods)
{
    return hotkeys::ValueOf(
        {bool(mods & Qt::ShiftModifier), bool(mods & Qt::ControlModifier), bool(mods & Qt::AltModifier)}, 0);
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
    const hotkeys::TModifiers mods = hotkeys::ModifiersOf(value);
    if (mods.Ctrl)
        parts << QStringLiteral("Ctrl");
    if (mods.Shift)
        parts << QStringLiteral("Shift");
    if (mods.Alt)
        parts << QStringLiteral("Alt");
    uint8_t vk = value & 0xFF;
    if (vk)
        parts << KeyText(vk);
    else if (!parts.isEmpty())
        parts << QString();
    if (parts.isEmpty())
        return tr("无");
    // For Ctrl alone the empty last part gives "Ctrl + ", trimmed to "Ctrl +", so the box shows
    // that a key is still to come.
    return parts.join(QStringLiteral(" + ")).trimmed();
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
    uint8_t vk = hotkeys::KeyOfQtKey(key, event->modifiers() & Qt::KeypadModifier);
    // Backspace, Delete or Escape alone empty the box, as a hotkey box does.
    if (mods == 0 && (vk == 0x08 || vk == 0x2E || vk == 0x1B))
        vk = 0;
    // A code of 0 has two meanings here: an emptying key goes on and stores 0, an unknown key
    // returns. With a modifier held, as in Ctrl + Delete, the key keeps its code and becomes a
    // hotkey.
    if (vk == 0 && !(mods == 0 && (key == Qt::Key_Backspace || key == Qt::Key_Delete ||
                                   key == Qt::Key_Escape)))
        return;  // a key without a virtual-key code changes nothing
    uint16_t value = vk ? uint16_t(mods | vk) : 0;
    value_ = value;
    Show(value);
    // Emitted for each accepted key, even if it gives the value already held.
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
    // The base handler is left out, so a click takes the focus without placing a cursor or
    // selecting text.
    setFocus(Qt::MouseFocusReason);
}

void HotKeyEdit::contextMenuEvent(QContextMenuEvent *) {}

bool HotKeyEdit::event(QEvent *event)
{
    // When the focus goes while a modifier is down, its release arrives elsewhere, and "Alt +"
    // would stay in the box.
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::LanguageChange)
        Show(value_);
    return QLineEdit::event(event);
}
