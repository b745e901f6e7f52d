// PCX images: one 8-bit plane, palette after 0x0C at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "gfx/vga.h"

// -1 cannot open (missing, no plain file, or too large for a picture: such a
// file is never read), 0 not a PCX file, 1 read. Never writes more than
// `capacity` bytes to `destination`. When it is not 1, `problem` (if given)
// says why, in words that follow the file's name.
int LoadPcx(const char* name, uint8_t* destination, size_t capacity, Palette& palette,
            std::string* problem = nullptr);
