// Proportional fonts in the show's .TAB/.DAT pair.
//
// .TAB: 4 bytes of magic, the line height H (signed 32-bit), then one entry
// per code from 32 up: the glyph's offset in the .DAT file (unsigned 32-bit)
// and its width (signed 32-bit), which is also its advance. .DAT: the images,
// H rows of width coverage bytes each, one after the other.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fontmake {

constexpr char kTabMagic[4] = {'T', 'V', 'F', '1'};

// How the coverage of the source font becomes the bytes of the file. The
// show draws a byte b >= 56 as colour b >> 3 (7..31) and leaves smaller
// ones out, so these settings decide how the text reads on screen.
struct PropStyle {
    double gamma = 1.0;     // coverage' = 255 (coverage / 255)^gamma; below 1 darkens thin strokes
    int tracking = 0;       // pixels added to every advance
    // A hard ring of `outlineValue` around the letters, `outline` pixels
    // wide, and the same ring again `shadow` pixels down and to the right;
    // it keeps big letters readable over busy pictures.
    int outline = 0;
    int shadow = 0;
    int outlineValue = 60;
    // The letters' full-coverage value runs from faceTop at the capitals'
    // top to faceBottom at the baseline (a baked-in vertical gradient).
    int faceTop = 255;
    int faceBottom = 255;
};

struct PropGlyph {
    int width = 0;  // 0 when the source font has no glyph for the code
    std::vector<uint8_t> pixels;  // height x width
};

struct PropFont {
    int height = 0;
    int baseline = 0;  // rows from the top of the line box to the baseline
    int firstCode = 32;
    std::vector<PropGlyph> glyphs;  // codes firstCode.. in order
};

struct PropRequest {
    std::string fontPath;
    int pixelSize = 0;
    bool lightHinting = true;
    double embolden = 0.0;
    int lineGap = 0;    // blank rows under the ink of every line
    int maxHeight = 0;  // 0 = no limit
    int lastCode = 255;
    PropStyle style;
};

// Renders codes 32..lastCode through code page 437. Stops the program with
// a one-line message when the font is missing or the line box would be
// taller than maxHeight.
PropFont BuildPropFont(const PropRequest& request);

// The two files' bytes.
std::vector<uint8_t> TabBytes(const PropFont& font);
std::vector<uint8_t> DatBytes(const PropFont& font);

}  // namespace fontmake
