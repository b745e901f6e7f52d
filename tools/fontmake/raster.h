// One TrueType face rendered to 8-bit coverage through FreeType.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fontmake {

// A glyph's coverage image, placed relative to the pen on the baseline:
// pixel (x, y) of the image lies at column left + x and at row y - top
// (rows above the baseline are negative).
struct GlyphImage {
    bool present = false;  // the face has a glyph for the character
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int advance = 0;  // whole pixels
    std::vector<uint8_t> coverage;  // rows x width, 0..255
};

struct RenderSettings {
    int pixelSize = 0;
    bool lightHinting = true;  // vertical hinting only: keeps the design's widths
    double embolden = 0.0;     // pixels added to every stem (and to the advance)
};

class Rasterizer {
public:
    // Stops the program with a one-line message when the font cannot be read.
    Rasterizer(const std::string& fontPath, const RenderSettings& settings);
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    GlyphImage Render(uint32_t unicode) const;
    // The face's ascender at this size, in whole pixels.
    int Ascender() const;

private:
    struct Impl;
    Impl* impl_;
};

// Ends the program with "fontmake: <message>" on standard error, status 1.
[[noreturn]] void Fail(const std::string& message);

}  // namespace fontmake
