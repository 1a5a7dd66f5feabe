// Indexes into the windows' glyph list (ui/Glyphs.h), named once for every
// window that shows one.
#pragma once

enum TGlyphIndex : int {
    kGlyphRecord = 0,  // play
    kGlyphPause = 1,   // the record button while recording
    kGlyphStop = 2,
    kGlyphSettings = 3,
    kGlyphPreview = 4,
    kGlyphWatermark = 5,  // choose a watermark picture
};
