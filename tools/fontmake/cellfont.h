// The monitor's fixed-cell font, CP437.FNT: "CP437FNT", the cell width and
// height (one byte each), then the 256 glyphs of code page 437, each
// height x width coverage bytes (0..255), row after row.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fontmake {

constexpr char kCellMagic[8] = {'C', 'P', '4', '3', '7', 'F', 'N', 'T'};

struct CellFont {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;  // 256 x height x width
};

struct CellRequest {
    std::string fontPath;      // the monospaced face
    std::string fallbackPath;  // for symbols the monospaced face lacks ("" = none)
    int width = 9;
    int height = 16;
    int pixelSize = 13;
};

// Letters and symbols come from the font; box drawing, blocks and shades
// are drawn on the cell grid, so that they join from cell to cell.
CellFont BuildCellFont(const CellRequest& request);
std::vector<uint8_t> CellFontBytes(const CellFont& font);

// The arms of a box-drawing character: 0 none, 1 single, 2 double, for up,
// down, left and right. All zero for any other character.
struct BoxArms {
    int up = 0, down = 0, left = 0, right = 0;
};
BoxArms BoxArmsOf(uint32_t unicode);
// Draws a box-drawing or block character into a cell (width x height bytes).
// Returns false (and leaves the cell alone) for any other character.
bool DrawCellGraphic(uint32_t unicode, int width, int height, uint8_t* cell);

}  // namespace fontmake
