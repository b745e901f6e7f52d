// An 8-bit indexed picture and the few drawing helpers the art shares.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pcxmake {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
    uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A place in the picture that one piece of art may paint; nothing outside
// it is touched.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// 4 x 4 ordered dither threshold in [0, 1): smooth shading out of ramps of
// a few dozen colours without the banding.
inline double Bayer(int x, int y) {
    static const int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kMatrix[y & 3][x & 3] + 0.5) / 16.0;
}

// The colour of ramp `first`..`first + count - 1` for shade t in [0, 1],
// dithered at (x, y).
inline uint8_t RampColour(int first, int count, double t, int x, int y, bool dither = true) {
    const double pos = std::clamp(t, 0.0, 1.0) * (count - 1);
    int i = static_cast<int>(std::floor(pos));
    if (dither && pos - i > Bayer(x, y)) ++i;
    else if (!dither && pos - i >= 0.5) ++i;
    return static_cast<uint8_t>(first + std::clamp(i, 0, count - 1));
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace pcxmake
