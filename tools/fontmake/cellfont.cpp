#include "tools/fontmake/cellfont.h"

#include <algorithm>
#include <memory>

#include "tools/fontmake/cp437.h"
#include "tools/fontmake/raster.h"

namespace fontmake {
namespace {

struct BoxEntry {
    uint32_t unicode;
    BoxArms arms;
};
// The forty box-drawing characters of code page 437.
constexpr BoxEntry kBoxes[] = {
    {0x2502, {1, 1, 0, 0}}, {0x2524, {1, 1, 1, 0}}, {0x2561, {1, 1, 2, 0}}, {0x2562, {2, 2, 1, 0}},
    {0x2556, {0, 2, 1, 0}}, {0x2555, {0, 1, 2, 0}}, {0x2563, {2, 2, 2, 0}}, {0x2551, {2, 2, 0, 0}},
    {0x2557, {0, 2, 2, 0}}, {0x255D, {2, 0, 2, 0}}, {0x255C, {2, 0, 1, 0}}, {0x255B, {1, 0, 2, 0}},
    {0x2510, {0, 1, 1, 0}}, {0x2514, {1, 0, 0, 1}}, {0x2534, {1, 0, 1, 1}}, {0x252C, {0, 1, 1, 1}},
    {0x251C, {1, 1, 0, 1}}, {0x2500, {0, 0, 1, 1}}, {0x253C, {1, 1, 1, 1}}, {0x255E, {1, 1, 0, 2}},
    {0x255F, {2, 2, 0, 1}}, {0x255A, {2, 0, 0, 2}}, {0x2554, {0, 2, 0, 2}}, {0x2569, {2, 0, 2, 2}},
    {0x2566, {0, 2, 2, 2}}, {0x2560, {2, 2, 0, 2}}, {0x2550, {0, 0, 2, 2}}, {0x256C, {2, 2, 2, 2}},
    {0x2567, {1, 0, 2, 2}}, {0x2568, {2, 0, 1, 1}}, {0x2564, {0, 1, 2, 2}}, {0x2565, {0, 2, 1, 1}},
    {0x2559, {2, 0, 0, 1}}, {0x2558, {1, 0, 0, 2}}, {0x2552, {0, 1, 0, 2}}, {0x2553, {0, 2, 0, 1}},
    {0x256B, {2, 2, 1, 1}}, {0x256A, {1, 1, 2, 2}}, {0x2518, {1, 0, 1, 0}}, {0x250C, {0, 1, 0, 1}},
};

// One arm of a box character, as the cells it covers along its axis. An
// arm runs from the cell's edge to `reach`, measured from the centre line
// towards the far side: 0 stops on the centre line, +1 goes one pixel past
// it, -1 stops one pixel short.
//
// Where lines meet: a single line that runs through (╫, ╪) crosses a
// double one; a single arm meeting a double line that runs through (╢)
// stops at the near line of the pair; meeting a double corner (╖) it runs
// on to the far line, so the corner is closed. A double arm runs to the far line
// of a double crossing, and to the centre where it meets a single line. The
// two lines of a double arm are drawn as a three-pixel band with its middle
// line cut out again, which gives every corner and tee of the double set
// its right inner and outer joints.
int Reach(int weight, bool runsThrough, int across, bool acrossRunsThrough) {
    if (weight == 1 && across == 2 && !runsThrough) return acrossRunsThrough ? -1 : 1;
    if (weight == 2 && across == 2) return 1;
    return 0;
}

}  // namespace

BoxArms BoxArmsOf(uint32_t unicode) {
    for (const BoxEntry& e : kBoxes)
        if (e.unicode == unicode) return e.arms;
    return {};
}

bool DrawCellGraphic(uint32_t unicode, int width, int height, uint8_t* cell) {
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t v) {  // inclusive
        for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x) cell[y * width + x] = v;
    };
    switch (unicode) {
        case 0x2588: fill(0, 0, width - 1, height - 1, 255); return true;                 // full block
        case 0x2584: fill(0, height / 2, width - 1, height - 1, 255); return true;        // lower half
        case 0x2580: fill(0, 0, width - 1, height / 2 - 1, 255); return true;             // upper half
        case 0x258C: fill(0, 0, (width + 1) / 2 - 1, height - 1, 255); return true;       // left half
        case 0x2590: fill((width + 1) / 2, 0, width - 1, height - 1, 255); return true;   // right half
        // The shades are even greys rather than dot patterns: a pattern
        // cannot repeat seamlessly across cells of an odd width.
        case 0x2591: fill(0, 0, width - 1, height - 1, 64); return true;
        case 0x2592: fill(0, 0, width - 1, height - 1, 128); return true;
        case 0x2593: fill(0, 0, width - 1, height - 1, 192); return true;
        default: break;
    }
    const BoxArms arms = BoxArmsOf(unicode);
    if (!arms.up && !arms.down && !arms.left && !arms.right) return false;

    const int cx = width / 2, cy = height / 2;
    const int vertical = std::max(arms.up, arms.down), horizontal = std::max(arms.left, arms.right);
    const bool verticalThrough = arms.up && arms.down, horizontalThrough = arms.left && arms.right;
    std::vector<uint8_t> band(static_cast<size_t>(width) * height, 0), gap(band.size(), 0),
        single(band.size(), 0);
    auto mark = [&](std::vector<uint8_t>& layer, int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, std::min(y0, y1)); y <= std::min(height - 1, std::max(y0, y1)); ++y)
            for (int x = std::max(0, std::min(x0, x1)); x <= std::min(width - 1, std::max(x0, x1)); ++x)
                layer[static_cast<size_t>(y) * width + x] = 1;
    };
    auto arm = [&](int weight, bool isHorizontal, int direction) {  // direction -1: up/left, +1: down/right
        if (weight == 0) return;
        const int reach = isHorizontal ? Reach(weight, horizontalThrough, vertical, verticalThrough)
                                       : Reach(weight, verticalThrough, horizontal, horizontalThrough);
        if (isHorizontal) {
            const int edge = direction < 0 ? 0 : width - 1, end = cx - direction * reach;
            if (weight == 1) {
                mark(single, edge, cy, end, cy);
            } else {
                mark(band, edge, cy - 1, end, cy + 1);
                mark(gap, edge, cy, cx, cy);
            }
        } else {
            const int edge = direction < 0 ? 0 : height - 1, end = cy - direction * reach;
            if (weight == 1) {
                mark(single, cx, edge, cx, end);
            } else {
                mark(band, cx - 1, edge, cx + 1, end);
                mark(gap, cx, edge, cx, cy);
            }
        }
    };
    arm(arms.up, false, -1);
    arm(arms.down, false, +1);
    arm(arms.left, true, -1);
    arm(arms.right, true, +1);
    for (size_t i = 0; i < band.size(); ++i) cell[i] = (single[i] || (band[i] && !gap[i])) ? 255 : 0;
    return true;
}

CellFont BuildCellFont(const CellRequest& request) {
    RenderSettings settings;
    settings.pixelSize = request.pixelSize;
    settings.lightHinting = false;  // full hinting: crisp stems on the phosphor screen
    Rasterizer mono(request.fontPath, settings);
    std::unique_ptr<Rasterizer> fallback;
    if (!request.fallbackPath.empty()) fallback = std::make_unique<Rasterizer>(request.fallbackPath, settings);

    CellFont font;
    font.width = request.width;
    font.height = request.height;
    const size_t cellBytes = static_cast<size_t>(font.width) * font.height;
    font.cells.assign(256 * cellBytes, 0);

    // The baseline sits where the letters' ink, accents and descenders
    // included, is centred in the cell.
    int above = 0, below = 0;
    for (int code = 33; code < 256; ++code) {
        const GlyphImage g = mono.Render(kCp437[code]);
        if (!g.present || IsCellFiller(kCp437[code])) continue;
        above = std::max(above, g.top);
        below = std::max(below, g.rows - g.top);
    }
    const int baseline = std::min(font.height, (font.height - above - below) / 2 + above + 0);

    for (int code = 1; code < 256; ++code) {
        const uint32_t unicode = kCp437[code];
        uint8_t* cell = &font.cells[code * cellBytes];
        if (code == 32 || code == 255) continue;
        if (DrawCellGraphic(unicode, font.width, font.height, cell)) continue;
        GlyphImage g = mono.Render(unicode);
        if (!g.present && fallback) g = fallback->Render(unicode);
        if (!g.present) continue;
        // Centre the glyph's advance in the cell; what falls outside is cut.
        const int shift = (font.width - g.advance) / 2;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int col = shift + g.left + x, row = baseline - g.top + y;
                if (col < 0 || row < 0 || col >= font.width || row >= font.height) continue;
                uint8_t& p = cell[row * font.width + col];
                p = std::max(p, g.coverage[static_cast<size_t>(y) * g.width + x]);
            }
    }
    return font;
}

std::vector<uint8_t> CellFontBytes(const CellFont& font) {
    std::vector<uint8_t> out(kCellMagic, kCellMagic + 8);
    out.push_back(static_cast<uint8_t>(font.width));
    out.push_back(static_cast<uint8_t>(font.height));
    out.insert(out.end(), font.cells.begin(), font.cells.end());
    return out;
}

}  // namespace fontmake
