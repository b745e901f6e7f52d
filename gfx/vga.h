// Screen access: mode switches, whole-palette uploads, whole-frame
// presentation, and the shared image types.
#pragma once
#include <cstdint>

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 200;
constexpr int kFrameBytes = 64000;
constexpr int kTextureSize = 256;
constexpr int kTextureBytes = 65536;
constexpr int kPaletteBytes = 768;

// A 320 x 200 frame of colour indices, 320 bytes a row. Frames live in pool
// blocks; the type is the address of the first byte.
using FrameBuffer = uint8_t*;
// A 256 x 256 texture of colour indices, read with wrap-around.
using Texture = uint8_t*;
// 256 colours of red, green, blue, each 0..63.
struct Palette {
    uint8_t rgb[kPaletteBytes];
};

void SetMode13h();
void SetTextMode();
void UploadPalette(const Palette& palette);
void PresentFrame(const uint8_t* frame);
