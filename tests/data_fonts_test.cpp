// The font files the build lays in the run directory: the .TAB/.DAT pairs
// by the format's rules, the glyphs the texts need, how the coverage reads
// through the show's quantising, and the monitor's cell font with its box
// characters joining from cell to cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kDrawn = 56;  // DrawText leaves smaller coverage out

std::vector<uint8_t> ReadRunFile(const std::string& name) {
    std::ifstream in(std::string(TELVO_RUN_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Font {
    std::vector<uint8_t> tab, dat;
    int32_t height = 0;
    int Entries() const { return static_cast<int>((tab.size() - 8) / 8); }
    uint32_t Offset(int code) const { return U32(tab, 8 + 8 * static_cast<size_t>(code - 32)); }
    int32_t Width(int code) const { return static_cast<int32_t>(U32(tab, 12 + 8 * static_cast<size_t>(code - 32))); }
    uint8_t At(int code, int row, int col) const {
        return dat[Offset(code) + static_cast<size_t>(row) * Width(code) + col];
    }
    bool Inked(int code) const {
        for (int r = 0; r < height; ++r)
            for (int k = 0; k < Width(code); ++k)
                if (At(code, r, k) >= kDrawn) return true;
        return false;
    }
    // First and last rows with drawn ink, or {-1, -1}.
    std::pair<int, int> InkRows(int code) const {
        int first = -1, last = -1;
        for (int r = 0; r < height; ++r)
            for (int k = 0; k < Width(code); ++k)
                if (At(code, r, k) >= kDrawn) {
                    if (first < 0) first = r;
                    last = r;
                }
        return {first, last};
    }
    int LineWidth(const std::string& cp437) const {
        int w = 0;
        for (unsigned char c : cp437) w += Width(c);
        return w;
    }
};

struct FontCase {
    const char* name;
    int minEntries;   // the codes the texts may use: 32..173 or 32..121
    int minHeight;
    int maxHeight;
    int maxLines;     // lines of one text block, which must fit 200 rows
    int frameWidth;   // a typical longest line must fit this
    const char* longLine;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

// Typical longest lines: 40 characters of page text, 20 of a title.
const FontCase kFonts[] = {
    {"ARIAL", 142, 10, 17, 11, 300, "La votaci\xA2n ser\xA0 p\xA3" "blica, \xAD" "como siempre!"},
    {"GRANDE", 90, 30, 40, 3, 320, "no faltes, que te es"},
};

class FontFiles : public ::testing::TestWithParam<FontCase> {
protected:
    void SetUp() override {
        const std::string name = GetParam().name;
        font_.tab = ReadRunFile(name + ".TAB");
        font_.dat = ReadRunFile(name + ".DAT");
        ASSERT_GE(font_.tab.size(), 8u) << name << ".TAB is missing or short";
        ASSERT_FALSE(font_.dat.empty()) << name << ".DAT is missing or empty";
        font_.height = static_cast<int32_t>(U32(font_.tab, 4));
    }
    Font font_;
};

TEST_P(FontFiles, TableIsWholeEntriesThatPointInsideTheBitmaps) {
    EXPECT_EQ((font_.tab.size() - 8) % 8, 0u);
    EXPECT_GE(font_.Entries(), GetParam().minEntries);
    ASSERT_GT(font_.height, 0);
    for (int code = 32; code < 32 + font_.Entries(); ++code) {
        const int32_t w = font_.Width(code);
        ASSERT_GE(w, 0) << "code " << code;
        EXPECT_LE(uint64_t{font_.Offset(code)} + uint64_t(w) * font_.height, font_.dat.size()) << "code " << code;
    }
}

TEST_P(FontFiles, LineHeightSuitsTheScreen) {
    EXPECT_GE(font_.height, GetParam().minHeight);
    EXPECT_LE(font_.height, GetParam().maxHeight);
    EXPECT_LE(font_.height * GetParam().maxLines, 200 - 8) << "a full text block leaves no margin";
}

TEST_P(FontFiles, EveryCodeTheTextsUseHasAVisibleGlyph) {
    std::vector<int> codes;
    for (int c = 33; c <= 121; ++c) codes.push_back(c);
    if (GetParam().minEntries >= 142) codes.insert(codes.end(), {122, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xAD});
    for (int code : codes) {
        EXPECT_GT(font_.Width(code), 0) << "code " << code;
        EXPECT_TRUE(font_.Inked(code)) << "code " << code << " draws nothing";
    }
}

TEST_P(FontFiles, BlanksAdvanceWithoutInk) {
    for (int code : {32, 255}) {
        if (code >= 32 + font_.Entries()) continue;
        EXPECT_GT(font_.Width(code), 0) << "code " << code;
        EXPECT_FALSE(font_.Inked(code)) << "code " << code;
    }
}

TEST_P(FontFiles, LettersShareOneBaselineAndCapHeight) {
    // Glyphs are cut from one line box: flat-bottomed letters end on the
    // same row, capitals start on the same row, descenders go lower and
    // accents sit above the x-height.
    const int baseline = font_.InkRows('x').second;
    for (int c : {'a', 'n', 'm', 'u', 'z', 'H', 'E', 'L', 'T', 'Z'})
        EXPECT_EQ(font_.InkRows(c).second, baseline) << static_cast<char>(c);
    const int capTop = font_.InkRows('H').first;
    for (int c : {'E', 'F', 'I', 'L', 'T', 'Z'}) EXPECT_EQ(font_.InkRows(c).first, capTop) << static_cast<char>(c);
    for (int c : {'g', 'p', 'q', 'y'}) EXPECT_GT(font_.InkRows(c).second, baseline) << static_cast<char>(c);
    if (GetParam().minEntries >= 142) {
        for (int c : {0xA0, 0xA1, 0xA2, 0xA3, 0xA4})
            EXPECT_LT(font_.InkRows(c).first, font_.InkRows('x').first) << "code " << c << " lost its accent";
        EXPECT_GT(font_.InkRows(0xAD).second, font_.InkRows('!').second - 1) << "the inverted mark is not inverted";
    }
}

TEST_P(FontFiles, CoverageUsesTheWholeShadeRange) {
    // Full-coverage stems reach the brightest shade and the antialiased
    // edges fall on darker ones, so letters are neither flat nor washed out.
    std::set<int> shades;
    for (int c = 'A'; c <= 'Z'; ++c)
        for (int r = 0; r < font_.height; ++r)
            for (int k = 0; k < font_.Width(c); ++k)
                if (font_.At(c, r, k) >= kDrawn) shades.insert(font_.At(c, r, k) >> 3);
    ASSERT_FALSE(shades.empty());
    EXPECT_EQ(*shades.rbegin(), 31);
    EXPECT_LE(*shades.begin(), 12);
    EXPECT_GE(shades.size(), 10u);
}

TEST_P(FontFiles, TypicalLongLineFits) {
    ASSERT_EQ(strlen(GetParam().longLine), GetParam().minEntries >= 142 ? 40u : 20u);
    EXPECT_LE(font_.LineWidth(GetParam().longLine), GetParam().frameWidth) << GetParam().longLine;
}

INSTANTIATE_TEST_SUITE_P(RunDir, FontFiles, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- CP437.FNT

class MonitorFont : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = ReadRunFile("CP437.FNT");
        ASSERT_GE(file_.size(), 10u) << "CP437.FNT is missing or short";
        w_ = file_[8];
        h_ = file_[9];
    }
    uint8_t At(int code, int row, int col) const {
        return file_[10 + (static_cast<size_t>(code) * h_ + row) * w_ + col];
    }
    bool Blank(int code) const {
        for (int r = 0; r < h_; ++r)
            for (int k = 0; k < w_; ++k)
                if (At(code, r, k)) return false;
        return true;
    }
    // The rows inked in a column, or the columns inked in a row.
    std::vector<int> Column(int code, int col) const {
        std::vector<int> rows;
        for (int r = 0; r < h_; ++r)
            if (At(code, r, col) >= 128) rows.push_back(r);
        return rows;
    }
    std::vector<int> Row(int code, int row) const {
        std::vector<int> cols;
        for (int k = 0; k < w_; ++k)
            if (At(code, row, k) >= 128) cols.push_back(k);
        return cols;
    }
    std::vector<uint8_t> file_;
    int w_ = 0, h_ = 0;
};

TEST_F(MonitorFont, HeaderAndSize) {
    EXPECT_EQ(std::string(file_.begin(), file_.begin() + 8), "CP437FNT");
    EXPECT_TRUE(w_ == 8 || w_ == 9) << w_;
    EXPECT_EQ(h_, 16);
    EXPECT_EQ(file_.size(), 10u + 256u * w_ * h_);
}

TEST_F(MonitorFont, BlanksAreBlankAndEverythingElseIsDrawn) {
    EXPECT_TRUE(Blank(0));
    EXPECT_TRUE(Blank(32));
    EXPECT_TRUE(Blank(255));
    for (int code = 1; code < 255; ++code) {
        if (code != 32) {
            EXPECT_FALSE(Blank(code)) << "code " << code << " is empty";
        }
    }
}

TEST_F(MonitorFont, BlocksFillTheirPartOfTheCell) {
    for (int r = 0; r < h_; ++r)
        for (int k = 0; k < w_; ++k) {
            EXPECT_EQ(At(0xDB, r, k), 255) << "full block at " << r << "," << k;
            EXPECT_EQ(At(0xDC, r, k) == 255, r >= h_ / 2) << "lower half at " << r << "," << k;
            EXPECT_EQ(At(0xDF, r, k) == 255, r < h_ / 2) << "upper half at " << r << "," << k;
            EXPECT_NE(At(0xDD, r, k) == 255, At(0xDE, r, k) == 255) << "left and right halves at " << r << "," << k;
        }
    // The shades are even and get darker from dark to light shade.
    EXPECT_LT(At(0xB0, 5, 3), At(0xB1, 5, 3));
    EXPECT_LT(At(0xB1, 5, 3), At(0xB2, 5, 3));
}

// Each box character's arms: up, down, left, right; 0 none, 1 single, 2
// double. Written out again here from the characters' shapes.
struct Box {
    int code;
    const char* arms;
};
const Box kBoxes[] = {
    {0xB3, "1100"}, {0xB4, "1110"}, {0xB5, "1120"}, {0xB6, "2210"}, {0xB7, "0210"}, {0xB8, "0120"},
    {0xB9, "2220"}, {0xBA, "2200"}, {0xBB, "0220"}, {0xBC, "2020"}, {0xBD, "2010"}, {0xBE, "1020"},
    {0xBF, "0110"}, {0xC0, "1001"}, {0xC1, "1011"}, {0xC2, "0111"}, {0xC3, "1101"}, {0xC4, "0011"},
    {0xC5, "1111"}, {0xC6, "1102"}, {0xC7, "2201"}, {0xC8, "2002"}, {0xC9, "0202"}, {0xCA, "2022"},
    {0xCB, "0222"}, {0xCC, "2202"}, {0xCD, "0022"}, {0xCE, "2222"}, {0xCF, "1022"}, {0xD0, "2011"},
    {0xD1, "0122"}, {0xD2, "0211"}, {0xD3, "2001"}, {0xD4, "1002"}, {0xD5, "0102"}, {0xD6, "0201"},
    {0xD7, "2211"}, {0xD8, "1122"}, {0xD9, "1010"}, {0xDA, "0101"},
};

TEST_F(MonitorFont, BoxCharactersMeetTheirNeighboursOnTheSameLines) {
    // What a plain line leaves on a cell edge: ─ and ═ on the left edge,
    // │ and ║ on the top edge. Every box character must leave exactly that
    // on each edge where it has an arm, and nothing where it has none, so
    // that any two neighbours join without a gap or a step.
    const std::vector<int> horizontal[3] = {{}, Column(0xC4, 0), Column(0xCD, 0)};
    const std::vector<int> vertical[3] = {{}, Row(0xB3, 0), Row(0xBA, 0)};
    ASSERT_EQ(horizontal[1].size(), 1u);
    ASSERT_EQ(horizontal[2].size(), 2u);
    ASSERT_EQ(vertical[1].size(), 1u);
    ASSERT_EQ(vertical[2].size(), 2u);
    for (const Box& b : kBoxes) {
        const int up = b.arms[0] - '0', down = b.arms[1] - '0', left = b.arms[2] - '0', right = b.arms[3] - '0';
        EXPECT_EQ(Row(b.code, 0), vertical[up]) << "top edge of " << std::hex << b.code;
        EXPECT_EQ(Row(b.code, h_ - 1), vertical[down]) << "bottom edge of " << std::hex << b.code;
        EXPECT_EQ(Column(b.code, 0), horizontal[left]) << "left edge of " << std::hex << b.code;
        EXPECT_EQ(Column(b.code, w_ - 1), horizontal[right]) << "right edge of " << std::hex << b.code;
    }
}

TEST_F(MonitorFont, DoubleCornersCloseAndCrossingsStayOpen) {
    // ╔: the outer lines meet at one corner pixel and the inner ones at
    // another, with the gap between them running round the bend. ╬: the
    // middle of the crossing is empty.
    const std::vector<int> dv = Row(0xBA, 0);  // the two columns of ║
    const std::vector<int> dh = Column(0xCD, 0);  // the two rows of ═
    ASSERT_EQ(dv.size(), 2u);
    ASSERT_EQ(dh.size(), 2u);
    const int midX = (dv[0] + dv[1]) / 2, midY = (dh[0] + dh[1]) / 2;
    EXPECT_GE(At(0xC9, dh[0], dv[0]), 128);  // outer corner
    EXPECT_GE(At(0xC9, dh[1], dv[1]), 128);  // inner corner
    EXPECT_EQ(At(0xC9, midY, midX), 0);
    EXPECT_EQ(At(0xC9, dh[0] - 1, dv[0]), 0);  // nothing sticks out above
    EXPECT_EQ(At(0xCE, midY, midX), 0);
    EXPECT_EQ(At(0xCE, midY, dv[0]), 0);
    EXPECT_EQ(At(0xCE, dh[0], midX), 0);
    // ╫ and ╪: the single line runs through the double one.
    EXPECT_GE(At(0xD7, midY, midX), 128);
    EXPECT_GE(At(0xD8, midY, midX), 128);
}

}  // namespace
