#include <cmath>

#include "tools/pcxmake/art.h"
#include "tools/pcxmake/palette.h"

namespace pcxmake {

// A ribbon banner for one title line to stand on: a band of dark velvet,
// lit like a cylinder, with a gold trim and a sheen along its top edge, its
// two tails folded behind it and cut with a swallowtail notch. The line's
// letters (screen rows 86 to 113, which are the band's rows 6 and down) lie
// on the dark body only: the bright trim and sheen are above them and the
// tails beyond their ends.
void DrawBanner(Picture& picture, Rect area) {
    const int w = area.width, h = area.height;
    const int bandLeft = 10, bandRight = w - 11, bandTop = 1, bandBottom = h - 4;  // inclusive
    const int tailTop = 9, tailBottom = h - 1, notch = 6;
    const int trim = bandTop + 1, firstLetterRow = 6;
    auto put = [&](int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) picture.At(area.x + x, area.y + y) = c;
    };
    // Which part of the ribbon covers (x, y): 0 none, 1 tail, 2 fold, 3 band.
    auto part = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        if (x >= bandLeft && x <= bandRight && y >= bandTop && y <= bandBottom) return 3;
        const int mirrored = x < w / 2 ? x : w - 1 - x;  // distance from the nearer end
        if (y > bandBottom && y <= tailBottom && mirrored >= bandLeft && mirrored < bandLeft + 6 &&
            mirrored - bandLeft <= (y - bandBottom) * 6 / (tailBottom - bandBottom))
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
                    if (y == trim) {
                        put(x, y, RampColour(kChromeGround.first, kChromeGround.count, 0.8 + 0.15 * std::sin(x * 0.35), x, y, false));
                        break;
                    }
                    const double t = (y - bandTop + 0.5) / (bandBottom - bandTop + 1);
                    // The velvet: dark all over, a little lighter across
                    // the middle, and a sheen just under the trim that
                    // fades out before the letters begin.
                    double shade = 0.12 + 0.3 * std::pow(std::sin(kPi * t), 0.8);
                    if (y < firstLetterRow) shade += 0.4 * (firstLetterRow - y) / (firstLetterRow - trim);
                    const int fromEnd = std::min(x - bandLeft, bandRight - x);
                    if (fromEnd < 4) shade -= 0.05 * (4 - fromEnd);
                    put(x, y, RampColour(kBanner.first, kBanner.count, shade, x, y, false));
                    break;
                }
                case 2:  // the back of the ribbon where it folds under the band
                    put(x, y, static_cast<uint8_t>(kBanner.first + 2));
                    break;
                case 1: {
                    const double t = (y - tailTop + 0.5) / (tailBottom - tailTop + 1);
                    put(x, y, RampColour(kBanner.first, kBanner.count, 0.2 + 0.45 * std::sin(kPi * t), x, y, false));
                    break;
                }
                default:
                    break;
            }
        }
}

}  // namespace pcxmake
