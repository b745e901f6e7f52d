// Readers for the show's data files, and the show's own drawing operations
// (from the program's library) over them, so that the preview shows exactly
// what the screen will show.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace preview {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

using Rgb = std::array<uint8_t, 3>;
using Palette = std::array<Rgb, 256>;  // 8-bit colours, as the DAC shows 6-bit values

struct Indexed {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    Palette palette{};
};

struct Font {
    int height = 0;
    std::vector<uint8_t> tab;  // whole .TAB file
    std::vector<uint8_t> dat;  // whole .DAT file
    int Entries() const { return static_cast<int>((tab.size() - 8) / 8); }
    uint32_t Offset(int code) const;
    int Width(int code) const;
};

struct CellFont {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;
};

std::vector<uint8_t> ReadFile(const std::string& path);  // stops the program when missing
Indexed ReadPcx(const std::string& path);
Font ReadFont(const std::string& tabPath, const std::string& datPath);
CellFont ReadCellFont(const std::string& path);

// The show's text: centred lines, bytes >= 56 drawn as b >> 3.
void DrawText(std::vector<uint8_t>& frame, int x, int y, const std::string& cp437, const Font& font);
// The page background and the text blur of the page phase.
void RotoZoom(std::vector<uint8_t>& frame, const std::vector<uint8_t>& texture, int angle, int cx, int cy,
              int p, int q);
void BlurOverlay(std::vector<uint8_t>& frame, const std::vector<uint8_t>& text, int r);
// The page phase's background at refresh `clock`.
void PageBackground(std::vector<uint8_t>& frame, const std::vector<uint8_t>& texture, int clock);

// The title phase's frames, built by the show's own scene code over a shake
// buffer laid out as the start-up leaves it (noise bands included).
void PrepareTitles(const Indexed& logo);
// The scene that title line `line` stands on when the music runs its course.
int SceneOfTitleLine(int line);
// Line `line` over its scene, the picture displaced by dx columns and dy
// rows as a shaken frame displaces it (0, 0: the steady frame).
std::vector<uint8_t> TitleFrame(int line, int dx, int dy, const std::string& cp437, const Font& grande);

}  // namespace preview
