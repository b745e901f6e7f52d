#include "tools/fontmake/propfont.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "tools/fontmake/cp437.h"
#include "tools/fontmake/raster.h"

namespace fontmake {
namespace {

// The show leaves coverage bytes below this out.
constexpr int kVisible = 56;

// A styled glyph before it is cut into its cell: pixel (x, y) lies at pen
// column x0 + x and at row y0 + y from the baseline.
struct Styled {
    bool present = false;
    int x0 = 0;
    int y0 = 0;
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<uint8_t> value;
    // Bounds of the visible pixels, in pen columns and baseline rows
    // (inclusive); empty when left > right.
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
};

uint8_t Clamp255(double v) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
}

// The face gradient runs from gradientTop (rows from the baseline,
// negative upwards) down to the baseline.
Styled StyleGlyph(const GlyphImage& image, const PropStyle& style, int gradientTop) {
    Styled out;
    out.present = image.present;
    if (!image.present) return out;
    const int ring = style.outline;
    const int pad = ring + style.shadow + 1;
    out.width = image.width + 2 * pad;
    out.rows = image.rows + 2 * pad;
    // The outline's left side must not eat into the previous letter, so the
    // letter moves right by the ring's width and the advance grows by both
    // rings and the shadow.
    out.x0 = image.left - pad + ring;
    out.y0 = -image.top - pad;
    out.advance = image.advance + 2 * ring + style.shadow + style.tracking;
    out.value.assign(static_cast<size_t>(out.width) * out.rows, 0);

    auto coverage = [&](int x, int y) -> int {  // canvas coordinates
        const int ix = x - pad, iy = y - pad;
        if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.rows) return 0;
        const int c = image.coverage[static_cast<size_t>(iy) * image.width + ix];
        if (style.gamma == 1.0) return c;
        return Clamp255(255.0 * std::pow(c / 255.0, style.gamma));
    };
    std::vector<uint8_t> inRing(out.value.size(), 0);
    if (ring > 0 || style.shadow > 0) {
        std::vector<uint8_t> solid(out.value.size(), 0);
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.width; ++x) solid[static_cast<size_t>(y) * out.width + x] = coverage(x, y) >= 128;
        // A round ring: the disk of radius ring (plus a little, so radius 1
        // takes the diagonals), then the same disk pushed down-right for the
        // shadow's extrusion.
        const int reach = ring * ring + ring;
        for (int y = 0; y < out.rows; ++y)
            for (int x = 0; x < out.width; ++x) {
                bool hit = false;
                for (int k = 0; k <= style.shadow && !hit; ++k)
                    for (int dy = -ring; dy <= ring && !hit; ++dy)
                        for (int dx = -ring; dx <= ring && !hit; ++dx) {
                            if (dx * dx + dy * dy > reach) continue;
                            const int sx = x + dx - k, sy = y + dy - k;
                            if (sx < 0 || sy < 0 || sx >= out.width || sy >= out.rows) continue;
                            hit = solid[static_cast<size_t>(sy) * out.width + sx] != 0;
                        }
                inRing[static_cast<size_t>(y) * out.width + x] = hit;
            }
    }
    const double span = std::max(1, -gradientTop);
    for (int y = 0; y < out.rows; ++y) {
        const double t = std::clamp((out.y0 + y - gradientTop) / span, 0.0, 1.0);
        const double face = style.faceTop + (style.faceBottom - style.faceTop) * t;
        for (int x = 0; x < out.width; ++x) {
            const size_t i = static_cast<size_t>(y) * out.width + x;
            const double a = coverage(x, y) / 255.0;
            const double v = inRing[i] ? style.outlineValue + (face - style.outlineValue) * a : face * a;
            out.value[i] = Clamp255(v);
            if (out.value[i] >= kVisible) {
                out.left = std::min(out.left, out.x0 + x);
                out.right = std::max(out.right, out.x0 + x);
                out.top = std::min(out.top, out.y0 + y);
                out.bottom = std::max(out.bottom, out.y0 + y);
            }
        }
    }
    return out;
}

std::string Describe(int code) {
    char text[48];
    std::snprintf(text, sizeof text, "U+%04X (code %d)", static_cast<unsigned>(kCp437[code]), code);
    return text;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

PropFont BuildPropFont(const PropRequest& request) {
    RenderSettings settings;
    settings.pixelSize = request.pixelSize;
    settings.lightHinting = request.lightHinting;
    settings.embolden = request.embolden;
    Rasterizer rasterizer(request.fontPath, settings);
    // The capitals' height: the face gradient spans it, so every capital
    // starts at the brightest value.
    const GlyphImage capital = rasterizer.Render('H');
    const int gradientTop = capital.present ? -capital.top : -rasterizer.Ascender();

    std::vector<Styled> styled;
    int top = INT_MAX, bottom = INT_MIN, topCode = 0, bottomCode = 0;
    for (int code = 32; code <= request.lastCode; ++code) {
        styled.push_back(StyleGlyph(rasterizer.Render(kCp437[code]), request.style, gradientTop));
        const Styled& g = styled.back();
        // Line and block characters fill the line box and are cut to it;
        // every other glyph must fit whole.
        if (!g.present || g.left > g.right || IsCellFiller(kCp437[code])) continue;
        if (g.top < top) top = g.top, topCode = code;
        if (g.bottom > bottom) bottom = g.bottom, bottomCode = code;
    }
    if (top > bottom) Fail("source font " + request.fontPath + " has no visible glyph");
    if (styled[0].advance <= 0 && styled[0].present)
        Fail("source font " + request.fontPath + " gives the space no width");

    PropFont font;
    font.baseline = -top;
    font.height = bottom - top + 1 + request.lineGap;
    if (request.maxHeight > 0 && font.height > request.maxHeight)
        Fail("glyph " + Describe(topCode) + " reaches " + std::to_string(-top) + " rows above the baseline and " +
             Describe(bottomCode) + " " + std::to_string(bottom + 1) + " rows down: " +
             std::to_string(font.height) + " rows do not fit the limit of " + std::to_string(request.maxHeight) +
             " at " + std::to_string(request.pixelSize) + " px");

    for (const Styled& g : styled) {
        PropGlyph glyph;
        if (g.present) {
            // The cell is the advance, widened where ink reaches past it on
            // either side, so no visible pixel of a letter is cut.
            const int cellLeft = g.left <= g.right ? std::min(0, g.left) : 0;
            const int cellRight = g.left <= g.right ? std::max(g.advance, g.right + 1) : g.advance;
            glyph.width = std::max(0, cellRight - cellLeft);
            glyph.pixels.assign(static_cast<size_t>(glyph.width) * font.height, 0);
            for (int row = 0; row < font.height; ++row)
                for (int col = 0; col < glyph.width; ++col) {
                    const int x = col + cellLeft - g.x0, y = row + top - g.y0;
                    if (x < 0 || y < 0 || x >= g.width || y >= g.rows) continue;
                    glyph.pixels[static_cast<size_t>(row) * glyph.width + col] =
                        g.value[static_cast<size_t>(y) * g.width + x];
                }
        }
        font.glyphs.push_back(std::move(glyph));
    }
    return font;
}

std::vector<uint8_t> TabBytes(const PropFont& font) {
    std::vector<uint8_t> out(kTabMagic, kTabMagic + 4);
    PutU32(out, static_cast<uint32_t>(font.height));
    uint32_t offset = 0;
    for (const PropGlyph& g : font.glyphs) {
        PutU32(out, g.width > 0 ? offset : 0);
        PutU32(out, static_cast<uint32_t>(g.width));
        offset += static_cast<uint32_t>(g.pixels.size());
    }
    return out;
}

std::vector<uint8_t> DatBytes(const PropFont& font) {
    std::vector<uint8_t> out;
    for (const PropGlyph& g : font.glyphs) out.insert(out.end(), g.pixels.begin(), g.pixels.end());
    return out;
}

}  // namespace fontmake
