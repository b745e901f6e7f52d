// PCX images: one 8-bit plane, palette after 0x0C at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include "gfx/vga.h"

// -1 cannot open, 0 not a PCX file, 1 read. Never writes more than
// `capacity` bytes to `destination`.
int LoadPcx(const char* name, uint8_t* destination, size_t capacity, Palette& palette);
