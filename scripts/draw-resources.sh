#!/bin/sh
# Draws the program's own pictures into resources/ (run by hand when the art
# changes; the PNG files are kept in the repository).
set -eu
cd "$(dirname "$0")/../resources"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# Built-in watermark: the product name on a translucent pink tag, 160 x 40.
convert -size 160x40 xc:none \
  -fill 'rgba(255,105,180,0.55)' -draw 'roundrectangle 0,0 159,39 10,10' \
  -font "$FONT" -pointsize 22 -fill 'rgba(255,255,255,0.95)' \
  -gravity center -annotate +0+0 'Kestrova' -strip PNG32:SoundTrack.png

# Floating picture: the name in pink letters above a strip of grass, 255 x 168.
convert -size 255x168 xc:none \
  -font "$FONT" -pointsize 40 -fill '#ff69b4' -stroke '#c2185b' -strokewidth 1 \
  -gravity north -annotate +0+40 'Kestrova' -stroke none \
  -fill '#5cb85c' -draw 'rectangle 0,132 254,167' \
  -fill '#4cae4c' -draw 'polygon 0,132 8,112 16,132 24,116 32,132 40,110 48,132 56,118 64,132 72,111 80,132 88,117 96,132 104,112 112,132 120,116 128,132 136,110 144,132 152,118 160,132 168,112 176,132 184,116 192,132 200,111 208,132 216,117 224,132 232,112 240,132 248,116 254,132' \
  -strip PNG32:Sample.png

# About logo: a pink lens with a red record dot, 185 x 155.
convert -size 185x155 xc:none \
  -fill '#ffb6d9' -stroke '#c2185b' -strokewidth 6 -draw 'roundrectangle 12,30 140,125 18,18' \
  -fill '#ffb6d9' -draw 'polygon 140,62 176,40 176,115 140,93' \
  -stroke none -fill '#e53935' -draw 'circle 76,77 76,52' \
  -fill 'rgba(255,255,255,0.8)' -draw 'circle 68,69 68,63' \
  -strip PNG32:Logo.png

# The program's icon: drawn by hand as SVG in dist/icons/, rasterised to the
# sizes of the hicolor theme.
for size in 16 32 48 64 128 256; do
  rsvg-convert -w $size -h $size ../dist/icons/org.kestrova.Kestrova.svg \
    -o ../dist/icons/org.kestrova.Kestrova-$size.png
done
