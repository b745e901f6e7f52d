#include "tools/pcxmake/palette.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace pcxmake {
namespace {

struct Key {
    double at;  // 0..1 along the ramp
    double r, g, b;  // 0..255
};

// Fills a ramp by interpolating between keys.
void Fill(PaletteBytes& p, Ramp ramp, std::initializer_list<Key> keys) {
    const std::vector<Key> k(keys);
    for (int i = 0; i < ramp.count; ++i) {
        const double t = ramp.count == 1 ? 0.0 : static_cast<double>(i) / (ramp.count - 1);
        size_t s = 0;
        while (s + 2 < k.size() && t > k[s + 1].at) ++s;
        const Key& a = k[s];
        const Key& b = k[s + 1];
        const double f = b.at > a.at ? std::clamp((t - a.at) / (b.at - a.at), 0.0, 1.0) : 0.0;
        const double rgb[3] = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
        for (int c = 0; c < 3; ++c) {
            const int v6 = std::clamp(static_cast<int>(std::lround(rgb[c] * 63.0 / 255.0)), 0, 63);
            p[3 * (ramp.first + i) + c] = static_cast<uint8_t>(v6 << 2 | v6 >> 4);
        }
    }
}

}  // namespace

PaletteBytes ShowPalette() {
    PaletteBytes p{};
    Fill(p, {0, 1}, {{0, 0, 0, 0}, {1, 0, 0, 0}});
    Fill(p, {1, 5}, {{0, 10, 10, 18}, {1, 40, 40, 56}});
    // The text: a glow that starts as a dark plum (the faint edge of a
    // blurred letter), runs through ember red and amber, and ends in warm
    // white. Steep at the bottom, so that half-covered pixels (the blur
    // halves a one-pixel stem) are already bright.
    Fill(p, kTextRamp, {{0.00, 40, 14, 44},
                        {0.12, 96, 22, 44},
                        {0.30, 222, 100, 44},
                        {0.50, 252, 166, 60},
                        {0.72, 255, 214, 120},
                        {0.88, 255, 240, 196},
                        {1.00, 255, 255, 244}});
    // The texture stays dark and cool behind the warm text. One long ramp
    // whose hue turns as it brightens, so that the purple and the teal of
    // the texture meet through violet and blue instead of along an edge.
    Fill(p, kFondo, {{0.00, 4, 4, 16},
                     {0.30, 24, 10, 54},
                     {0.44, 56, 20, 92},
                     {0.54, 66, 32, 114},
                     {0.64, 40, 60, 122},
                     {0.76, 22, 92, 116},
                     {1.00, 36, 112, 126}});
    Fill(p, kInk, {{0.0, 2, 2, 8}, {0.5, 14, 12, 34}, {1.0, 40, 36, 72}});
    Fill(p, kStar, {{0.0, 70, 90, 140}, {0.6, 170, 200, 240}, {1.0, 255, 255, 255}});
    // Chrome: a sky that brightens to white at the horizon, then dark
    // bronze below it climbing to pale gold.
    Fill(p, kChromeSky, {{0.0, 8, 20, 70}, {0.4, 40, 90, 180}, {0.75, 140, 190, 240}, {1.0, 250, 252, 255}});
    Fill(p, kChromeGround, {{0.0, 30, 14, 10}, {0.35, 110, 52, 30}, {0.7, 190, 116, 70}, {1.0, 240, 196, 150}});
    // The banner's velvet: deep wine in the body, where a title line
    // stands on it, and rose only in its sheen.
    Fill(p, kBanner, {{0.0, 18, 2, 10}, {0.3, 60, 6, 30}, {0.6, 140, 20, 64}, {0.85, 210, 70, 120}, {1.0, 250, 160, 190}});
    Fill(p, kPlanet, {{0.0, 6, 6, 30}, {0.3, 20, 40, 100}, {0.65, 40, 140, 170}, {0.9, 150, 230, 230}, {1.0, 240, 255, 255}});
    Fill(p, kRing, {{0.0, 36, 24, 18}, {0.5, 130, 100, 76}, {1.0, 214, 194, 164}});
    return p;
}

}  // namespace pcxmake
