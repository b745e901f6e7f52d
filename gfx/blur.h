// The text blur: a text layer laid over a frame through a horizontal box
// blur of 2^r bytes.
#pragma once
#include <cstdint>

#include "gfx/cpu.h"

void BlurOverlay(uint8_t* destination, const uint8_t* source, int32_t r);
// The byte-by-byte running-sum form, for the tests.
void BlurOverlayPlain(uint8_t* destination, const uint8_t* source, int32_t r);
// The same on a chosen vector path, which must be one the processor runs:
// the tests and benchmarks compare every path with the plain form.
void BlurOverlayOn(gfx::VectorPath path, uint8_t* destination, const uint8_t* source,
                   int32_t r);
