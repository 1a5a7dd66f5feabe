// The glyph list of the windows: pictures drawn from the FontAwesome 4.7
// icon font, each with its code point and scale.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class CharImageList {
public:
    static constexpr int kCount = 12;
    // Size in pixels of a glyph of scale 1.0.
    static constexpr int kBaseSize = 32;

    // The icon font's family name, or empty when the font is not installed.
    static QString FontFamily();
    static char16_t CodePoint(int index);
    static double Scale(int index);
    // The glyph drawn in colour, kBaseSize * scale pixels high.
    static QIcon Glyph(int index, const QColor &color = Qt::white);
};
