#include "ui/HotKeyEdit.h"

#include <QEvent>
#include <QKeyEvent>

#include "platform/VirtualKeys.h"

namespace {

QString KeyText(uint8_t vk)
{
    const TVirtualKey *k = FindVirtualKey(vk);
    return k ? QString::fromLatin1(k->Name) : QStringLiteral("#%1").arg(vk);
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
        bits |= hotkey::kShift;
    if (mods & Qt::ControlModifier)
        bits |= hotkey::kCtrl;
    if (mods & Qt::AltModifier)
        bits |= hotkey::kAlt;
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
    if (value & hotkey::kCtrl)
        parts << QStringLiteral("Ctrl");
    if (value & hotkey::kShift)
        parts << QStringLiteral("Shift");
    if (value & hotkey::kAlt)
        parts << QStringLiteral("Alt");
    uint8_t vk = value & 0xFF;
    if (vk)
        parts << KeyText(vk);
    else if (!parts.isEmpty())
        parts << QString();
    if (parts.isEmpty())
        return tr("无");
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
    uint8_t vk = VirtualKeyOfQtKey(key, event->modifiers() & Qt::KeypadModifier);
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
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::LanguageChange)
        Show(value_);
    return QLineEdit::event(event);
}
