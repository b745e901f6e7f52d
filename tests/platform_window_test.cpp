// The window side of the platform that needs no display: the keyboard's
// scan codes, the letterbox, the monitor's picture, screenshots and the
// recorder.
#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <functional>

#include "studio/png.h"
#include "studio/record.h"
#include <SDL_scancode.h>

#include "gfx/palette_rgb.h"
#include "platform/scan_codes.h"
#include "platform/sdl/letterbox.h"
#include "program_runner.h"
#include "platform/monitor_picture.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using platform::Rgb;

namespace {

// A fresh directory for one test's files, removed afterwards.
class TempDir {
public:
    // Builds a unique directory under the system temporary directory from a pattern whose trailing
    // X's mkdtemp replaces; if creation fails, path_ stays empty and the destructor then removes
    // nothing.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "telvo-window-test-XXXXXX").string();
        // mkdtemp rewrites the six X's in the pattern's own buffer, so on success pattern already
        // holds the name of the directory it created.
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor while
        // a test is unwinding.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // Joins with a plain "/" and returns a std::string, so the result goes straight to calls that
    // take strings, such as the recorder's and the font loader's.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty vector, because
// the failed stream's iterator starts at end.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes a little-endian unsigned value of `bytes` bytes starting at `at`; for example the bytes
// 0x44 0xAC 0x00 0x00 give 0xAC44 = 44100. The caller must keep at + bytes within b, which the
// tests do by asserting the file size first.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint32_t(b[at + i]) << (8 * i);
    return v;
}

// ScanCodeBytes fills at most kMaxScanBytes and returns how many it wrote; the vector holds
// exactly those, so a stray or missing byte fails the comparison, and a key that sends nothing
// gives an empty vector.
std::vector<uint8_t> Bytes(SDL_Scancode key, bool released) {
    uint8_t out[platform::kMaxScanBytes];
    int n = platform::ScanCodeBytes(key, released, out);
    return std::vector<uint8_t>(out, out + n);
}

// ---------------------------------------------------------------- scan codes

struct KeyCase {
    // The SDL key, the exact bytes a press must send, and the exact bytes a release must send; an
    // empty list means no bytes at all.
    SDL_Scancode key;
    std::vector<uint8_t> press;
    std::vector<uint8_t> release;
};

// Most releases are the press with bit 7 set on its last byte (Escape 1 becomes 1 | 0x80 = 129).
// Print Screen's release also reverses the order of its two pairs, and Pause has no release bytes.
TEST(ScanCodes, KeysOfTheShowAndTheRestOfTheKeyboard) {
    const KeyCase cases[] = {
        // The keys the show and the browser react to.
        {SDL_SCANCODE_ESCAPE, {1}, {129}},
        {SDL_SCANCODE_L, {38}, {166}},
        {SDL_SCANCODE_KP_MINUS, {74}, {202}},
        {SDL_SCANCODE_KP_PLUS, {78}, {206}},
        {SDL_SCANCODE_BACKSPACE, {14}, {142}},
        {SDL_SCANCODE_RETURN, {28}, {156}},
        {SDL_SCANCODE_KP_8, {72}, {200}},
        {SDL_SCANCODE_KP_2, {80}, {208}},
        {SDL_SCANCODE_UP, {0xE0, 72}, {0xE0, 200}},
        {SDL_SCANCODE_DOWN, {0xE0, 80}, {0xE0, 208}},
        // The main block's odd ones out.
        {SDL_SCANCODE_MINUS, {0x0C}, {0x8C}},
        {SDL_SCANCODE_EQUALS, {0x0D}, {0x8D}},
        {SDL_SCANCODE_TAB, {0x0F}, {0x8F}},
        {SDL_SCANCODE_LEFTBRACKET, {0x1A}, {0x9A}},
        {SDL_SCANCODE_RIGHTBRACKET, {0x1B}, {0x9B}},
        {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
        {SDL_SCANCODE_SEMICOLON, {0x27}, {0xA7}},
        {SDL_SCANCODE_APOSTROPHE, {0x28}, {0xA8}},
        {SDL_SCANCODE_GRAVE, {0x29}, {0xA9}},
        {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
        {SDL_SCANCODE_BACKSLASH, {0x2B}, {0xAB}},
        {SDL_SCANCODE_COMMA, {0x33}, {0xB3}},
        {SDL_SCANCODE_PERIOD, {0x34}, {0xB4}},
        {SDL_SCANCODE_SLASH, {0x35}, {0xB5}},
        {SDL_SCANCODE_RSHIFT, {0x36}, {0xB6}},
        {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
        {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
        {SDL_SCANCODE_CAPSLOCK, {0x3A}, {0xBA}},
        {SDL_SCANCODE_NONUSBACKSLASH, {0x56}, {0xD6}},
        {SDL_SCANCODE_F11, {0x57}, {0xD7}},
        {SDL_SCANCODE_F12, {0x58}, {0xD8}},
        // The keypad.
        {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}, {0xC5}},
        {SDL_SCANCODE_SCROLLLOCK, {0x46}, {0xC6}},
        {SDL_SCANCODE_KP_MULTIPLY, {0x37}, {0xB7}},
        {SDL_SCANCODE_KP_7, {0x47}, {0xC7}},
        {SDL_SCANCODE_KP_9, {0x49}, {0xC9}},
        {SDL_SCANCODE_KP_4, {0x4B}, {0xCB}},
        {SDL_SCANCODE_KP_5, {0x4C}, {0xCC}},
        {SDL_SCANCODE_KP_6, {0x4D}, {0xCD}},
        {SDL_SCANCODE_KP_1, {0x4F}, {0xCF}},
        {SDL_SCANCODE_KP_3, {0x51}, {0xD1}},
        {SDL_SCANCODE_KP_0, {0x52}, {0xD2}},
        {SDL_SCANCODE_KP_PERIOD, {0x53}, {0xD3}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
        // The grey keys.
        {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
        {SDL_SCANCODE_INSERT, {0xE0, 0x52}, {0xE0, 0xD2}},
        {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
        {SDL_SCANCODE_HOME, {0xE0, 0x47}, {0xE0, 0xC7}},
        {SDL_SCANCODE_END, {0xE0, 0x4F}, {0xE0, 0xCF}},
        {SDL_SCANCODE_PAGEUP, {0xE0, 0x49}, {0xE0, 0xC9}},
        {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}, {0xE0, 0xD1}},
        {SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
        {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
        // The two keys that sent whole sequences.
        {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        // Keys the PC keyboard did not have send nothing.
        {SDL_SCANCODE_UNKNOWN, {}, {}},
        {SDL_SCANCODE_MUTE, {}, {}},
        {SDL_SCANCODE_F13, {}, {}},
    };
    // The trace names the SDL scancode, since a failing EXPECT on its own would not show which row
    // of the table broke.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE("SDL scancode " + std::to_string(c.key));
        EXPECT_EQ(Bytes(c.key, false), c.press);
        EXPECT_EQ(Bytes(c.key, true), c.release);
    }
}

// The rows of the main block and the function keys run in order; a slip in
// the table shows as a gap or a repeat.
TEST(ScanCodes, RowsRunInOrder) {
    // A run of keys whose make codes are consecutive, starting at `first`.
    struct Run {
        std::vector<SDL_Scancode> keys;
        uint8_t first;
    };
    const Run runs[] = {
        {{SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
          SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0},
         0x02},
        {{SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
          SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P},
         0x10},
        {{SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G,
          SDL_SCANCODE_H, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L},
         0x1E},
        {{SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_B,
          SDL_SCANCODE_N, SDL_SCANCODE_M},
         0x2C},
        {{SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5,
          SDL_SCANCODE_F6, SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9, SDL_SCANCODE_F10},
         0x3B},
    };
    for (const Run& run : runs) {
        for (size_t i = 0; i < run.keys.size(); i++) {
            SCOPED_TRACE("SDL scancode " + std::to_string(run.keys[i]));
            // The make code is the run's start plus the key's index; for example L is index 8 in
            // the row starting at 0x1E, giving 0x26 = 38, as in the table above.
            const uint8_t make = static_cast<uint8_t>(run.first + i);
            EXPECT_EQ(Bytes(run.keys[i], false), std::vector<uint8_t>{make});
            // The release sets bit 7 of the make code: 0x26 | 0x80 = 0xA6 = 166.
            EXPECT_EQ(Bytes(run.keys[i], true), std::vector<uint8_t>{uint8_t(make | 0x80)});
        }
    }
}

// No two keys may send the same bytes (the ISO key beside Enter is the US
// backslash's twin), every release is its press with bit 7 set, and no make
// code has bit 7 set itself.
TEST(ScanCodes, EveryKeyIsDistinctAndReleasesAsItsPress) {
    // Maps each press sequence to the first key that produced it, so a duplicate can report which
    // key it collides with.
    std::map<std::vector<uint8_t>, SDL_Scancode> seen;
    for (int k = 0; k < SDL_NUM_SCANCODES; k++) {
        const SDL_Scancode key = static_cast<SDL_Scancode>(k);
        // NONUSHASH is left out because it is meant to share Backslash's bytes, which is checked
        // after the loop. Print Screen and Pause send longer sequences that do not follow the
        // one-or-two-byte rule tested here.
        if (key == SDL_SCANCODE_NONUSHASH || key == SDL_SCANCODE_PRINTSCREEN ||
            key == SDL_SCANCODE_PAUSE) {
            continue;
        }
        const std::vector<uint8_t> press = Bytes(key, false);
        // Keys with no PC equivalent send nothing; they are neither checked nor counted.
        if (press.empty()) continue;
        SCOPED_TRACE("SDL scancode " + std::to_string(key));
        // When the sequence is already present, emplace leaves the map unchanged and returns the
        // earlier entry, so fresh is false and it->second is the earlier key.
        auto [it, fresh] = seen.emplace(press, key);
        EXPECT_TRUE(fresh) << "same bytes as SDL scancode " << it->second;
        // ASSERT ends the test on a longer sequence before the indexing below relies on the size.
        ASSERT_LE(press.size(), 2u);
        if (press.size() == 2) {
            EXPECT_EQ(press[0], 0xE0);
        }
        // Bit 7 marks a release, so a make code with it set would be read as a release.
        EXPECT_EQ(press.back() & 0x80, 0);
        std::vector<uint8_t> release = press;
        // Only the last byte gets bit 7; the 0xE0 prefix stays. For example Up, 0xE0 0x48,
        // releases as 0xE0 0xC8.
        release.back() |= 0x80;
        EXPECT_EQ(Bytes(key, true), release);
    }
    EXPECT_EQ(Bytes(SDL_SCANCODE_NONUSHASH, false), Bytes(SDL_SCANCODE_BACKSLASH, false));
    // The whole keyboard is there: the 101 keys of the enhanced keyboard
    // less Print Screen and Pause, the 102nd key, the three Windows keys and
    // the five Japanese ones.
    EXPECT_EQ(seen.size(), 99u + 1 + 3 + 5);
}

// ---------------------------------------------------------------- letterbox

TEST(Letterbox, FitsTheShapeCentredInAnyOutput) {
    // LetterboxRect must return the largest rectangle of the given aspect that fits the output,
    // centred, with sizes and offsets rounded down. Worked cases: 1920x1080 at 4:3 gives width
    // 1080*4/3 = 1440 and x = (1920-1440)/2 = 240. 1000x700 gives 933.3, which becomes 933, and x
    // = 67/2 = 33. 1280x1024 at 720:400 gives height 711.1, which becomes 711, and y = 313/2 =
    // 156. Any non-positive size gives all zeros.
    const struct {
        int outW, outH, aspectW, aspectH;
        platform::ViewRect expected;
    } cases[] = {
        {960, 720, 4, 3, {0, 0, 960, 720}},          // the starting window, exact
        {1920, 1080, 4, 3, {240, 0, 1440, 1080}},    // wide screen: bars left and right
        {800, 800, 4, 3, {0, 100, 800, 600}},        // square: bars above and below
        {1000, 700, 4, 3, {33, 0, 933, 700}},        // 933.3 rounds down, bars split
        {1001, 750, 4, 3, {0, 0, 1000, 750}},        // 1000.0 wide, one column spare
        {3840, 2160, 4, 3, {480, 0, 2880, 2160}},
        {1280, 1024, 720, 400, {0, 156, 1280, 711}},  // the monitor's 9 x 16 picture
        {640, 400, 640, 400, {0, 0, 640, 400}},
        {1, 1, 4, 3, {0, 0, 1, 1}},                  // never larger than the output
        {0, 0, 4, 3, {0, 0, 0, 0}},                  // a minimised window
        {-5, 100, 4, 3, {0, 0, 0, 0}},
        {100, 100, 0, 3, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH) + " for " +
                     std::to_string(c.aspectW) + ":" + std::to_string(c.aspectH));
        // The four fields are checked one at a time, so a failure names the exact coordinate that
        // is off.
        const platform::ViewRect r = platform::LetterboxRect(c.outW, c.outH, c.aspectW, c.aspectH);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.w, c.expected.w);
        EXPECT_EQ(r.h, c.expected.h);
    }
}

// ---------------------------------------------------------------- the monitor's picture

// A font of 2 x 3 cells: 'A' all ink, 'H' ink in its left column, the blank
// and everything else empty.
platform::MonitorFont TinyFont() {
    // Coverage holds one byte per pixel for each of the 256 glyphs, row after row, 0 for no ink
    // and 255 for full ink; glyph c, pixel (x, y) sits at c*width*height + y*width + x. So 'A'
    // covers 390..395, and 'H' sets x = 0 in each of its three rows.
    platform::MonitorFont font;
    font.width = 2;
    font.height = 3;
    font.coverage.assign(256 * 6, 0);
    for (int i = 0; i < 6; i++) font.coverage['A' * 6 + i] = 255;
    for (int y = 0; y < 3; y++) font.coverage['H' * 6 + y * 2] = 255;
    return font;
}

// The picture is kMonitorColumns cells across, each font.width pixels wide, at 3 bytes per pixel.
// With the 80 columns the buffers here assume and a width of 2, the pitch is 480, so cell (5, 3)
// starts at (3*3)*480 + (5*2)*3 = 4350.
std::vector<Rgb> CellPixels(const std::vector<uint8_t>& rgb, const platform::MonitorFont& font,
                            int column, int row) {
    std::vector<Rgb> pixels;
    const int pitch = platform::kMonitorColumns * font.width * 3;
    for (int y = 0; y < font.height; y++) {
        for (int x = 0; x < font.width; x++) {
            const uint8_t* p = rgb.data() + (row * font.height + y) * pitch + (column * font.width + x) * 3;
            pixels.push_back({p[0], p[1], p[2]});
        }
    }
    return pixels;
}

// Component-wise equality, so the tests can compare pixels with EXPECT_TRUE.
bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A text screen of 80 x 25 = 2000 cells, each stored as a character byte followed by an attribute
// byte, all set to a space with attribute 0x07. Cell (column, row) starts at (row*80 + column)*2.
std::vector<uint8_t> BlankCells() {
    std::vector<uint8_t> cells(4000);
    for (int i = 0; i < 2000; i++) {
        cells[i * 2] = 0x20;
        cells[i * 2 + 1] = 0x07;
    }
    return cells;
}

TEST(MonitorPicture, AttributesAsTheMonochromeAdapterShowedThem) {
    using platform::kPhosphorBright;
    using platform::kPhosphorDark;
    using platform::kPhosphorNormal;
    // Short names so each expected cell below reads as a 2 x 3 grid of these three phosphor
    // shades.
    const Rgb D = kPhosphorDark, N = kPhosphorNormal, B = kPhosphorBright;
    const struct {
        const char* what;
        uint8_t character, attribute;
        std::vector<Rgb> pixels;  // the 2 x 3 cell, row after row
    } cases[] = {
        {"normal ink", 'A', 0x07, {N, N, N, N, N, N}},
        {"normal glyph", 'H', 0x07, {N, D, N, D, N, D}},
        {"normal blank", ' ', 0x07, {D, D, D, D, D, D}},
        {"bright", 'H', 0x0F, {B, D, B, D, B, D}},
        {"inverse", 'H', 0x70, {D, N, D, N, D, N}},
        {"inverse blank", ' ', 0x70, {N, N, N, N, N, N}},
        {"invisible", 'A', 0x00, {D, D, D, D, D, D}},
        {"invisible, intensity set", 'A', 0x08, {D, D, D, D, D, D}},
        {"underline on the second-last line", ' ', 0x01, {D, D, N, N, D, D}},
        {"bright underline", 'H', 0x09, {B, D, B, B, B, D}},
        {"blink drawn steady", 'H', 0x87, {N, D, N, D, N, D}},
    };
    const platform::MonitorFont font = TinyFont();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cells = BlankCells();
        // Column 5 of row 3: byte (3*80 + 5)*2 = 490 is the character, and 491 is its attribute.
        cells[(3 * 80 + 5) * 2] = c.character;
        cells[(3 * 80 + 5) * 2 + 1] = c.attribute;
        // 80 cells x 2 pixels across by 25 cells x 3 pixels down, at 3 bytes per pixel: 36000
        // bytes.
        std::vector<uint8_t> rgb(80 * 2 * 25 * 3 * 3);
        // DrawMonitor renders every cell of the screen into rgb, so each case starts from a fully
        // drawn picture.
        platform::DrawMonitor(cells.data(), &font, rgb.data());
        const std::vector<Rgb> got = CellPixels(rgb, font, 5, 3);
        ASSERT_EQ(got.size(), c.pixels.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_TRUE(got[i] == c.pixels[i]) << "pixel " << i;
        }
        // The neighbours keep their own blank look.
        for (const Rgb& p : CellPixels(rgb, font, 4, 3)) EXPECT_TRUE(p == D);
        // The cell below is checked too, so ink that spills into the next rows would show.
        for (const Rgb& p : CellPixels(rgb, font, 5, 4)) EXPECT_TRUE(p == D);
    }
}

TEST(MonitorPicture, PartialCoverageMixesTowardsTheInk) {
    // Half coverage on the first pixel of 'A' only; its other five pixels stay at full ink.
    platform::MonitorFont font = TinyFont();
    font.coverage['A' * 6] = 128;
    std::vector<uint8_t> cells = BlankCells();
    // Cell 0 keeps the normal attribute 0x07 from BlankCells; bytes 2 and 3 are cell 1, drawn
    // inverse.
    cells[0] = 'A';
    cells[2] = 'A';
    cells[3] = 0x70;  // inverse: mixes from light towards dark
    std::vector<uint8_t> rgb(80 * 2 * 25 * 3 * 3);
    platform::DrawMonitor(cells.data(), &font, rgb.data());
    // Pixel 0 of each cell is the half-covered one, so its green must fall strictly between dark
    // and normal in both directions.
    const Rgb normal = CellPixels(rgb, font, 0, 0)[0];
    EXPECT_GT(normal.g, platform::kPhosphorDark.g);
    EXPECT_LT(normal.g, platform::kPhosphorNormal.g);
    const Rgb inverse = CellPixels(rgb, font, 1, 0)[0];
    EXPECT_GT(inverse.g, platform::kPhosphorDark.g);
    EXPECT_LT(inverse.g, platform::kPhosphorNormal.g);
    // Full coverage lands exactly on the ink both ways.
    EXPECT_TRUE(CellPixels(rgb, font, 1, 0)[1] == platform::kPhosphorDark);
}

// Redrawing only what changed must give the same picture as drawing it all,
// whether a character or only an attribute changed.
TEST(MonitorPicture, RedrawingTheChangesGivesTheWholePicture) {
    // The changes buffer first holds the full picture of `before`; DrawMonitorChanges then gets
    // both cell arrays and must update it to match a full draw of `after`. The changed cells cover
    // a new character, an attribute-only change, and the last cell (24*80 + 79 = 1999).
    const platform::MonitorFont font = TinyFont();
    std::vector<uint8_t> before = BlankCells();
    before[(2 * 80 + 3) * 2] = 'A';
    before[(7 * 80 + 9) * 2] = 'H';
    std::vector<uint8_t> after = before;
    after[(2 * 80 + 3) * 2] = 'H';        // another character
    after[(7 * 80 + 9) * 2 + 1] = 0x70;   // the same character, inverse
    after[(24 * 80 + 79) * 2] = 'A';      // a blank that gets ink
    const size_t bytes = 80 * 2 * 25 * 3 * 3;
    std::vector<uint8_t> whole(bytes), changes(bytes);
    platform::DrawMonitor(after.data(), &font, whole.data());
    // This must come first, because DrawMonitorChanges is handed `before` as the cells the buffer
    // already shows.
    platform::DrawMonitor(before.data(), &font, changes.data());
    platform::DrawMonitorChanges(after.data(), before.data(), &font, changes.data());
    EXPECT_EQ(changes, whole);
}

TEST(MonitorPicture, LastCellIsTheBottomRightCorner) {
    const platform::MonitorFont font = TinyFont();
    std::vector<uint8_t> cells = BlankCells();
    // Byte 3998 is the character of cell 1999, column 79 of row 24, so the last pixel of the whole
    // picture belongs to it.
    cells[3998] = 'A';
    std::vector<uint8_t> rgb(80 * 2 * 25 * 3 * 3);
    platform::DrawMonitor(cells.data(), &font, rgb.data());
    const uint8_t* last = rgb.data() + rgb.size() - 3;
    EXPECT_TRUE((Rgb{last[0], last[1], last[2]}) == platform::kPhosphorNormal);
    // Index 5 is the bottom-right pixel of the cell to its left, which must stay dark so the ink
    // stays inside its own cell.
    EXPECT_TRUE(CellPixels(rgb, font, 78, 24)[5] == platform::kPhosphorDark);
}

TEST(MonitorPicture, WithoutAFontCharactersAreBlocksInNineBySixteenCells) {
    // With no font, cells are 9 x 16, so the picture is 80*9 = 720 pixels wide and 25*16 = 400
    // high, which sets the buffer size below.
    EXPECT_EQ(platform::MonitorCellWidth(nullptr), 9);
    EXPECT_EQ(platform::MonitorCellHeight(nullptr), 16);
    std::vector<uint8_t> cells = BlankCells();
    cells[0] = 'X';
    std::vector<uint8_t> rgb(720 * 400 * 3);
    platform::DrawMonitor(cells.data(), nullptr, rgb.data());
    // Reads pixel (x, y) of the 720-pixel-wide picture.
    auto at = [&](int x, int y) {
        const uint8_t* p = rgb.data() + (y * 720 + x) * 3;
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_TRUE(at(4, 8) == platform::kPhosphorNormal);  // inside the block
    EXPECT_TRUE(at(0, 8) == platform::kPhosphorDark);    // the gap to the next cell
    EXPECT_TRUE(at(4, 0) == platform::kPhosphorDark);
    EXPECT_TRUE(at(9 + 4, 8) == platform::kPhosphorDark);  // the blank beside it
}

// Lays out the format this test expects: the 8-byte "CP437FNT", a width byte, a height byte, and
// then 256*width*height coverage bytes.
TEST(MonitorPicture, FontFileIsReadOrRefused) {
    TempDir dir;
    std::string good = dir / "GOOD.FNT";
    {
        std::ofstream out(good, std::ios::binary);
        out << "CP437FNT" << char(9) << char(16);
        std::vector<char> glyphs(256 * 9 * 16);
        // Counting modulo 251 keeps the bytes from lining up with the 144-byte glyphs, so a wrong
        // offset shows. Byte 1000 must be 1000 % 251 = 247, which proves coverage begins right
        // after the 10-byte header.
        for (size_t i = 0; i < glyphs.size(); i++) glyphs[i] = char(i % 251);
        out.write(glyphs.data(), glyphs.size());
    }
    platform::MonitorFont font;
    std::string error;
    ASSERT_TRUE(platform::LoadMonitorFont(good, font, error)) << error;
    EXPECT_EQ(font.width, 9);
    EXPECT_EQ(font.height, 16);
    ASSERT_EQ(font.coverage.size(), 256u * 9 * 16);
    EXPECT_EQ(font.coverage[1000], 1000 % 251);

    // Every malformed file gets the same message. "zero width" passes length 10 so the string
    // keeps its embedded NUL, and "short of glyphs" has a valid 9x16 header but only 100 glyph
    // bytes.
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"short of glyphs", std::string("CP437FNT\x09\x10") + std::string(100, 'x')},
        {"wrong magic", std::string("CP850FNT\x08\x08") + std::string(256 * 64, 'x')},
        {"zero width", std::string("CP437FNT\x00\x08", 10)},
        {"empty", ""},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        std::string path = dir / "BAD.FNT";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before LoadMonitorFont opens it.
        std::ofstream(path, std::ios::binary) << b.bytes;
        platform::MonitorFont f;
        EXPECT_FALSE(platform::LoadMonitorFont(path, f, error));
        EXPECT_EQ(error, "not a code page 437 font file");
        // A refused load is expected to leave the font's width at zero.
        EXPECT_EQ(f.width, 0);
    }
    // A missing file is reported apart from a malformed one.
    EXPECT_FALSE(platform::LoadMonitorFont(dir / "NONE.FNT", font, error));
    EXPECT_EQ(error, "not found");
}

// ---------------------------------------------------------------- screenshots

TEST(WritePng, RoundTripsThePixels) {
    TempDir dir;
    const int w = 320, h = 200;
    std::vector<uint8_t> rgb(w * h * 3);
    // 960 bytes is one 320-pixel row, so the i/960 term shifts each row, and channels, columns and
    // rows all hold different values; a swap or transposition would not round-trip.
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<uint8_t>(i * 31 + i / 960);
    const std::string file = dir / "shot.png";
    ASSERT_TRUE(studio::WritePng(file, rgb.data(), w, h));

    // libpng's simplified API needs a zeroed png_image with version set. begin_read fills in width
    // and height, PNG_FORMAT_RGB asks for packed 8-bit RGB, PNG_IMAGE_SIZE sizes the buffer, and a
    // row stride of 0 means rows are tightly packed.
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << image.message;
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 200u);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(back, rgb);

    // The same picture gives the same file (nothing of the time goes in).
    const std::string again = dir / "again.png";
    ASSERT_TRUE(studio::WritePng(again, rgb.data(), w, h));
    // The two files are compared byte for byte, not just by their decoded pixels.
    EXPECT_EQ(ReadFile(file), ReadFile(again));
}

TEST(WritePng, RefusesWhatCannotBeWritten) {
    TempDir dir;
    std::vector<uint8_t> rgb(4 * 4 * 3, 7);
    // Fails for a path in a directory that does not exist, and for a zero width, which must also
    // leave no file behind.
    EXPECT_FALSE(studio::WritePng(dir / "no/such/dir.png", rgb.data(), 4, 4));
    EXPECT_FALSE(studio::WritePng(dir / "empty.png", rgb.data(), 0, 4));
    EXPECT_FALSE(fs::exists(dir / "empty.png"));
}

// ---------------------------------------------------------------- recording

TEST(RecordWav, HeaderSaysTheRateAndTheSizesOfWhatWasWritten) {
    TempDir dir;
    const std::string file = dir / "sound.WAV";  // the extension in any case
    ASSERT_TRUE(studio::RecordStart(file, 22050));
    std::vector<int16_t> samples;
    for (int tick = 0; tick < 5; tick++) {
        // Stereo blocks of 100, 107, 114, 121 and 128 frames, 570 frames in all, so the data chunk
        // must be 570*2*2 = 2280 bytes. RecordAudio takes frames, hence the size halved.
        std::vector<int16_t> block(2 * (100 + tick * 7));
        // Values count up from -300 across the whole recording, so negative samples and order are
        // both checked.
        for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<int16_t>(samples.size() + i - 300);
        studio::RecordAudio(block.data(), static_cast<int>(block.size() / 2));
        samples.insert(samples.end(), block.begin(), block.end());
        // Pictures have no place in a sound file.
        std::vector<uint8_t> picture(platform::kScreenBytes * 3, 9);
        // A frame is fed each tick; the exact file size checked below shows it adds nothing.
        studio::RecordFrame(picture.data());
    }
    studio::RecordFinish();

    const std::vector<uint8_t> wav = ReadFile(file);
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    // A 44-byte header followed only by the samples: 2324 bytes for the 570 frames above.
    ASSERT_EQ(wav.size(), 44 + dataBytes);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    EXPECT_EQ(Le(wav, 4, 4), 36 + dataBytes);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le(wav, 16, 4), 16u);
    EXPECT_EQ(Le(wav, 20, 2), 1u);      // PCM
    EXPECT_EQ(Le(wav, 22, 2), 2u);      // stereo
    EXPECT_EQ(Le(wav, 24, 4), 22050u);  // the mixing rate
    // Byte rate is rate x 2 channels x 2 bytes = 88200, and block align is 4 bytes per stereo
    // frame.
    EXPECT_EQ(Le(wav, 28, 4), 22050u * 4);
    EXPECT_EQ(Le(wav, 32, 2), 4u);
    EXPECT_EQ(Le(wav, 34, 2), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le(wav, 40, 4), dataBytes);
    // Checks the first two, the middle and the last sample rather than every one.
    for (size_t i : {size_t(0), size_t(1), samples.size() / 2, samples.size() - 1}) {
        EXPECT_EQ(static_cast<int16_t>(Le(wav, 44 + i * 2, 2)), samples[i]) << "sample " << i;
    }
    // Finished means finished: later sound goes nowhere.
    int16_t late[2] = {1, 1};
    // A call after RecordFinish must leave the file at the size it had.
    studio::RecordAudio(late, 1);
    EXPECT_EQ(ReadFile(file).size(), 44 + dataBytes);
}

// A jump takes back sound the device has not played; the recording keeps
// what is heard, so the taken-back stretch is not in it and what follows
// comes straight after what stayed. Cases: a take-back of part of the
// newest tick, of more than one tick, and after more than the hold has
// gone into the file.
TEST(RecordWav, SoundTakenBackIsNotRecorded) {
    // Frames written before the take-back, and frames taken back.
    struct Case {
        const char* name;
        int before;  // frames written before the take-back
        int taken;
    };
    // At 22050 Hz, 2205 frames is five chunks of 441. 300 frames cuts into the last chunk, and
    // 1500 spans more than three. The third case writes 66150 frames, three seconds, before taking
    // back.
    for (const Case& c : {Case{"part of a tick", 2205, 300}, Case{"several ticks", 2205, 1500},
                          Case{"after the hold", 3 * 22050, 441}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir / "heard.wav";
        ASSERT_TRUE(studio::RecordStart(file, 22050));
        std::vector<int16_t> written, heard;
        // Frame i holds from+i on the left and its negation on the right, so a swap of channels or
        // a shift of frames shows. The frames go to RecordAudio in chunks of at most 441.
        auto write = [&](int frames, int16_t from) {
            std::vector<int16_t> block;
            for (int i = 0; i < frames; ++i) {
                block.push_back(static_cast<int16_t>(from + i));
                block.push_back(static_cast<int16_t>(-from - i));
            }
            for (int at = 0; at < frames; at += 441) {
                const int n = std::min(441, frames - at);
                studio::RecordAudio(block.data() + 2 * at, n);
            }
            written.insert(written.end(), block.begin(), block.end());
        };
        write(c.before, 1000);
        studio::RecordTakeBack(c.taken);
        // The expected stream drops the last 2*taken samples (stereo). For example, 2205 - 300 =
        // 1905 frames stay; after the 882 new frames, 2787 frames make a file of 44 + 11148 bytes.
        heard.assign(written.begin(), written.end() - 2 * c.taken);
        // written restarts from what stayed, so the next write appends right after it and ends up
        // as the whole expected file.
        written = heard;
        // The new sound starts at 30000, so it cannot be mistaken for the frames taken back.
        write(882, 30000);
        studio::RecordFinish();
        const std::vector<uint8_t> wav = ReadFile(file);
        ASSERT_EQ(wav.size(), 44 + written.size() * 2);
        EXPECT_EQ(Le(wav, 40, 4), written.size() * 2);
        // ASSERT stops at the first mismatch, so a shifted stream reports once instead of once per
        // sample.
        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ(static_cast<int16_t>(Le(wav, 44 + i * 2, 2)), written[i]) << "sample " << i;
    }
}

TEST(RecordWav, SilenceStillMakesAValidFile) {
    TempDir dir;
    const std::string file = dir / "quiet.wav";
    ASSERT_TRUE(studio::RecordStart(file, 44100));
    // Finishing with no audio still gives a complete header: data size 0 and RIFF size 36.
    studio::RecordFinish();
    const std::vector<uint8_t> wav = ReadFile(file);
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(Le(wav, 4, 4), 36u);
    EXPECT_EQ(Le(wav, 24, 4), 44100u);
    EXPECT_EQ(Le(wav, 40, 4), 0u);
}

TEST(RecordWav, RefusesAFileThatCannotBeWritten) {
    TempDir dir;
    // The first start fails; the second must still succeed, so the failure left nothing open.
    EXPECT_FALSE(studio::RecordStart(dir / "missing/sound.wav", 44100));
    // A refused start leaves the recorder free for the next one.
    ASSERT_TRUE(studio::RecordStart(dir / "ok.wav", 44100));
    studio::RecordFinish();
    EXPECT_EQ(ReadFile(dir / "ok.wav").size(), 44u);
}

// Runs RecordStart for `file` in a child with `path` as its PATH; returns
// what the child wrote on standard error, and whether the start succeeded.
std::string StartInChild(const std::string& file, const std::string& path, bool& started) {
    // Forking keeps the changed PATH and the redirected standard error in the child. The child
    // exits 1 on success and 0 on failure, and the parent counts as started anything but a normal
    // exit with 0, so a crash or signal also reads as started and fails the tests' EXPECT_FALSE.
    TempDir dir;
    const std::string errors = dir / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PATH", path.c_str(), 1);
        // dup2 puts the file on descriptor 2, so whatever RecordStart writes to standard error
        // lands in it.
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        // _exit leaves without running the exit handlers and stdio flushing the child inherited
        // from the test process.
        _exit(studio::RecordStart(file, 44100) ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    started = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child has exited, so the file is complete; dir removes it when this function returns.
    const std::vector<uint8_t> text = ReadFile(errors);
    return std::string(text.begin(), text.end());
}

TEST(RecordVideo, WithoutFfmpegRefusesInOneClearLine) {
    TempDir dir;
    // An empty directory as the only PATH entry, so no ffmpeg can be found.
    fs::create_directory(dir / "empty-bin");
    const std::string file = dir / "show.mp4";
    bool started = true;
    const std::string errors = StartInChild(file, dir / "empty-bin", started);
    EXPECT_FALSE(started);
    EXPECT_EQ(errors, "telvo-invite: cannot record " + file +
                          ": ffmpeg is not installed (apt-get install ffmpeg), or record the "
                          "sound alone with a .wav name\n");
    // A refused start leaves no output file behind.
    EXPECT_FALSE(fs::exists(file));
}

// The rest needs ffmpeg itself.
std::string FindProgram(const char* name) {
    // Tries each ':'-separated PATH entry in order, joined with "/" and name, and returns the
    // first one that access reports executable, or an empty string. The <= keeps a trailing empty
    // entry in the search, where an empty entry gives "/" + name.
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

TEST(RecordVideo, MakesA4To3VideoAtTheRefreshRateWithItsSound) {
    // Probing the result needs ffprobe too, so the test is skipped if either program is missing.
    if (FindProgram("ffmpeg").empty() || FindProgram("ffprobe").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    TempDir dir;
    // A name a shell or ffmpeg would read as something else.
    const std::string file = dir / "-show; $(echo x) a:b.mp4";
    ASSERT_TRUE(studio::RecordStart(file, 44100));
    std::vector<uint8_t> picture(platform::kScreenBytes * 3);
    const int frames = 70;
    for (int f = 0; f < frames; f++) {
        // The pattern moves with each frame, so no two frames are identical.
        for (size_t i = 0; i < picture.size(); i++) picture[i] = static_cast<uint8_t>(i / 960 + f * 3);
        studio::RecordFrame(picture.data());
        // One refresh of sound: 44100 * 17093 / 1193180 = 631.75 frames.
        std::vector<int16_t> sound(2 * 632);
        for (size_t i = 0; i < sound.size(); i++) sound[i] = static_cast<int16_t>((i % 100) * 200);
        // 632 frames a refresh, slightly over the 631.75 worked out above, so the sound never runs
        // short of the pictures.
        studio::RecordAudio(sound.data(), 632);
    }
    studio::RecordFinish();
    ASSERT_TRUE(fs::exists(file));

    // The "file:" prefix makes ffprobe read a name beginning with '-' or containing ':' as a local
    // path, and the single quotes keep ';' and $() from the shell; the name has no single quote,
    // so the quoting holds.
    const std::string probe = runner::Capture(
        "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,"
        "nb_frames,sample_rate,pix_fmt -of default=noprint_wrappers=1 'file:" + file + "'");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=yuv420p"), std::string::npos) << probe;
    // The refresh rate as an exact fraction, about 69.8 frames a second.
    EXPECT_NE(probe.find("r_frame_rate=1193180/17093"), std::string::npos) << probe;
    // Every one of the 70 frames given to RecordFrame must reach the video.
    EXPECT_NE(probe.find("nb_frames=70"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;

    // Only the video is left: the temporaries are gone.
    int entries = 0;
    // Counts everything left in the directory; only the video itself may remain.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 1);
}

TEST(RecordVideo, RefusesADirectoryThatCannotBeWritten) {
    // Needs ffmpeg present, so the failure comes from the missing directory and not from the
    // missing program.
    if (FindProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string file = dir / "no/such/show.mp4";
    bool started = true;
    const std::string errors = StartInChild(file, getenv("PATH"), started);
    EXPECT_FALSE(started);
    // The reason after the name is the system's text for a path that does not exist.
    EXPECT_EQ(errors, "telvo-invite: cannot record " + file + ": No such file or directory\n");
}

}  // namespace
