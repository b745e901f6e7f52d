#include <ft2build.h>
#include FT_FREETYPE_H

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/pcxmake/art.h"
#include "tools/pcxmake/palette.h"

namespace pcxmake {
namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "pcxmake: %s\n", message.c_str());
    std::exit(1);
}

// The letters rendered large and slanted, as 0..255 coverage in a big
// buffer; `bounds` receives the inked box (x0, y0, x1, y1, exclusive ends).
std::vector<uint8_t> RenderLarge(const std::string& fontPath, const char* text, int& width, int& height,
                                 int bounds[4]) {
    if (!std::filesystem::is_regular_file(fontPath))
        Fail("source font " + fontPath + " is missing (install fonts-dejavu-core)");
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) Fail("FreeType does not start");
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) Fail("cannot read " + fontPath);
    FT_Set_Pixel_Sizes(face, 0, 160);
    FT_Matrix slant{0x10000, static_cast<FT_Fixed>(0.22 * 0x10000), 0, 0x10000};
    FT_Set_Transform(face, &slant, nullptr);
    width = 1400;
    height = 320;
    std::vector<uint8_t> buffer(static_cast<size_t>(width) * height, 0);
    int pen = 40;
    const int baseline = 240;
    for (const char* c = text; *c; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
            Fail(std::string("no glyph for ") + *c + " in " + fontPath);
        const FT_GlyphSlot g = face->glyph;
        for (unsigned y = 0; y < g->bitmap.rows; ++y)
            for (unsigned x = 0; x < g->bitmap.width; ++x) {
                const int bx = pen + g->bitmap_left + static_cast<int>(x);
                const int by = baseline - g->bitmap_top + static_cast<int>(y);
                if (bx < 0 || by < 0 || bx >= width || by >= height) continue;
                uint8_t& d = buffer[static_cast<size_t>(by) * width + bx];
                d = std::max(d, g->bitmap.buffer[y * g->bitmap.pitch + x]);
            }
        // Letters a little closer than the font sets them, as logos are.
        pen += static_cast<int>(g->advance.x >> 6) - 6;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    bounds[0] = INT_MAX, bounds[1] = INT_MAX, bounds[2] = INT_MIN, bounds[3] = INT_MIN;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (buffer[static_cast<size_t>(y) * width + x] > 0) {
                bounds[0] = std::min(bounds[0], x);
                bounds[1] = std::min(bounds[1], y);
                bounds[2] = std::max(bounds[2], x + 1);
                bounds[3] = std::max(bounds[3], y + 1);
            }
    return buffer;
}

}  // namespace

// The group's name as a chrome logo: wide slanted letters, a sky that
// brightens to the horizon and a bronze ground below it, a bevel lit from
// the upper left, a dark outline and a drop shadow, and two glints.
void DrawWordmark(Picture& picture, Rect area, const std::string& boldFontPath) {
    int bigW, bigH, bounds[4];
    const std::vector<uint8_t> big = RenderLarge(boldFontPath, "TELVO", bigW, bigH, bounds);

    const int outline = 1, shadow = 3;
    const Rect letters{area.x + outline + 1, area.y + outline, area.width - 2 * outline - shadow - 1,
                       area.height - 2 * outline - shadow};
    const int w = letters.width, h = letters.height;
    // Coverage at the logo's size: 4 x 4 samples per pixel from the big
    // rendering stretched onto the letter box.
    std::vector<double> cover(static_cast<size_t>(w) * h, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const int bx = bounds[0] + static_cast<int>((x + (sx + 0.5) / 4.0) * (bounds[2] - bounds[0]) / w);
                    const int by = bounds[1] + static_cast<int>((y + (sy + 0.5) / 4.0) * (bounds[3] - bounds[1]) / h);
                    sum += big[static_cast<size_t>(by) * bigW + bx];
                }
            cover[static_cast<size_t>(y) * w + x] = sum / (16.0 * 255.0);
        }
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && cover[static_cast<size_t>(y) * w + x] >= 0.5;
    };
    auto coverAt = [&](int x, int y) {
        return (x >= 0 && y >= 0 && x < w && y < h) ? cover[static_cast<size_t>(y) * w + x] : 0.0;
    };

    // Shadow first, then outline, then the letters over both.
    for (int y = -outline - 1; y < h + shadow + outline + 1; ++y)
        for (int x = -outline - 1; x < w + shadow + outline + 1; ++x) {
            const int px = letters.x + x, py = letters.y + y;
            if (!area.Contains(px, py)) continue;
            bool near = false, cast = false;
            for (int dy = -outline; dy <= outline; ++dy)
                for (int dx = -outline; dx <= outline; ++dx) {
                    near = near || inside(x + dx, y + dy);
                    for (int k = 1; k <= shadow; ++k) cast = cast || inside(x + dx - k, y + dy - k);
                }
            if (inside(x, y)) continue;
            if (near) picture.At(px, py) = static_cast<uint8_t>(kInk.first + 3);
            else if (cast) picture.At(px, py) = static_cast<uint8_t>(kInk.first);
        }

    const double horizon = 0.55;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!inside(x, y)) continue;
            // The bevel: the slope of a softened coverage, facing the light
            // (up and to the left) or away from it.
            double soft[2] = {0, 0};
            for (int d = 1; d <= 2; ++d) {
                soft[0] += coverAt(x + d, y) - coverAt(x - d, y);
                soft[1] += coverAt(x, y + d) - coverAt(x, y - d);
            }
            const double light = std::clamp(-(soft[0] * 0.6 + soft[1] * 0.8) * 0.5, -1.0, 1.0);
            const double t = (y + 0.5) / h;
            uint8_t colour;
            if (t < horizon) {
                const double s = t / horizon;
                colour = RampColour(kChromeSky.first, kChromeSky.count, 0.12 + 0.88 * std::pow(s, 1.4) + 0.35 * light, x, y, false);
            } else {
                const double s = (t - horizon) / (1.0 - horizon);
                colour = RampColour(kChromeGround.first, kChromeGround.count, 0.1 + 0.85 * s + 0.35 * light, x, y, false);
            }
            picture.At(letters.x + x, letters.y + y) = colour;
        }

    // Glints: four-pointed stars on the upper edge of the first and the
    // last letter.
    auto glint = [&](int cx, int cy, int arm) {
        for (int d = -arm; d <= arm; ++d) {
            const double f = 1.0 - std::abs(d) / static_cast<double>(arm + 1);
            const uint8_t c = RampColour(kStar.first, kStar.count, f, 0, 0, false);
            if (area.Contains(cx + d, cy)) picture.At(cx + d, cy) = c;
            if (area.Contains(cx, cy + d / 2)) picture.At(cx, cy + d / 2) = c;
        }
    };
    auto topLeftOf = [&](int fromX, int toX, int& gx, int& gy) {
        for (int y = 0; y < h; ++y)
            for (int x = fromX; x < toX; ++x)
                if (inside(x, y)) {
                    gx = letters.x + x;
                    gy = letters.y + y;
                    return;
                }
    };
    int gx = area.x + 8, gy = area.y + 4;
    topLeftOf(0, w / 5, gx, gy);
    glint(gx + 2, gy + 1, 6);
    topLeftOf(w * 4 / 5 + w / 20, w, gx, gy);
    glint(gx + 4, gy + 1, 4);
}

}  // namespace pcxmake
