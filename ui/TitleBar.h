// The title area the skin draws in place of the system's: caption, subtitle,
// the settings button with its menu, and the minimise and close buttons.
// Dragging it moves the window.
#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 35;

    // settingsMenu may be null for windows without a settings button.
    TitleBar(QWidget *window, const QString &caption, const QString &subtitle,
             QMenu *settingsMenu, bool minimiseButton);

    QLabel *FormCaption = nullptr;
    QLabel *FormSubTitle = nullptr;
    QToolButton *SettingButton = nullptr;
    QToolButton *MinimiseButton = nullptr;
    QToolButton *CloseButton = nullptr;

    // Redraws the glyphs in the current skin colours.
    void UpdateGlyphs();

protected:
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void RetranslateUi();
    QWidget *window_;
    QPoint dragOffset_;
    bool pressed_ = false;   // the left button went down on the bar
    bool dragging_ = false;  // moving the window here (no window manager move)
};
