// A frame of colour indices through a palette of 6-bit DAC values, as
// today's 8-bit-per-channel pictures: what a window, a screenshot or a
// recording shows.
#pragma once
#include <cstdint>

#include "gfx/cpu.h"

namespace gfx {

// The 64000 bytes of `frame` through `palette768` as 320 x 200 RGB, three
// bytes a pixel (6-bit values widened to 8 as (v << 2) | (v >> 4)).
void ScreenToRgb(const uint8_t* frame, const uint8_t* palette768, uint8_t* rgb);
// The same on a chosen vector path, which must be one the processor runs.
void ScreenToRgbOn(VectorPath path, const uint8_t* frame, const uint8_t* palette768, uint8_t* rgb);

}  // namespace gfx

namespace gfx {
// The 256 DAC entries as opaque colours packed red in the lowest byte, then
// green, blue and 255: the bytes of a canvas's RGBA pixels on a
// little-endian machine.
void PaletteToRgba(const uint8_t* palette768, uint32_t* rgba256);
// The 64000 bytes of `frame` through `palette768` as 320 x 200 such
// colours: a canvas's picture, ready to draw.
void ScreenToRgba(const uint8_t* frame, const uint8_t* palette768, uint32_t* rgba);
}  // namespace gfx
