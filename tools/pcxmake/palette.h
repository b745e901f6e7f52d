// The show's one palette, carried by both pictures.
//
// 0 black; 1..5 spare darks; 6..31 the text shades, darkest to brightest,
// which DrawText (7..31) and the blur (6..31) write; 32 up the background
// texture and the title art, kept apart from the text's warm ramp so text
// stays readable over all of it.
#pragma once
#include <array>
#include <cstdint>

namespace pcxmake {

// Ranges of entries: first entry and count.
struct Ramp {
    int first;
    int count;
};
constexpr Ramp kTextRamp{6, 26};
constexpr Ramp kFondo{32, 80};      // the texture: night blue through purple to teal
constexpr Ramp kInk{112, 10};       // outlines and shadows of the art, near black
constexpr Ramp kStar{122, 6};       // glints and stars, dim to white
constexpr Ramp kChromeSky{128, 24}; // the logo's chrome above its horizon: navy to white
constexpr Ramp kChromeGround{152, 24};  // below it: dark bronze to pale gold
constexpr Ramp kBanner{176, 32};    // the ribbon: dark crimson to pale rose
constexpr Ramp kPlanet{208, 32};    // the planet: indigo to pale cyan
constexpr Ramp kRing{240, 16};      // its rings: bronze to cream

// 256 colours, 8 bits a component, each exactly a 6-bit DAC value widened
// (v6 << 2 | v6 >> 4), so that the loader's >> 2 gives the intended value.
using PaletteBytes = std::array<uint8_t, 768>;
PaletteBytes ShowPalette();

}  // namespace pcxmake
