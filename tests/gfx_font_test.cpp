// Fonts: loading .TAB/.DAT pairs and drawing centred text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "platform/platform.h"
#include "virtual_platform.h"

namespace {

namespace fs = std::filesystem;

// A font made in memory: glyph images of chosen widths, laid one after the
// other in the .DAT bytes.
struct TestFont {
    int32_t height;
    std::vector<uint8_t> dat;
    std::vector<Glyph> glyphs;  // entry c - 32
    FontFace face;

    explicit TestFont(int32_t h) : height(h) {}
    // Every pixel of the glyph is `coverage`.
    void Add(uint8_t code, int32_t width, uint8_t coverage) {
        Add(code, width, std::vector<uint8_t>(size_t(width) * height, coverage));
    }
    void Add(uint8_t code, int32_t width, const std::vector<uint8_t>& image) {
        if (glyphs.size() <= size_t(code - 32)) glyphs.resize(code - 32 + 1, Glyph{0, 0});
        glyphs[code - 32] = Glyph{static_cast<uint32_t>(dat.size()), width};
        dat.insert(dat.end(), image.begin(), image.end());
    }
    const FontFace& Face() {
        face.height = height;
        face.bitmaps = dat.data();
        face.glyphs = glyphs.data();
        face.glyphCount = static_cast<int32_t>(glyphs.size());
        face.bitmapBytes = static_cast<uint32_t>(dat.size());
        return face;
    }
};

// A frame with guard bytes on both sides, to see writes outside it.
struct GuardedFrame {
    static constexpr int kGuard = 70000;
    std::vector<uint8_t> space = std::vector<uint8_t>(64000 + 2 * kGuard, 0xAB);
    GuardedFrame() { std::fill(frame(), frame() + 64000, 0); }
    uint8_t* frame() { return space.data() + kGuard; }
    uint8_t at(int row, int column) { return frame()[row * 320 + column]; }
    bool GuardsIntact() const {
        for (int i = 0; i < kGuard; ++i)
            if (space[i] != 0xAB || space[kGuard + 64000 + i] != 0xAB) return false;
        return true;
    }
    // The written pixels as (row, column) -> value.
    std::map<std::pair<int, int>, int> Ink() {
        std::map<std::pair<int, int>, int> ink;
        for (int i = 0; i < 64000; ++i)
            if (frame()[i]) ink[{i / 320, i % 320}] = frame()[i];
        return ink;
    }
};

struct Box {
    int top, left, bottom, right;  // inclusive
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "rows " << b.top << ".." << b.bottom << " columns " << b.left << ".." << b.right;
}
Box Bounds(const std::map<std::pair<int, int>, int>& ink) {
    Box b{1000, 1000, -1, -1};
    for (const auto& [at, v] : ink) {
        b.top = std::min(b.top, at.first);
        b.bottom = std::max(b.bottom, at.first);
        b.left = std::min(b.left, at.second);
        b.right = std::max(b.right, at.second);
    }
    return b;
}

class DrawTextTest : public ::testing::Test {
protected:
    DrawTextTest() : font(4) {
        font.Add(' ', 3, 0);     // a space: ink too faint to draw
        font.Add('A', 5, 255);   // odd width
        font.Add('B', 4, 255);   // even width
        font.Add('!', 0, 255);   // width 0
        font.Add('W', 40, 200);  // wide
    }
    TestFont font;
};

TEST_F(DrawTextTest, LinesAreCentredOnThePoint) {
    struct Case {
        const char* text;
        Box box;
    };
    // Height 4: one line starts at row y - 2, two at y - 4, three at y - 6.
    // Odd width w covers (w - 1) / 2 columns each side of x; even width w
    // covers w / 2 to the left and w / 2 - 1 to the right.
    const Case cases[] = {
        {"A", {48, 98, 51, 102}},
        {"B", {48, 98, 51, 101}},
        {"AB", {48, 96, 51, 104}},  // width 9
        {"AA", {48, 95, 51, 104}},  // width 10
        {"A\n", {46, 98, 49, 102}},  // the line feed adds an empty last line
        {"\nA", {50, 98, 53, 102}},
        {"A\n\nA", {44, 98, 55, 102}},
    };
    for (const Case& c : cases) {
        GuardedFrame f;
        DrawText(f.frame(), 100, 50, c.text, font.Face());
        EXPECT_EQ(Bounds(f.Ink()), c.box) << '"' << c.text << '"';
    }
}

TEST_F(DrawTextTest, EachLineIsCentredByItself) {
    GuardedFrame f;
    DrawText(f.frame(), 100, 50, "AAA\nB", font.Face());
    auto ink = f.Ink();
    std::map<std::pair<int, int>, int> top, bottom;
    for (const auto& [at, v] : ink) (at.first < 50 ? top : bottom)[at] = v;
    EXPECT_EQ(Bounds(top), (Box{46, 93, 49, 107}));  // width 15
    EXPECT_EQ(Bounds(bottom), (Box{50, 98, 53, 101}));
}

TEST_F(DrawTextTest, CoverageBecomesShadesAboveTheThreshold) {
    TestFont shades(1);
    shades.Add('a', 6, {0, 55, 56, 63, 128, 255});
    GuardedFrame f;
    DrawText(f.frame(), 100, 50, "a", shades.Face());
    // x0 = 100 - 3 = 97, row 50 - 0 = 50.
    const int expected[] = {0, 0, 7, 7, 16, 31};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(f.at(50, 97 + k), expected[k]) << k;
}

TEST_F(DrawTextTest, EveryCoverageLevelGivesItsShadeOrThePicture) {
    // Every level, in a glyph wide enough to be drawn many pixels at a time,
    // and levels either side of the threshold in glyphs a little wider and
    // narrower than such a group; over a picture whose pixels all differ
    // from their neighbours.
    struct Case {
        int width, first;
    };
    for (const Case c : {Case{256, 0}, Case{19, 40}, Case{7, 52}}) {
        std::vector<uint8_t> ramp(c.width);
        for (int k = 0; k < c.width; ++k) ramp[k] = static_cast<uint8_t>(c.first + k);
        TestFont font(1);
        font.Add('a', c.width, ramp);
        GuardedFrame f;
        for (int i = 0; i < 64000; ++i) f.frame()[i] = static_cast<uint8_t>(100 + i % 13);
        DrawText(f.frame(), 160, 50, "a", font.Face());
        const int x0 = 160 - c.width / 2;
        for (int k = 0; k < c.width; ++k) {
            const int level = ramp[k];
            const int picture = 100 + (50 * 320 + x0 + k) % 13;
            EXPECT_EQ(f.at(50, x0 + k), level >= 56 ? level >> 3 : picture) << c.width << ' ' << level;
        }
        EXPECT_TRUE(f.GuardsIntact());
    }
}

TEST_F(DrawTextTest, FaintPixelsLeaveThePictureUnderneath) {
    TestFont shades(1);
    shades.Add('a', 3, {55, 255, 0});
    GuardedFrame f;
    std::fill(f.frame(), f.frame() + 64000, 200);
    DrawText(f.frame(), 100, 50, "a", shades.Face());
    EXPECT_EQ(f.at(50, 99), 200);
    EXPECT_EQ(f.at(50, 100), 31);
    EXPECT_EQ(f.at(50, 101), 200);
}

TEST_F(DrawTextTest, TextsThatDrawNothing) {
    for (const char* text : {"", "\n", "\n\n", "   ", "!!!"}) {
        GuardedFrame f;
        DrawText(f.frame(), 160, 100, text, font.Face());
        EXPECT_TRUE(f.Ink().empty()) << '"' << text << '"';
    }
}

TEST_F(DrawTextTest, SpacesAdvanceThePenAndZeroWidthGlyphsDoNot) {
    GuardedFrame spaced, plain, zero;
    DrawText(spaced.frame(), 100, 50, "A A", font.Face());  // width 13: x0 = 94
    DrawText(zero.frame(), 100, 50, "A!!A", font.Face());
    DrawText(plain.frame(), 100, 50, "AA", font.Face());
    EXPECT_EQ(Bounds(spaced.Ink()), (Box{48, 94, 51, 106}));
    EXPECT_EQ(spaced.at(49, 98), 31);
    EXPECT_EQ(spaced.at(49, 99), 0);  // the space: columns 99..101
    EXPECT_EQ(spaced.at(49, 101), 0);
    EXPECT_EQ(spaced.at(49, 102), 31);
    EXPECT_EQ(zero.Ink(), plain.Ink());
}

TEST_F(DrawTextTest, CodesWithoutAGlyphAreSkipped) {
    // Below 32 (other than the line feed) and past the end of the table.
    GuardedFrame with, without;
    DrawText(with.frame(), 100, 50, "A\tA\xFF\x7F", font.Face());
    DrawText(without.frame(), 100, 50, "AA", font.Face());
    EXPECT_EQ(with.Ink(), without.Ink());
    EXPECT_TRUE(with.GuardsIntact());
}

TEST_F(DrawTextTest, TextOverEveryEdgeIsCutAtTheFrame) {
    // A block that fits, drawn in the middle, then moved over each edge and
    // corner: inside the frame the pixels are those of the moved block, and
    // nothing outside the frame is written.
    const char* text = "AWB\nW\nBAAW";
    GuardedFrame middle;
    DrawText(middle.frame(), 160, 100, text, font.Face());
    const auto reference = middle.Ink();
    const int places[][2] = {{-10, 100}, {330, 100}, {160, -3}, {160, 203}, {0, 0},
                             {319, 199}, {-25, 205}, {340, -4}, {5, 100},  {300, 198}};
    for (const auto& at : places) {
        GuardedFrame f;
        DrawText(f.frame(), at[0], at[1], text, font.Face());
        std::map<std::pair<int, int>, int> expected;
        for (const auto& [p, v] : reference) {
            const int row = p.first + at[1] - 100, column = p.second + at[0] - 160;
            if (row >= 0 && row < 200 && column >= 0 && column < 320) expected[{row, column}] = v;
        }
        EXPECT_EQ(f.Ink(), expected) << "at " << at[0] << "," << at[1];
        EXPECT_TRUE(f.GuardsIntact()) << "at " << at[0] << "," << at[1];
    }
}

TEST_F(DrawTextTest, TextLargerThanTheFrameOnAllSidesAtOnce) {
    std::string text;
    for (int line = 0; line < 60; ++line) text += "WWWWWWWWWW\n";  // 400 wide, 244 high
    GuardedFrame a, b;
    DrawText(a.frame(), 160, 100, text.c_str(), font.Face());
    DrawText(b.frame(), 170, 107, text.c_str(), font.Face());
    EXPECT_TRUE(a.GuardsIntact());
    EXPECT_TRUE(b.GuardsIntact());
    // Moving the text moves what shows; nothing wraps into another row.
    for (int row = 0; row + 7 < 200; ++row)
        for (int column = 0; column + 10 < 320; ++column)
            ASSERT_EQ(a.at(row, column), b.at(row + 7, column + 10)) << row << "," << column;
}

// ---------------------------------------------------------------- LoadFont

class LoadFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        studio::Init(testsupport::VirtualOptions());
    }
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("gfx_font_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    static std::vector<uint8_t> Tab(int32_t height, const std::vector<Glyph>& glyphs) {
        std::vector<uint8_t> tab(8 + 8 * glyphs.size());
        std::memcpy(tab.data(), "TFNT", 4);
        std::memcpy(tab.data() + 4, &height, 4);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            std::memcpy(tab.data() + 8 + 8 * i, &glyphs[i].offset, 4);
            std::memcpy(tab.data() + 12 + 8 * i, &glyphs[i].width, 4);
        }
        return tab;
    }
    fs::path dir;
};

TEST_F(LoadFontTest, LoadsTheTableAndImagesInPlace) {
    TestFont font(3);
    font.Add(' ', 2, 0);
    font.Add('!', 1, 255);
    font.Add('"', 0, 0);
    font.Add('#', 2, 128);
    const std::string dat = Write("T.DAT", font.dat), tab = Write("T.TAB", Tab(3, font.glyphs));
    FontFace face;
    LoadFont(face, dat.c_str(), tab.c_str());
    EXPECT_EQ(face.height, 3);
    EXPECT_EQ(face.glyphCount, 4);
    EXPECT_EQ(face.bitmapBytes, font.dat.size());
    ASSERT_NE(face.bitmaps, nullptr);
    ASSERT_NE(face.glyphs, nullptr);
    EXPECT_EQ(0, std::memcmp(face.bitmaps, font.dat.data(), font.dat.size()));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(face.glyphs[i].offset, font.glyphs[i].offset) << i;
        EXPECT_EQ(face.glyphs[i].width, font.glyphs[i].width) << i;
    }
    GuardedFrame loaded, inMemory;
    DrawText(loaded.frame(), 10, 10, "#! #", face);
    DrawText(inMemory.frame(), 10, 10, "#! #", font.Face());
    EXPECT_FALSE(loaded.Ink().empty());
    EXPECT_EQ(loaded.Ink(), inMemory.Ink());
}

TEST_F(LoadFontTest, AGlyphEndingAtTheLastByteIsAccepted) {
    // Offset + width x height equal to the size is the last glyph of a
    // tightly packed file; a trailing partial entry in the table is ignored.
    auto tab = Tab(2, {Glyph{0, 3}, Glyph{6, 1}});
    tab.push_back(0x99);
    const std::string dat = Write("E.DAT", std::vector<uint8_t>(8, 255));
    const std::string tabPath = Write("E.TAB", tab);
    FontFace face;
    LoadFont(face, dat.c_str(), tabPath.c_str());
    EXPECT_EQ(face.glyphCount, 2);
}

TEST_F(LoadFontTest, RefusesTablesThatDoNotFitTheirImages) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tab;
        const char* message;
    };
    // The .DAT file holds 100 bytes.
    const Case cases[] = {
        {"offset past the end", Tab(4, {Glyph{0, 2}, Glyph{101, 0}}),
         "Bad font .*BAD.TAB: glyph 33 lies outside .*BAD.DAT"},
        {"image runs past the end", Tab(4, {Glyph{0, 2}, Glyph{0, 0}, Glyph{0, 0}, Glyph{90, 3}}),
         "Bad font .*BAD.TAB: glyph 35 lies outside .*BAD.DAT"},
        {"width x height wraps 32 bits", Tab(65536, {Glyph{0, 65536}}),
         "Bad font .*BAD.TAB: glyph 32 lies outside"},
        {"negative width", Tab(4, {Glyph{0, 1}, Glyph{0, -1}}),
         "Bad font .*BAD.TAB: glyph 33 has a negative width"},
        {"zero height", Tab(0, {Glyph{0, 1}}), "Bad font .*BAD.TAB: line height 0"},
        {"negative height", Tab(-4, {Glyph{0, 1}}), "Bad font .*BAD.TAB: line height -4"},
        {"no height at all", {1, 2, 3}, "Bad font .*BAD.TAB: line height 0"},
    };
    const std::string dat = Write("BAD.DAT", std::vector<uint8_t>(100, 200));
    for (const Case& c : cases) {
        const std::string tab = Write("BAD.TAB", c.tab);
        FontFace face;
        // The message goes to standard output; the death test reads standard
        // error, so the one is joined to the other in the child.
        EXPECT_EXIT(
            {
                ::dup2(2, 1);
                LoadFont(face, dat.c_str(), tab.c_str());
            },
            ::testing::ExitedWithCode(7), c.message)
            << c.what;
    }
}

TEST_F(LoadFontTest, RefusesATableThatStopsBeforeTheTextsLastCode) {
    // Three entries: codes 32, 33 and 34.
    const std::string dat = Write("S.DAT", std::vector<uint8_t>(16, 200));
    const std::string tab = Write("S.TAB", Tab(2, {Glyph{0, 1}, Glyph{2, 1}, Glyph{4, 1}}));
    for (uint8_t lastCode : {35, 173}) {
        FontFace face;
        EXPECT_EXIT(
            {
                ::dup2(2, 1);
                LoadFont(face, dat.c_str(), tab.c_str(), lastCode);
            },
            ::testing::ExitedWithCode(7),
            "Bad font .*S.TAB: glyphs for codes 32 to 34, the texts need 32 to " + std::to_string(lastCode))
            << int(lastCode);
    }
    // Up to its last entry, it is enough.
    FontFace face;
    LoadFont(face, dat.c_str(), tab.c_str(), 34);
    EXPECT_EQ(face.glyphCount, 3);
}

TEST_F(LoadFontTest, FontsOfTheRunDirectoryCoverTheirTexts) {
    // The show's own fonts, where the build has made them.
    const fs::path run = TELVO_RUN_DIR;
    struct Expectation {
        const char* dat;
        const char* tab;
        int glyphs;  // codes 32 .. 173 for the pages, 32 .. 121 for the titles
    };
    for (const Expectation& e : {Expectation{"ARIAL.DAT", "ARIAL.TAB", 142},
                                 Expectation{"GRANDE.DAT", "GRANDE.TAB", 90}}) {
        if (!fs::exists(run / e.dat) || !fs::exists(run / e.tab))
            GTEST_SKIP() << "no " << e.dat << " in " << run;
        FontFace face;
        LoadFont(face, (run / e.dat).string().c_str(), (run / e.tab).string().c_str());
        EXPECT_GE(face.glyphCount, e.glyphs) << e.tab;
        EXPECT_GT(face.height, 0) << e.tab;
    }
}

}  // namespace
