#include <cmath>

#include "tools/pcxmake/art.h"
#include "tools/pcxmake/palette.h"

namespace pcxmake {

// A marble of two tones. Soft veins come from a sine of a warped diagonal;
// the warp is a sum of sines with whole numbers of periods across the tile.
// The two tones meet along a checkerboard whose edges are bent by the same
// kind of periodic wave, so the board looks drawn by hand and still wraps.
Picture MakeFondo() {
    Picture p(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double u = 2.0 * kPi * x / 256.0, v = 2.0 * kPi * y / 256.0;
            const double warp = 0.9 * std::sin(2 * u + 1.3) * std::sin(3 * v + 0.4) +
                                0.6 * std::sin(5 * u - 3 * v + 2.1) + 0.35 * std::sin(7 * u + 4 * v + 0.7) +
                                0.2 * std::sin(11 * u - 9 * v + 1.9);
            const double vein = 0.5 + 0.5 * std::sin(2 * u + 3 * v + 2.6 * warp);
            // Sharpen the veins a little and keep most of the tile in the
            // darker half of each ramp.
            const double shade = std::pow(vein, 1.6) * 0.9 + 0.1 * (0.5 + 0.5 * std::sin(u - 2 * v + warp));
            const double board = std::sin(4 * u + 0.7 * std::sin(3 * v + 0.5)) *
                                 std::sin(4 * v + 0.7 * std::sin(2 * u + 1.1));
            const Ramp ramp = board >= 0 ? kFondoA : kFondoB;
            p.At(x, y) = RampColour(ramp.first, ramp.count, shade, x, y, false);
        }
    return p;
}

}  // namespace pcxmake
