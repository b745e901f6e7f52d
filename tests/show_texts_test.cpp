// The invitation's words: the shape each page and title line must keep, the
// characters the fonts have, and that every line fits the screen in the
// fonts the build makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "show/texts.h"

namespace {

int CountLines(const char* text) {
    if (!*text) return 0;
    return 1 + static_cast<int>(std::count(text, text + strlen(text), '\n'));
}

std::vector<std::string> SplitLines(const char* text) {
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(*p);
    }
    return lines;
}

class Texts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BuildTexts()); }
};

TEST_F(Texts, PagesHaveTheirLineCounts) {
    const int kLines[kPageCount] = {0, 0, 7, 3, 1, 10, 1, 10, 1, 9, 1, 1, 9, 1, 6, 1, 6,
                                    8, 1, 10, 1, 11, 1, 11, 1, 10, 1, 4, 1, 1, 7, 1, 1, 1};
    for (int i = 0; i < kPageCount; ++i) EXPECT_EQ(CountLines(TextPages[i]), kLines[i]) << "page " << i;
    // Page 3 is two lines and an empty third.
    EXPECT_EQ(TextPages[3][strlen(TextPages[3]) - 1], '\n');
}

TEST_F(Texts, PagesUseOnlyTheLettersTheFontHas) {
    const std::string extra = "\xA0\xA1\xA2\xA3\xA4\xAD";
    for (int i = 0; i < kPageCount; ++i) {
        EXPECT_LT(strlen(TextPages[i]), 512u);
        for (const char* p = TextPages[i]; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            bool ok = c == '\n' || (c >= 32 && c <= 122) || extra.find(*p) != std::string::npos;
            EXPECT_TRUE(ok) << "page " << i << " has byte " << int(c);
        }
    }
}

TEST_F(Texts, TitleLinesKeepTheirShape) {
    EXPECT_STREQ(TitleLines[0], " ");
    EXPECT_STREQ(TitleLines[1], " ");
    EXPECT_STREQ(TitleLines[2], "T E L V O");
    for (int i = 3; i < kTitleLineCount; ++i) {
        int lines = CountLines(TitleLines[i]);
        EXPECT_TRUE(lines == 2 || lines == 3) << "title " << i;
        EXPECT_LE(strlen(TitleLines[i]), 79u);
        for (const char* p = TitleLines[i]; *p; ++p)
            EXPECT_TRUE(*p == '\n' || (*p >= 32 && *p <= 121)) << "title " << i;
    }
    for (int i : {8, 9}) {
        std::string text = TitleLines[i];
        EXPECT_EQ(text.substr(text.size() - 3), "...") << "title " << i;
    }
}

TEST_F(Texts, OneRoundOfPagesLastsSixtyTwoPositionChanges) {
    int total = 0;
    for (int h : PageHoldCounts) total += std::max(h, 1);
    EXPECT_EQ(total, 62);
}

TEST(TextEncoding, TakesTheSixLettersAndRefusesOthers) {
    char out[16];
    ASSERT_TRUE(EncodeText("¡añú!", out, sizeof out));
    EXPECT_STREQ(out, "\xAD" "a\xA4\xA3!");
    // é is not among the fonts' letters: refused, not drawn as a missing glyph.
    EXPECT_FALSE(EncodeText("café", out, sizeof out));
    // Nothing is written past the slot.
    EXPECT_TRUE(EncodeText("abc", out, 4));
    EXPECT_FALSE(EncodeText("abcd", out, 4));
}

// The widths of a font made by the build, read straight from its table.
struct FontMetrics {
    int32_t height = 0;
    std::vector<int32_t> widths;  // from code 32 on
    bool Load(const std::string& tab) {
        std::ifstream in(tab, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < 8) return false;
        memcpy(&height, bytes.data() + 4, 4);
        for (size_t at = 8; at + 8 <= bytes.size(); at += 8) {
            int32_t w;
            memcpy(&w, bytes.data() + at + 4, 4);
            widths.push_back(w);
        }
        return true;
    }
    int Width(const std::string& line) const {
        int w = 0;
        for (unsigned char c : line) w += c >= 32 && c - 32u < widths.size() ? widths[c - 32] : 1000;
        return w;
    }
};

TEST_F(Texts, EveryLineFitsTheScreen) {
    FontMetrics arial, grande;
    if (!arial.Load(std::string(TELVO_RUN_DIR) + "/ARIAL.TAB") ||
        !grande.Load(std::string(TELVO_RUN_DIR) + "/GRANDE.TAB"))
        GTEST_FAIL() << "the fonts are not in the run directory";
    for (int i = 0; i < kPageCount; ++i) {
        auto lines = SplitLines(TextPages[i]);
        EXPECT_LE(static_cast<int>(lines.size()) * arial.height, 196) << "page " << i;
        for (const auto& line : lines) EXPECT_LE(arial.Width(line), 300) << "page " << i << ": " << line;
    }
    for (int i = 0; i < kTitleLineCount; ++i) {
        auto lines = SplitLines(TitleLines[i]);
        EXPECT_LE(static_cast<int>(lines.size()) * grande.height, 196) << "title " << i;
        for (const auto& line : lines) EXPECT_LE(grande.Width(line), 316) << "title " << i << ": " << line;
    }
}

}  // namespace
