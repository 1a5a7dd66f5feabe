// Colours of decoded pictures (RGB24 bytes) and of the test's own drawing
// (0xRRGGBB), compared with a tolerance for what the encoding changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// 0xRRGGBB as a colour.
inline Rgb RgbOf(uint32_t colour)
{
    return {int(colour >> 16 & 255), int(colour >> 8 & 255), int(colour & 255)};
}

// The RGB24 pixel at p.
inline Rgb RgbAt(const uint8_t *p)
{
    return {p[0], p[1], p[2]};
}
// The pixel at byte offset at of RGB24 data.
inline Rgb RgbAt(const std::string &rgb24, size_t at)
{
    return RgbAt(reinterpret_cast<const uint8_t *>(rgb24.data()) + at);
}
// The pixel (x, y) of an RGB24 picture width pixels wide.
inline Rgb RgbAt(const uint8_t *rgb24, int width, int x, int y)
{
    return RgbAt(rgb24 + (size_t(y) * width + x) * 3);
}

// True when no channel of a differs from b's by more than tolerance.
inline bool Near(const Rgb &a, const Rgb &b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline bool Near(const Rgb &a, uint32_t colour, int tolerance)
{
    return Near(a, RgbOf(colour), tolerance);
}
