// Pictures the recording hands to the windows, in plain memory: 32 bits a
// pixel in memory order B, G, R, 255 (QImage::Format_RGB32 on little-endian
// machines), rows Stride bytes apart.
#pragma once

#include <cstdint>
#include <vector>

#include "recording/ScreenArea.h"

// A picture owned by someone else, valid only during the call it is given to.
struct TPictureView {
    const uint8_t *Pixels = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
};

// A still picture of the screen a desktop granted (its first picture), for
// choosing a region on it; its size is the screen's in the stream's pixels.
struct TScreenStill {
    std::vector<uint8_t> Pixels;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    // The monitor it shows, in the desktop's logical coordinates, where the
    // desktop said (a Wayland screen cast); empty otherwise.
    TScreenArea Monitor;

    TPictureView View() const { return {Pixels.data(), Width, Height, Stride}; }
};
