// The text blur: a text layer laid over a frame through a horizontal box
// blur of 2^r bytes.
#pragma once
#include <cstdint>

void BlurOverlay(uint8_t* destination, const uint8_t* source, int32_t r);
// The byte-by-byte running-sum form, for the tests.
void BlurOverlayPlain(uint8_t* destination, const uint8_t* source, int32_t r);
