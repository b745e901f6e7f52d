// The monochrome monitor's picture: 80 x 25 cells drawn with the code page
// 437 font in phosphor green.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int kMonitorColumns = 80;
constexpr int kMonitorRows = 25;

// The font of CP437.FNT: 256 glyphs of width x height coverage bytes.
struct MonitorFont {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;  // 256 * height * width, glyph after glyph
};

// Reads a font file. False with the reason in `error` when it is missing or
// not a font.
bool LoadMonitorFont(const std::string& path, MonitorFont& font, std::string& error);

// The cell size of the picture: the font's, or the monochrome adapter's
// 9 x 16 when there is no font.
int MonitorCellWidth(const MonitorFont* font);
int MonitorCellHeight(const MonitorFont* font);

struct Rgb {
    uint8_t r, g, b;
};
// The phosphor's three levels: the dark screen, normal and bright text.
constexpr Rgb kPhosphorDark = {0x04, 0x0C, 0x04};
constexpr Rgb kPhosphorNormal = {0x1C, 0xB8, 0x38};
constexpr Rgb kPhosphorBright = {0x8C, 0xFF, 0x8C};

// Draws the 4000 cell bytes (character, attribute) into `rgb`, which holds
// 80 * cell width x 25 * cell height pixels of three bytes. Without a font
// every visible character is a plain block.
void DrawMonitor(const uint8_t* cells, const MonitorFont* font, uint8_t* rgb);
// The same for the cells that differ from `previous` (what `rgb` shows now):
// the show rewrites its status lines on every turn, and mostly with the same
// text.
void DrawMonitorChanges(const uint8_t* cells, const uint8_t* previous, const MonitorFont* font,
                        uint8_t* rgb);

}  // namespace platform

namespace platform {

// The monitor's picture as a display keeps it: the font (or plain blocks),
// and the pixels of the cells last drawn, updated where the cells changed.
struct MonitorPicture {
    MonitorFont font;
    bool fontLoaded = false;
    int width = 0, height = 0;  // pixels
    std::vector<uint8_t> rgb;   // width x height x 3
    uint8_t shown[4000] = {};   // the cells the pixels show
    bool valid = false;         // the pixels show `shown`
};
// Loads the font from the first of `places` that has it, saying on standard
// error (once) when there is none or a broken one, and sizes the picture.
void StartMonitorPicture(MonitorPicture& picture, const std::vector<std::string>& places);
// Draws the monitor's cells as they are now; true when the pixels changed.
bool UpdateMonitorPicture(MonitorPicture& picture);

// The monitor's code page 437 font, made at build time: CP437.FNT in the
// run directory, "CP437FNT", cell width (1 byte), cell height (1 byte), then
// 256 glyphs of height x width coverage bytes (0..255), row after row.
constexpr const char* kMonitorFontFile = "CP437.FNT";

}  // namespace platform
