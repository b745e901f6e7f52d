#include "platform/monitor_picture.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/video_memory.h"

namespace platform {

namespace {

constexpr int kPlainCellWidth = 9;
constexpr int kPlainCellHeight = 16;

// How the monochrome adapter shows one attribute byte. Only the combinations
// it had are told apart: black on green (x111 0000) is inverse, a black
// foreground on anything else is not shown, foreground 001 is underlined,
// and bit 3 brightens the foreground. Bit 7 (blink) is drawn steady.
struct CellLook {
    Rgb background;
    Rgb foreground;
    bool underline;
};

CellLook LookOf(uint8_t attribute) {
    const int fg = attribute & 0x07;
    const int bg = (attribute >> 4) & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    if (bg == 7 && fg == 0) return {kPhosphorNormal, kPhosphorDark, false};
    if (fg == 0) return {kPhosphorDark, kPhosphorDark, false};
    return {kPhosphorDark, bright ? kPhosphorBright : kPhosphorNormal, fg == 1 && bg == 0};
}

// Rounded the same way up and down, so that full coverage lands exactly on
// `to` whichever way the colours go (inverse text runs from light to dark).
uint8_t Mix(uint8_t from, uint8_t to, int coverage) {
    const int step = (to - from) * coverage;
    const int rounded = step >= 0 ? (step + 127) / 255 : -((-step + 127) / 255);
    return static_cast<uint8_t>(from + rounded);
}

// The glyph of a character without a font: a block inside the cell for
// anything that shows ink, nothing for the blanks.
int PlainCoverage(uint8_t character, int x, int y) {
    if (character == 0x00 || character == 0x20 || character == 0xFF) return 0;
    return (x >= 1 && x < kPlainCellWidth - 1 && y >= 2 && y < kPlainCellHeight - 2) ? 255 : 0;
}

}  // namespace

bool LoadMonitorFont(const std::string& path, MonitorFont& font, std::string& error) {
    // Only a plain file is opened: a FIFO's open would wait for ever.
    const FileKind kind = KindOfFile(path);
    FILE* f = kind == FileKind::Plain ? fopen(path.c_str(), "rb") : nullptr;
    if (!f) {
        error = kind == FileKind::Plain || kind == FileKind::Missing ? "not found" : "not a plain file";
        return false;
    }
    unsigned char header[10];
    bool ok = fread(header, 1, sizeof header, f) == sizeof header &&
              std::string(reinterpret_cast<char*>(header), 8) == "CP437FNT";
    int width = ok ? header[8] : 0;
    int height = ok ? header[9] : 0;
    if (ok && (width == 0 || height == 0)) ok = false;
    if (ok) {
        font.coverage.resize(size_t(256) * width * height);
        ok = fread(font.coverage.data(), 1, font.coverage.size(), f) == font.coverage.size();
    }
    fclose(f);
    if (!ok) {
        font = MonitorFont{};
        error = "not a code page 437 font file";
        return false;
    }
    font.width = width;
    font.height = height;
    return true;
}

int MonitorCellWidth(const MonitorFont* font) { return font ? font->width : kPlainCellWidth; }
int MonitorCellHeight(const MonitorFont* font) { return font ? font->height : kPlainCellHeight; }

namespace {

void DrawCells(const uint8_t* cells, const uint8_t* previous, const MonitorFont* font,
               uint8_t* rgb) {
    const int cw = MonitorCellWidth(font);
    const int ch = MonitorCellHeight(font);
    const int pitch = kMonitorColumns * cw * 3;
    // The underline sits one line above the bottom of the cell, as on the
    // adapter, where the last line kept lines of text apart.
    const int underlineRow = ch >= 2 ? ch - 2 : ch - 1;
    for (int row = 0; row < kMonitorRows; row++) {
        for (int column = 0; column < kMonitorColumns; column++) {
            const int at = (row * kMonitorColumns + column) * 2;
            if (previous && previous[at] == cells[at] && previous[at + 1] == cells[at + 1]) {
                continue;
            }
            const uint8_t* cell = cells + at;
            const uint8_t character = cell[0];
            const CellLook look = LookOf(cell[1]);
            const uint8_t* glyph =
                font ? font->coverage.data() + size_t(character) * cw * ch : nullptr;
            uint8_t* out = rgb + size_t(row) * ch * pitch + size_t(column) * cw * 3;
            for (int y = 0; y < ch; y++, out += pitch) {
                for (int x = 0; x < cw; x++) {
                    int coverage = glyph ? glyph[y * cw + x] : PlainCoverage(character, x, y);
                    if (look.underline && y == underlineRow) coverage = 255;
                    out[x * 3 + 0] = Mix(look.background.r, look.foreground.r, coverage);
                    out[x * 3 + 1] = Mix(look.background.g, look.foreground.g, coverage);
                    out[x * 3 + 2] = Mix(look.background.b, look.foreground.b, coverage);
                }
            }
        }
    }
}

}  // namespace

void DrawMonitor(const uint8_t* cells, const MonitorFont* font, uint8_t* rgb) {
    DrawCells(cells, nullptr, font, rgb);
}

void DrawMonitorChanges(const uint8_t* cells, const uint8_t* previous, const MonitorFont* font,
                        uint8_t* rgb) {
    DrawCells(cells, previous, font, rgb);
}

}  // namespace platform

namespace platform {

void StartMonitorPicture(MonitorPicture& picture, const std::vector<std::string>& places) {
    picture.fontLoaded = false;
    std::string error;
    bool said = false;
    for (const std::string& path : places) {
        if (LoadMonitorFont(path, picture.font, error)) {
            picture.fontLoaded = true;
            break;
        }
        if (error != "not found") {
            fprintf(stderr, "telvo-invite: %s: %s; the monitor shows plain blocks\n",
                    path.c_str(), error.c_str());
            said = true;
            break;
        }
    }
    if (!picture.fontLoaded && !said)
        fprintf(stderr,
                "telvo-invite: %s is neither beside the program nor in the run directory; the "
                "monitor shows plain blocks\n",
                kMonitorFontFile);
    fflush(stderr);
    const MonitorFont* font = picture.fontLoaded ? &picture.font : nullptr;
    picture.width = kMonitorColumns * MonitorCellWidth(font);
    picture.height = kMonitorRows * MonitorCellHeight(font);
    picture.rgb.assign(size_t(picture.width) * picture.height * 3, 0);
    picture.valid = false;
}

bool UpdateMonitorPicture(MonitorPicture& picture) {
    uint8_t cells[4000];
    CopyMonitor(cells);
    if (picture.valid && memcmp(cells, picture.shown, sizeof cells) == 0) return false;
    const MonitorFont* font = picture.fontLoaded ? &picture.font : nullptr;
    if (picture.valid) {
        DrawMonitorChanges(cells, picture.shown, font, picture.rgb.data());
    } else {
        DrawMonitor(cells, font, picture.rgb.data());
    }
    memcpy(picture.shown, cells, sizeof cells);
    picture.valid = true;
    return true;
}

}  // namespace platform
