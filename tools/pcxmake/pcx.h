// 8-bit PCX files: one plane, run-length encoded, the 256-colour palette
// after a 0x0C byte at the end.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/pcxmake/palette.h"
#include "tools/pcxmake/picture.h"

namespace pcxmake {

// The width must be even: a PCX line holds an even number of bytes, and an
// even width needs no padding byte.
std::vector<uint8_t> EncodePcx(const Picture& picture, const PaletteBytes& palette);

}  // namespace pcxmake
