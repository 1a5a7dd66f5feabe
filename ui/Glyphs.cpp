/*
 * Renders icons by drawing single characters of an icon font onto transparent pixmaps. A table
 * gives each index its code point and scale, and an index outside the table yields 0 or an empty
 * icon. The font is looked up once, on first use, and the name found serves every later glyph.
 */
#include "ui/Glyphs.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

namespace {

struct GlyphEntry {
    char16_t code;
    double scale;
};

// Callers pass TGlyphIndex values as positions here, so the order of the first six rows must match
// that enum.
constexpr GlyphEntry kGlyphs[CharImageList::kCount] = {
    {0xF04B, 0.5},   // play: record
    {0xF04C, 0.5},   // pause: record button while recording
    {0xF04D, 0.5},   // stop
    {0xF03A, 1.0},   // list: settings
    {0xF01D, 0.59},  // play circle: preview
    {0xF03E, 0.59},  // picture: choose a watermark
    {0xF29A, 0.63},
    {0xF157, 0.67},
    {0xF09D, 0.5},
    {0xF0EA, 0.5},
    {0xF0F6, 0.5},
    {0xF0A4, 0.75},
};

const char *kFontFile = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";

}  // namespace

QString CharImageList::FontFamily()
{
    // An installed font is preferred to the file. A failed search is remembered too, as an empty
    // name, and is not tried again.
    static QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("FontAwesome")))
            return QStringLiteral("FontAwesome");
        int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
        QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return names.isEmpty() ? QString() : names.first();
    }();
    return family;
}

char16_t CharImageList::CodePoint(int index)
{
    return index >= 0 && index < kCount ? kGlyphs[index].code : 0;
}

double CharImageList::Scale(int index)
{
    return index >= 0 && index < kCount ? kGlyphs[index].scale : 0.0;
}

QIcon CharImageList::Glyph(int index, const QColor &color)
{
    if (index < 0 || index >= kCount)
        return {};
    // Pixmap and font share this size: scale 0.5 gives 16 pixels, 0.59 gives 18.88, rounded to 19.
    int size = qRound(kBaseSize * kGlyphs[index].scale);
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(FontFamily());
    font.setPixelSize(size);
    p.setFont(font);
    p.setPen(color);
    p.drawText(pix.rect(), Qt::AlignCenter, QString(QChar(kGlyphs[index].code)));
    p.end();
    return QIcon(pix);
}
