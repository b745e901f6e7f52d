// The sine and cosine tables and the rotozoomer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/rotozoom.h"

namespace {

class RotoZoomTest : public ::testing::Test {
protected:
    // Builds the sine and cosine tables once, before any test of the suite runs, because every
    // test below reads SinTable and CosTable directly or through the rotozoomer.
    static void SetUpTestSuite() { BuildTables(); }
    void SetUp() override {
        // A fixed seed gives every test the same random texture, so a failing pixel can be
        // reproduced.
        std::mt19937 rng(1234);
        for (auto& t : texture) t = static_cast<uint8_t>(rng());
    }
    // Masking with 255 tiles the 256 x 256 texture, so negative or large coordinates wrap: row -1
    // reads row 255 and column 300 reads column 44.
    uint8_t At(int row, int column) const { return texture[(row & 255) * 256 + (column & 255)]; }
    // Returns a 320 x 200 frame prefilled with 0xEE, drawn by the form the program uses.
    std::vector<uint8_t> Fast(int32_t a, int32_t cx, int32_t cy, int32_t p, int32_t q) {
        std::vector<uint8_t> frame(64000, 0xEE);
        RotoZoom(frame.data(), texture.data(), a, cx, cy, p, q);
        return frame;
    }
    std::vector<uint8_t> On(gfx::VectorPath path, int32_t a, int32_t cx, int32_t cy,
                            int32_t p, int32_t q) {
        std::vector<uint8_t> frame(64000, 0xEE);
        RotoZoomOn(path, frame.data(), texture.data(), a, cx, cy, p, q);
        return frame;
    }
    // Prefills with 0x11 rather than 0xEE, so a pixel that one form leaves unwritten cannot match
    // the other form's output by chance.
    std::vector<uint8_t> Plain(int32_t a, int32_t cx, int32_t cy, int32_t p, int32_t q) {
        std::vector<uint8_t> frame(64000, 0x11);
        RotoZoomPlain(frame.data(), texture.data(), a, cx, cy, p, q);
        return frame;
    }
    std::vector<uint8_t> texture = std::vector<uint8_t>(65536);
};

// Spot checks of the built tables: CosTable[0] is 256, but CosTable[256] is 255.
TEST_F(RotoZoomTest, TablesHoldTheTruncatedValues) {
    struct Entry {
        int i, sin, cos;
    };
    const Entry entries[] = {{0, 0, 256},    {1, 6, 255},  {64, 255, 0}, {128, 0, -255},
                             {192, -255, 0}, {255, -6, 255}, {256, 0, 255}};
    for (const Entry& e : entries) {
        EXPECT_EQ(SinTable[e.i], e.sin) << "SinTable[" << e.i << "]";
        EXPECT_EQ(CosTable[e.i], e.cos) << "CosTable[" << e.i << "]";
    }
}

// Cosine at index 0 is the only entry allowed to reach 256; every other sine or cosine entry stays
// within ±255.
TEST_F(RotoZoomTest, OnlyCosineZeroReaches256) {
    for (int i = 0; i < kTableSize; ++i) {
        EXPECT_GE(SinTable[i], -255) << i;
        EXPECT_LE(SinTable[i], 255) << i;
        EXPECT_GE(CosTable[i], -255) << i;
        if (i != 0) {
            EXPECT_LE(CosTable[i], 255) << i;
        }
    }
}

// With all parameters zero, pixel (x, y) shows texel row y + 128, column x + 128, so the screen's
// top left maps to the texture centre.
TEST_F(RotoZoomTest, UnturnedUnzoomedShowsTheCentreTexelTopLeft) {
    for (auto frame : {Fast(0, 0, 0, 0, 0), Plain(0, 0, 0, 0, 0)}) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(frame[y * 320 + x], At(y + 128, x + 128)) << y << "," << x;
    }
}

// Angles 293 and -1243 both leave 37 in their low eight bits, and -1 leaves 255.
TEST_F(RotoZoomTest, OnlyTheLowEightBitsOfTheAngleCount) {
    const auto k = Fast(37, 3, -4, -50, -50);
    EXPECT_EQ(Fast(256 + 37, 3, -4, -50, -50), k);
    EXPECT_EQ(Fast(-256 * 5 + 37, 3, -4, -50, -50), k);
    EXPECT_EQ(Fast(-1, 3, -4, -50, -50), Fast(255, 3, -4, -50, -50));
}

TEST_F(RotoZoomTest, JustBelowZeroSelectsTheTexelBeforeTheCentre) {
    // a = 0, P = 0, Q = -255: U = x - cx, V = 256 (y - cy) - 255 (x - cx).
    // At (cy, cx - 1) U = -1 (column 127) and V = 255 (row 128).
    const int cx = 100, cy = 50;
    for (auto frame : {Fast(0, cx, cy, 0, -255), Plain(0, cx, cy, 0, -255)}) {
        // The shift by 8 is arithmetic: U = -1 gives -1 >> 8 = -1, so column 127, while V = 255
        // gives 0, so row 128.
        EXPECT_EQ(frame[cy * 320 + cx - 1], At(128, 127));
        EXPECT_EQ(frame[cy * 320 + cx], At(128, 128));
        EXPECT_EQ(frame[cy * 320 + cx + 1], At(127, 128));  // V = -255: row 127
    }
}

TEST_F(RotoZoomTest, ZeroStepsShowTheCentreTexelEverywhere) {
    int a = 0;
    while (a < 256 && SinTable[a] != CosTable[a]) ++a;
    ASSERT_LT(a, 256);
    const int32_t b = -SinTable[a];
    for (auto frame : {Fast(a, 17, -9, b, b), Plain(a, 17, -9, b, b)})
        for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame[i], At(128, 128)) << i;
}

// If any pixel were skipped, the frames prefilled with 0 and with 255 would differ there.
TEST_F(RotoZoomTest, EveryPixelIsWritten) {
    // Two different fillings before the call give the same frame.
    std::vector<uint8_t> zero(64000, 0), full(64000, 255);
    RotoZoom(zero.data(), texture.data(), 77, 5, 6, -120, -120);
    RotoZoom(full.data(), texture.data(), 77, 5, 6, -120, -120);
    EXPECT_EQ(zero, full);
}

// Every vector path the processor runs, each against the per-pixel form.
TEST_F(RotoZoomTest, EveryPathMatchesThePlainFormOnRandomParameters) {
    std::mt19937 rng(20240601);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    // Small values as the show passes them, and large ones that wrap the
    // 32-bit arithmetic.
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 65535, INT32_MAX};
    // Counts the paths that could run, so the check after the loop shows that at least one was
    // exercised.
    int pathsRun = 0;
    for (gfx::VectorPath path : gfx::kVectorPaths) {
        if (!gfx::CanRun(path)) continue;
        ++pathsRun;
        SCOPED_TRACE(gfx::VectorPathName(path));
        for (int n = 0; n < 300; ++n) {
            int32_t a = pick(-1000, 1000), cx, cy, p, q;
            // Cycles through five kinds of parameters, 60 draws each, so every path meets every
            // kind.
            switch (n % 5) {
                case 0:  // the page phase's own range
                    cx = pick(-10, 10), cy = pick(-15, 15), p = q = pick(-200, 0);
                    break;
                case 1:  // sheared
                    cx = pick(-400, 400), cy = pick(-300, 300);
                    p = pick(-600, 600), q = pick(-600, 600);
                    break;
                case 2:  // large
                    cx = pick(INT32_MIN, INT32_MAX), cy = pick(INT32_MIN, INT32_MAX);
                    p = pick(INT32_MIN, INT32_MAX), q = pick(INT32_MIN, INT32_MAX);
                    break;
                case 3:  // steps of any 16-bit value, down or across the texture
                    cx = pick(-400, 400), cy = pick(-300, 300);
                    p = pick(-70000, 70000), q = pick(-70000, 70000);
                    break;
                default:
                    cx = edges[pick(0, 7)], cy = edges[pick(0, 7)], p = edges[pick(0, 7)],
                    q = edges[pick(0, 7)];
                    // The angle is also drawn from the edges here; INT32_MIN, for example, has low
                    // eight bits 0.
                    a = edges[pick(0, 7)];
            }
            // Each runnable path must match the per-pixel form byte for byte; the differing
            // prefills of On and Plain expose any unwritten pixel.
            ASSERT_EQ(On(path, a, cx, cy, p, q), Plain(a, cx, cy, p, q))
                << "a=" << a << " cx=" << cx << " cy=" << cy << " p=" << p << " q=" << q;
        }
    }
    // Plain everywhere, and SSE2 at least on every x86 processor of this century.
    EXPECT_GE(pathsRun, TELVO_X86 ? 2 : 1);
}

TEST_F(RotoZoomTest, TheShowsFormIsTheBestPathThisProcessorRuns) {
    // The chosen path must run here and rank at least as high as every runnable path, and the
    // show's form must draw exactly what that path draws.
    const auto best = gfx::BestVectorPath();
    EXPECT_TRUE(gfx::CanRun(best));
    for (gfx::VectorPath path : gfx::kVectorPaths) {
        if (gfx::CanRun(path)) {
            EXPECT_LE(static_cast<int>(path), static_cast<int>(best));
        }
    }
    EXPECT_EQ(Fast(93, -7, 11, -150, -150), On(best, 93, -7, 11, -150, -150));
}

TEST_F(RotoZoomTest, StartUpFrameMatchesItsFormula) {
    // The first background: a = 1, cx = 0, cy = 2, P = Q = -97. Checked here
    // against the mapping written out directly, pixel by pixel.
    const auto frame = Fast(1, 0, 2, -97, -97);
    const int32_t sn = SinTable[1], cs = CosTable[1];
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // Worked out with cx = 0, cy = 2 and P = Q = -97: U pairs sine with P and cosine with
            // Q, V pairs cosine with P and sine with Q. Shifting by 8 drops the fraction, and
            // adding 128 re-centres on the texture.
            const int32_t u = (2 - y) * (sn - 97) + x * (cs - 97);
            const int32_t v = (y - 2) * (cs - 97) + x * (sn - 97);
            ASSERT_EQ(frame[y * 320 + x], At((v >> 8) + 128, (u >> 8) + 128)) << y << "," << x;
        }
}

}  // namespace
