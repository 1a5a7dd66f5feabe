/*
 * Derives all colours of the program from a fixed set of pink base colours by turning their hue. A
 * change goes through the one instance in three steps: BeginUpdate(), SetHueOffset(), EndUpdate().
 * Nothing on screen changes until the last step, which rebuilds the palette and the style sheet
 * and hands both to the application.
 */
#include "ui/Skin.h"

#include <QApplication>
#include <QPalette>

Skin &Skin::Instance()
{
    // Created on the first call and kept until the program ends.
    static Skin skin;
    return skin;
}

QColor Skin::Color(const char *base) const
{
    QColor c(QString::fromLatin1(base));
    int h, s, v, a;
    c.getHsv(&h, &s, &v, &a);
    // Qt reports a hue of -1 for colours without one; adding the offset to it would give the grey
    // a place on the colour wheel.
    if (h < 0)  // grey: no hue to turn
        return c;
    // Saturation, value and alpha stay, so light tones remain light. The remainder wraps the sum
    // round the wheel: hue 340 with an offset of 40 gives 380 and so 20. An offset of 360 looks
    // the same as 0.
    return QColor::fromHsv((h + hueOffset_) % 360, s, v, a);
}

QString Skin::StyleSheet() const
{
    auto c = [this](const char *base) { return Color(base).name(); };
    // The markers %1 to %9 are colour slots used many times over, for example %3 for the accent
    // and %6 for borders. White and the translucent white hover shades are written out and do not
    // follow the hue. Later rules override earlier ones of equal weight: the settings button first
    // shares the push button's gradient and is then made transparent.
    QString sheet = QStringLiteral(R"(
QWidget { color: %1; font-family: "Tahoma", "DejaVu Sans", "Noto Sans CJK SC"; font-size: 11px; }
QWidget#ClientArea, QDialog, QWidget#TForm5, QWidget#TForm6 { background: %2; }
QWidget#TitleBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4); }
QWidget#TitleBar QLabel { color: white; }
QGroupBox { background: %5; border: 1px solid %6; border-radius: 6px; margin-top: 0px; padding-top: 22px; }
QGroupBox::title { subcontrol-origin: border; subcontrol-position: top center; padding: 3px 10px;
                   color: white; background: %3; border-bottom-left-radius: 6px; border-bottom-right-radius: 6px; }
QPushButton, QToolButton#SettingButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %7, stop:1 %3);
                   color: white; border: 1px solid %4; border-radius: 4px; padding: 2px 6px; }
QPushButton:hover, QToolButton#SettingButton:hover { background: %7; }
QPushButton:disabled { background: %8; color: %9; border-color: %8; }
QToolButton#SettingButton { background: transparent; border: none; font-size: 11px; }
QToolButton#SettingButton:hover { background: rgba(255,255,255,40); }
QToolButton#SettingButton::menu-indicator { image: none; width: 0px; }
QToolButton#TitleButton { background: transparent; border: none; color: white; font-size: 14px; }
QToolButton#TitleButton:hover { background: rgba(255,255,255,60); }
QLineEdit, QComboBox { background: white; border: 1px solid %6; border-radius: 3px; padding: 1px 3px; }
QLineEdit:focus, QComboBox:focus { border-color: %3; }
QRadioButton, QCheckBox { background: transparent; outline: none; }
QRadioButton::indicator:checked, QCheckBox::indicator:checked { background: %3; border: 2px solid white; }
QRadioButton::indicator, QCheckBox::indicator { width: 11px; height: 11px; border: 1px solid %4; background: white; }
QRadioButton::indicator { border-radius: 6px; }
QCheckBox::indicator { border-radius: 2px; }
QRadioButton::indicator:checked { outline: none; border: 3px solid white; background: %3; width: 7px; height: 7px; }
QSlider::groove:horizontal { height: 6px; background: %6; border-radius: 3px; }
QSlider::sub-page:horizontal { background: %3; border-radius: 3px; }
QSlider::handle:horizontal { width: 12px; margin: -5px 0; background: white; border: 2px solid %3; border-radius: 7px; }
QMenu { background: white; border: 1px solid %6; }
QMenu::item { padding: 5px 24px; }
QMenu::item:selected { background: %7; color: white; }
QMenu::separator { height: 1px; background: %6; margin: 3px 6px; }
)");
    // One call with nine arguments fills the slots by number, the first into %1 and the last into
    // %9, so the order here must match the sheet.
    return sheet.arg(c("#6a2c4a"), c("#fff0f6"), c("#ec407a"), c("#c2185b"), c("#fffafc"),
                     c("#f8bbd0"), c("#f48fb1"), c("#f3d3df"), c("#a88a96"));
}

void Skin::EndUpdate()
{
    // The palette reaches what is painted from palette colours and not from a rule of the sheet.
    // It repeats the same base colours, so a base changed in StyleSheet() has to be changed here
    // too.
    QPalette pal;
    pal.setColor(QPalette::Window, Color("#fff0f6"));
    pal.setColor(QPalette::WindowText, Color("#6a2c4a"));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Color("#6a2c4a"));
    pal.setColor(QPalette::Button, Color("#f48fb1"));
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Highlight, Color("#ec407a"));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(pal);
    qApp->setStyleSheet(StyleSheet());
    // Cleared last, so that Changing() still answers true to code that runs while the windows are
    // being restyled.
    changing_ = false;
}
