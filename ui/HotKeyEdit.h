// A hotkey box: holds a 16-bit hotkey value (state/HotKeys.h), shows
// it readably ("Alt + F1") and turns the key presses it receives into such a
// value.
#pragma once

#include <cstdint>

#include <QLineEdit>

class HotKeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit HotKeyEdit(QWidget *parent = nullptr);

    uint16_t HotKey() const { return value_; }
    // Sets the value without counting as a user change: no changed signal.
    void SetHotKey(uint16_t value);

    // The readable form of a value, e.g. "Ctrl + Shift + A"; "无" for none
    // (in the language of the windows).
    static QString Text(uint16_t value);

signals:
    // The user changed the value.
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Show(uint16_t value);
    uint16_t value_ = 0;
};
