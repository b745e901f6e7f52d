// The invitation's words: the shape each page and title line must keep, the
// characters the fonts have, that every line fits the screen in the fonts
// the build makes, and that each title line reads over the scene it stands
// on, steady and shaken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/pcx.h"
#include "show/show.h"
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

std::vector<uint8_t> ReadRunFile(const std::string& name) {
    std::ifstream in(std::string(TELVO_RUN_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A font made by the build, read straight from its two files, and drawn
// with the show's own DrawText.
struct RunFont {
    std::vector<uint8_t> tab, dat;
    FontFace face;
    bool Load(const std::string& name) {
        tab = ReadRunFile(name + ".TAB");
        dat = ReadRunFile(name + ".DAT");
        if (tab.size() < 8) return false;
        memcpy(&face.height, tab.data() + 4, 4);
        face.bitmaps = dat.data();
        face.glyphs = reinterpret_cast<const Glyph*>(tab.data() + 8);
        face.glyphCount = static_cast<int32_t>((tab.size() - 8) / 8);
        face.bitmapBytes = static_cast<uint32_t>(dat.size());
        return true;
    }
    bool Has(unsigned char c) const { return c >= 32 && c - 32 < face.glyphCount; }
    int Width(const std::string& line) const {
        int w = 0;
        for (unsigned char c : line) w += Has(c) ? face.glyphs[c - 32].width : 1000;
        return w;
    }
    // Whether DrawText puts any pixel of the glyph on the screen.
    bool Inked(unsigned char c) const {
        const Glyph& g = face.glyphs[c - 32];
        for (int i = 0; i < face.height * g.width; ++i)
            if (g.offset + i < dat.size() && dat[g.offset + i] >= 56) return true;
        return false;
    }
};

class TextsInFonts : public Texts {
protected:
    static void SetUpTestSuite() {
        Texts::SetUpTestSuite();
        ASSERT_TRUE(arial.Load("ARIAL") && grande.Load("GRANDE")) << "the fonts are not in the run directory";
    }
    static RunFont arial, grande;
};
RunFont TextsInFonts::arial, TextsInFonts::grande;

TEST_F(TextsInFonts, EveryLineFitsTheScreen) {
    for (int i = 0; i < kPageCount; ++i) {
        auto lines = SplitLines(TextPages[i]);
        EXPECT_LE(static_cast<int>(lines.size()) * arial.face.height, 196) << "page " << i;
        for (const auto& line : lines) EXPECT_LE(arial.Width(line), 300) << "page " << i << ": " << line;
    }
    for (int i = 0; i < kTitleLineCount; ++i) {
        auto lines = SplitLines(TitleLines[i]);
        EXPECT_LE(static_cast<int>(lines.size()) * grande.face.height, 196) << "title " << i;
        for (const auto& line : lines) EXPECT_LE(grande.Width(line), 316) << "title " << i << ": " << line;
    }
}

TEST_F(TextsInFonts, EveryLetterHasAGlyphThatShows) {
    // A letter the font lacks, or whose glyph is blank, would leave a hole
    // in a word: the fonts have no accented capitals, for one.
    auto check = [](const RunFont& font, const char* text, const std::string& where) {
        for (const char* p = text; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '\n' || c == ' ') continue;
            EXPECT_TRUE(font.Has(c) && font.Inked(c)) << where << ": byte " << int(c);
        }
    };
    for (int i = 0; i < kPageCount; ++i) check(arial, TextPages[i], "page " + std::to_string(i));
    for (int i = 0; i < kTitleLineCount; ++i) check(grande, TitleLines[i], "title " + std::to_string(i));
}

TEST_F(Texts, WordsKeepTheirAccents) {
    // Words the pages use that Spanish writes with an accent, as they read
    // when the accent is lost (in any case: a heading in capitals loses it
    // just the same). Whole words only: "competiciones" has none.
    const std::set<std::string> kUnaccented = {
        "musica",    "grafico",   "graficos",  "animacion", "competicion", "video",    "categorias",
        "maxima",    "maximo",    "duracion",  "resolucion", "tamano",     "imagenes", "organizacion",
        "edicion",   "sabado",    "maquina",   "maquinas",  "rapidos",     "disenad",  "proxima"};
    for (int i = 0; i < kPageCount; ++i) {
        std::string word;
        for (const char* p = TextPages[i];; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (std::isalpha(c) || c >= 0x80) {
                word += static_cast<char>(std::tolower(c));
                continue;
            }
            EXPECT_EQ(kUnaccented.count(word), 0u) << "page " << i << " writes \"" << word << "\"";
            word.clear();
            if (!c) break;
        }
    }
}

TEST_F(Texts, SizeLimitsAreSetOutAlike) {
    // Where a page gives its size limit on a line of its own under
    // "Tamaño máximo:", every such page sets it off with an empty line
    // before, or none does.
    const std::string heading = "Tama\xA4o m\xA0ximo:";
    int withBlank = 0, without = 0;
    for (int i = 0; i < kPageCount; ++i) {
        const auto lines = SplitLines(TextPages[i]);
        for (size_t k = 1; k < lines.size(); ++k)
            if (lines[k] == heading) (lines[k - 1].empty() ? withBlank : without) += 1;
    }
    EXPECT_GE(withBlank + without, 2) << "the intros' pages give their sizes so";
    EXPECT_TRUE(withBlank == 0 || without == 0) << withBlank << " pages with an empty line, " << without << " without";
}

// Each title line drawn over the scene it stands on, as the title phase
// composes it: the scene copied into the shake buffer by the show's own
// DrawScene, the frame cut from the buffer at a shake, the line drawn on top.
class TitleScenes : public TextsInFonts {
protected:
    static void SetUpTestSuite() {
        TextsInFonts::SetUpTestSuite();
        shake.assign(kShakeRequest, 0);
        logo.assign(kLogoRequest, 0);
        Palette palette{};
        ASSERT_EQ(LoadPcx((std::string(TELVO_RUN_DIR) + "/LOGO1.PCX").c_str(), logo.data() + kLogoOffset,
                          kLogoRequest - kLogoOffset, palette),
                  1);
        for (int i = 0; i < 256; ++i) luminance[i] = Luminance(palette.rgb + 3 * i);
        Show.ShakeBuffer = shake.data();
        Show.LogoImage = logo.data();
        ScenePictureOffset = kSceneOffset;
        // The start-up's noise bands; a shake shows them at the frame's edges.
        ResetShowRandom();
        const int kBands[3][2] = {{0, 3200}, {9600, 6400}, {92800, 3200}};
        for (const auto& band : kBands)
            for (int i = 0; i < band[1]; ++i) shake[band[0] + i] = static_cast<uint8_t>(ShowRandom() % 255);
    }
    // Relative luminance of a 6-bit DAC colour as the screen shows it.
    static double Luminance(const uint8_t* rgb6) {
        double l[3];
        for (int c = 0; c < 3; ++c) {
            const double v = ((rgb6[c] << 2) | (rgb6[c] >> 4)) / 255.0;
            l[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    }
    // The title line that stands over each scene: line 0 over the scene the
    // start-up draws, line i over the scene built at song position i + 1
    // (scene 1, 2, 3 as the position is 2, 0, 1 modulo 3).
    static int SceneOf(int line) {
        const int position = std::max(line + 1, 2);
        return position % 3 == 2 ? 1 : position % 3 == 0 ? 2 : 3;
    }
    static std::vector<uint8_t> Picture(int line, int dx, int dy) {
        DrawScene(SceneOf(line));
        std::vector<uint8_t> frame(kFrameBytes, 0);
        const int start = kSceneOffset + dy * kFrameWidth + dx;
        memcpy(frame.data(), shake.data() + start, std::min<int>(kFrameBytes, static_cast<int>(shake.size()) - start));
        return frame;
    }
    // The screen area behind each line of a title: the box around the
    // line's drawn pixels, 2 pixels wider on every side.
    struct Box {
        int left, top, right, bottom;  // inclusive
    };
    static std::vector<Box> LineBoxes(int line, std::vector<uint8_t>& ink) {
        ink.assign(kFrameBytes, 0);
        DrawText(ink.data(), 159, 99, TitleLines[line], grande.face);
        const int lines = static_cast<int>(SplitLines(TitleLines[line]).size()), h = grande.face.height;
        std::vector<Box> boxes;
        for (int k = 0, top = 99 - lines * h / 2; k < lines; ++k, top += h) {
            Box b{kFrameWidth, kFrameHeight, -1, -1};
            for (int y = top; y < top + h; ++y)
                for (int x = 0; x < kFrameWidth; ++x)
                    if (ink[y * kFrameWidth + x]) {
                        b = {std::min(b.left, x - 2), std::min(b.top, y - 2), std::max(b.right, x + 2),
                             std::max(b.bottom, y + 2)};
                    }
            if (b.right >= 0) boxes.push_back(b);
        }
        return boxes;
    }
    // Whether a colour of the picture is as bright as the letters' face
    // (their shades 22 to 31): less than 3:1 from the darkest of them.
    static bool Confusable(uint8_t colour) { return (luminance[22] + 0.05) / (luminance[colour] + 0.05) < 3.0; }

    static std::vector<uint8_t> shake, logo;
    static double luminance[256];
};
std::vector<uint8_t> TitleScenes::shake, TitleScenes::logo;
double TitleScenes::luminance[256];

TEST_F(TitleScenes, SteadyLinesStandClearOfTheArt) {
    // The wordmark and the planet lie between a title's lines, in the rows
    // no letter reaches; the banner carries a line on its dark body. So in
    // a steady frame nothing of the wordmark lies behind any line, and
    // nothing behind any line is as bright as the letters.
    for (int line = 0; line < kTitleLineCount; ++line) {
        std::vector<uint8_t> ink;
        const auto boxes = LineBoxes(line, ink);
        const std::vector<uint8_t> picture = Picture(line, 0, 0);
        int art = 0, bright = 0;
        for (const Box& b : boxes)
            for (int y = b.top; y <= b.bottom; ++y)
                for (int x = b.left; x <= b.right; ++x) {
                    const uint8_t c = picture[y * kFrameWidth + x];
                    art += c != 0;
                    bright += c != 0 && Confusable(c);
                }
        if (SceneOf(line) == 1) {
            EXPECT_EQ(art, 0) << "title " << line << " runs across the wordmark";
        }
        EXPECT_EQ(bright, 0) << "title " << line << " stands on art as bright as its letters";
    }
}

TEST_F(TitleScenes, ShakenLinesStayReadable) {
    // Shaken, the picture moves up to 50 pixels each way under the still
    // text, so art does pass behind the letters (their dark ring keeps them
    // apart from it). Over a grid of shakes, count the pixels behind each
    // line that are as bright as its letters: nine in ten stay dark on
    // average, and never is half of what lies behind a line bright.
    for (int line = 0; line < kTitleLineCount; ++line) {
        std::vector<uint8_t> ink;
        const auto boxes = LineBoxes(line, ink);
        double sum = 0, worst = 0;
        int frames = 0;
        for (int dy = -50; dy <= 49; dy += 3)
            for (int dx = -50; dx <= 49; dx += 3) {
                const std::vector<uint8_t> picture = Picture(line, dx, dy);
                for (const Box& b : boxes) {
                    int behind = 0, bright = 0;
                    for (int y = b.top; y <= b.bottom; ++y)
                        for (int x = b.left; x <= b.right; ++x) {
                            if (ink[y * kFrameWidth + x]) continue;
                            ++behind;
                            bright += Confusable(picture[y * kFrameWidth + x]);
                        }
                    const double share = static_cast<double>(bright) / behind;
                    sum += share;
                    worst = std::max(worst, share);
                    ++frames;
                }
            }
        std::printf("title %d: bright behind the letters %.1f%% on average, %.1f%% at worst\n", line,
                    100 * sum / std::max(frames, 1), 100 * worst);
        if (frames == 0) continue;  // a blank line
        EXPECT_LT(sum / frames, 0.10) << "title " << line;
        EXPECT_LT(worst, 0.50) << "title " << line;
    }
}

}  // namespace
