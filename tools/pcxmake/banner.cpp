#include <cmath>

#include "tools/pcxmake/art.h"
#include "tools/pcxmake/palette.h"

namespace pcxmake {

// A ribbon banner for the title lines to sit on: a rounded band lit like a
// cylinder, with gold trims and a star at each end, its two tails folded
// behind it and cut with a swallowtail notch.
void DrawBanner(Picture& picture, Rect area) {
    const int w = area.width, h = area.height;
    const int bandLeft = 14, bandRight = w - 15, bandTop = 1, bandBottom = h - 10;  // inclusive
    const int tailTop = 9, tailBottom = h - 2, notch = 7;
    auto put = [&](int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) picture.At(area.x + x, area.y + y) = c;
    };
    // Which part of the ribbon covers (x, y): 0 none, 1 tail, 2 fold, 3 band.
    auto part = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        if (x >= bandLeft && x <= bandRight && y >= bandTop && y <= bandBottom) return 3;
        const int mirrored = x < w / 2 ? x : w - 1 - x;  // distance from the nearer end
        if (y > bandBottom && y <= tailBottom && mirrored >= bandLeft && mirrored < bandLeft + 8 &&
            mirrored - bandLeft <= (y - bandBottom) * 8 / (tailBottom - bandBottom))
            return 2;
        const int mid = (tailTop + tailBottom) / 2, half = (tailBottom - tailTop) / 2;
        const int cut = notch - notch * std::abs(y - mid) / half;  // the swallowtail
        if (y >= tailTop && y <= tailBottom && mirrored >= cut && mirrored < bandLeft)
            return 1;
        return 0;
    };
    // The outline first: every empty pixel touching the ribbon.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (part(x, y)) continue;
            bool touch = false;
            for (int d = 0; d < 4 && !touch; ++d) touch = part(x + (d == 0) - (d == 1), y + (d == 2) - (d == 3)) != 0;
            if (touch) put(x, y, static_cast<uint8_t>(kInk.first + 2));
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            switch (part(x, y)) {
                case 3: {
                    const double t = (y - bandTop + 0.5) / (bandBottom - bandTop + 1);
                    double shade = 0.18 + 0.72 * std::pow(std::sin(kPi * t), 0.8);
                    if (y == bandTop + 2 || y == bandBottom - 2) {
                        put(x, y, RampColour(kChromeGround.first, kChromeGround.count, 0.75 + 0.2 * std::sin(x * 0.35), x, y, false));
                        break;
                    }
                    // A soft highlight just above the middle, and darker
                    // ends where the band bends back into the tails.
                    shade += 0.12 * std::exp(-std::pow((t - 0.35) * 9.0, 2));
                    const int fromEnd = std::min(x - bandLeft, bandRight - x);
                    if (fromEnd < 4) shade -= 0.08 * (4 - fromEnd);
                    put(x, y, RampColour(kBanner.first, kBanner.count, shade, x, y, false));
                    break;
                }
                case 2:  // the back of the ribbon where it folds under the band
                    put(x, y, static_cast<uint8_t>(kBanner.first + 2));
                    break;
                case 1: {
                    const double t = (y - tailTop + 0.5) / (tailBottom - tailTop + 1);
                    put(x, y, RampColour(kBanner.first, kBanner.count, 0.12 + 0.4 * std::sin(kPi * t), x, y, false));
                    break;
                }
                default:
                    break;
            }
        }
    // Five-pointed stars near the band's ends.
    auto star = [&](double cx, double cy, double radius) {
        for (int y = static_cast<int>(cy - radius - 1); y <= cy + radius + 1; ++y)
            for (int x = static_cast<int>(cx - radius - 1); x <= cx + radius + 1; ++x) {
                const double dx = x - cx, dy = y - cy;
                const double r = std::hypot(dx, dy);
                const double a = std::atan2(dx, -dy);  // 0 points up
                // The star's edge, between the tips and the inner corners.
                const double sector = std::fmod(a + 2 * kPi + kPi / 5, 2 * kPi / 5) - kPi / 5;
                const double inner = radius * 0.42;
                const double edge = inner + (radius - inner) * (1.0 - std::abs(sector) / (kPi / 5));
                if (r <= edge) put(x, y, RampColour(kChromeGround.first, kChromeGround.count, 0.98 - 0.5 * (dy + radius) / (2 * radius), x, y, false));
            }
    };
    const double cy = (bandTop + bandBottom) / 2.0;
    star(bandLeft + 10.5, cy, 6.0);
    star(bandRight - 10.5, cy, 6.0);
}

}  // namespace pcxmake
