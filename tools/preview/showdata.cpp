/*
 * Reads the show's data files into the preview's structures and runs the show's own library
 * drawing calls over std::vector frames of kWidth x kHeight bytes. Every reader stops the program
 * through Fail when a file cannot be read or decoded. PrepareTitles must run before TitleFrame: it
 * points the show's shake buffer and logo image at storage that lives on, and fills the start-up's
 * noise bands; TitleFrame then has the show draw a scene into that buffer and copies a displaced
 * window out of it.
 */
#include "tools/preview/showdata.h"

#include "gfx/blur.h"
#include "gfx/font.h"
#include "gfx/pcx.h"
#include "gfx/rotozoom.h"
#include "show/show.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace preview {
namespace {

// Little-endian read; the top byte is widened to uint32_t first so that shifting a byte of 128 or
// more by 24 cannot overflow int. Bytes at through at + 3 must exist.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "contactsheet: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// TAB entries are 8 bytes after an 8-byte header, starting at code 32: offset first, width at +4;
// code 65 starts at byte 8 + 8 * 33 = 272.
uint32_t Font::Offset(int code) const { return U32(tab, 8 + 8 * static_cast<size_t>(code - 32)); }
int Font::Width(int code) const {
    return static_cast<int32_t>(U32(tab, 8 + 8 * static_cast<size_t>(code - 32) + 4));
}

Indexed ReadPcx(const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    if (file.size() < 128 || file[0] != 0x0A) Fail(path + " is not a PCX file");
    Indexed image;
    // The PCX header holds inclusive window bounds, so xmin 0 and xmax 319 give a width of 320.
    image.width = U16(file, 8) - U16(file, 4) + 1;
    image.height = U16(file, 10) - U16(file, 6) + 1;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    ::Palette dac{};
    if (::LoadPcx(path.c_str(), image.pixels.data(), image.pixels.size(), dac) != 1)
        Fail("cannot decode " + path);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            const int v6 = dac.rgb[3 * i + c];
            // Widens a 6-bit DAC value to 8 bits by repeating its top bits: 63 gives 252 | 3 =
            // 255, 0 stays 0.
            image.palette[i][c] = static_cast<uint8_t>(v6 << 2 | v6 >> 4);
        }
    return image;
}

Font ReadFont(const std::string& tabPath, const std::string& datPath) {
    Font font;
    font.tab = ReadFile(tabPath);
    font.dat = ReadFile(datPath);
    font.height = static_cast<int32_t>(U32(font.tab, 4));
    return font;
}

CellFont ReadCellFont(const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    CellFont font;
    // Header bytes 8 and 9 give the cell size; Label and MonitorPanel index cells as (code *
    // height + row) * width + column, so all 256 codes must follow.
    font.width = file[8];
    font.height = file[9];
    font.cells.assign(file.begin() + 10, file.end());
    return font;
}

void DrawText(std::vector<uint8_t>& frame, int x, int y, const std::string& text, const Font& font) {
    FontFace face;
    face.height = font.height;
    face.bitmaps = font.dat.data();
    // The show's glyph entries are read in place from the TAB bytes after the 8-byte header.
    face.glyphs = reinterpret_cast<const Glyph*>(font.tab.data() + 8);
    face.glyphCount = font.Entries();
    face.bitmapBytes = static_cast<uint32_t>(font.dat.size());
    ::DrawText(frame.data(), x, y, text.c_str(), face);
}

void RotoZoom(std::vector<uint8_t>& frame, const std::vector<uint8_t>& texture, int angle, int cx, int cy,
              int p, int q) {
    // The show's tables are built once, on the first RotoZoom call.
    static const bool tables = [] {
        BuildTables();
        return true;
    }();
    (void)tables;
    ::RotoZoom(frame.data(), texture.data(), angle, cx, cy, p, q);
}

void BlurOverlay(std::vector<uint8_t>& frame, const std::vector<uint8_t>& text, int r) {
    ::BlurOverlay(frame.data(), text.data(), r);
}

void PageBackground(std::vector<uint8_t>& frame, const std::vector<uint8_t>& texture, int clock) {
    const double s = std::sin(clock * kAngleStep);
    // s lies in -1..1, so pq runs from -200 to 0; at clock 0 it is -100 with centre 0, 0 and angle
    // 0.
    const int pq = static_cast<int>(100.0 * s - 100.0);
    RotoZoom(frame, texture, clock & 255, static_cast<int>(10.0 * s), static_cast<int>(15.0 * s), pq, pq);
}

void PrepareTitles(const Indexed& logo) {
    // Static so that the pointers given to Show stay valid after this returns.
    static std::vector<uint8_t> shake(kShakeRequest), logoImage(kLogoRequest);
    std::copy(logo.pixels.begin(), logo.pixels.end(), logoImage.begin() + kLogoOffset);
    Show.ShakeBuffer = shake.data();
    Show.LogoImage = logoImage.data();
    ScenePictureOffset = kSceneOffset;
    // The start-up's noise bands, from the show's generator in its order.
    ResetShowRandom();
    const struct {
        int offset, length;
    } kBands[] = {{0, 3200}, {9600, 6400}, {92800, 3200}};
    for (const auto& band : kBands)
        for (int i = 0; i < band.length; ++i) shake[band.offset + i] = static_cast<uint8_t>(ShowRandom() % 255);
}

int SceneOfTitleLine(int line) {
    // Line 0 stands on the scene the start-up draws; line i on the scene
    // built at song position i + 1.
    const int position = std::max(line + 1, 2);
    return position % 3 == 2 ? 1 : position % 3 == 0 ? 2 : 3;
}

std::vector<uint8_t> TitleFrame(int line, int dx, int dy, const std::string& text, const Font& grande) {
    DrawScene(SceneOfTitleLine(line));
    std::vector<uint8_t> frame(kWidth * kHeight, 0);
    const int start = kSceneOffset + dy * kWidth + dx;
    // Clips the copy at the buffer's end; a shake of 49 rows and -50 columns moves the start by 49
    // * 320 - 50 = 15630 bytes, and any part of the frame not copied stays 0.
    const int available = std::min<int>(kFrameBytes, static_cast<int>(kShakeRequest) - start);
    std::memcpy(frame.data(), Show.ShakeBuffer + start, available);
    DrawText(frame, 159, 99, text, grande);
    return frame;
}

}  // namespace preview
