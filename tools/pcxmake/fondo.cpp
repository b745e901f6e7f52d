#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/pcxmake/art.h"
#include "tools/pcxmake/palette.h"

namespace pcxmake {
namespace {

constexpr int kSize = 256;

// A lattice point's gradient, from a hash of its (wrapped) coordinates, so
// that the noise repeats exactly after `cells` cells.
uint32_t Hash(int i, int j, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(i) * 0x85EBCA6Bu ^ static_cast<uint32_t>(j) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}

// Gradient noise at (x, y) in cells, repeating every `cells` cells in both
// directions. Only products and sums: the same bytes with any C library.
double Noise(double x, double y, int cells, uint32_t seed) {
    static const double kGradients[8][2] = {{1, 0},          {-1, 0},           {0, 1},           {0, -1},
                                            {0.7071, 0.7071}, {-0.7071, 0.7071}, {0.7071, -0.7071}, {-0.7071, -0.7071}};
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const double fx = x - xi, fy = y - yi;
    auto corner = [&](int di, int dj) {
        const int i = ((xi + di) % cells + cells) % cells, j = ((yi + dj) % cells + cells) % cells;
        const double* g = kGradients[Hash(i, j, seed) & 7];
        return g[0] * (fx - di) + g[1] * (fy - dj);
    };
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    const double u = fade(fx), v = fade(fy);
    const double top = corner(0, 0) + u * (corner(1, 0) - corner(0, 0));
    const double bottom = corner(0, 1) + u * (corner(1, 1) - corner(0, 1));
    return top + v * (bottom - top);
}

// Octaves of noise over the tile at texel (x, y): 4 cells across the tile
// at first, twice as many and half as strong at each octave.
double Fractal(double x, double y, int octaves, uint32_t seed) {
    double sum = 0, amplitude = 1;
    for (int k = 0, cells = 4; k < octaves; ++k, cells *= 2, amplitude *= 0.5)
        sum += amplitude * Noise(x * cells / kSize, y * cells / kSize, cells, seed + static_cast<uint32_t>(k));
    return sum;
}

}  // namespace

// Smoke, or marble: noise whose coordinates are pushed around by two more
// noise fields, so its folds curl instead of lying on a grid. Every field
// repeats after 256 texels, and so does the warped result, so the tile wraps
// without a seam however the rotozoomer turns it. The finest octave has
// cells of 16 texels: the rotozoomer shrinks the tile to half, and finer
// grain would only shimmer there.
Picture MakeFondo() {
    std::vector<double> field(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double wx = 40.0 * Fractal(x, y, 3, 11), wy = 40.0 * Fractal(x, y, 3, 23);
            field[static_cast<size_t>(y) * kSize + x] = Fractal(x + wx, y + wy, 3, 37);
        }
    // Soften the field's steepest folds, where the warp crowds it, with a
    // 3 x 3 mean that wraps like the tile.
    std::vector<double> soft(field.size());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            double sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += field[static_cast<size_t>((y + dy) & (kSize - 1)) * kSize + ((x + dx) & (kSize - 1))];
            soft[static_cast<size_t>(y) * kSize + x] = sum / 9;
        }
    field.swap(soft);
    // Spread the values over the whole ramp, darkest to brightest, and
    // bend nothing: a curve here would steepen the colours somewhere, and
    // a steep step between neighbours is what reads as an edge.
    const auto [low, high] = std::minmax_element(field.begin(), field.end());
    Picture p(kSize, kSize);
    for (size_t i = 0; i < field.size(); ++i)
        p.pixels[i] = RampColour(kFondo.first, kFondo.count, (field[i] - *low) / (*high - *low), 0, 0, false);
    return p;
}

}  // namespace pcxmake
