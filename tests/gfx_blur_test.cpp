// The text blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gfx/blur.h"

namespace {

// The running sum written out, and the show's form on every vector path this
// processor runs.
struct Form {
    std::string name;
    bool reference;
    gfx::VectorPath path;
    void Blur(uint8_t* destination, const uint8_t* source, int32_t r) const {
        if (reference)
            BlurOverlayPlain(destination, source, r);
        else
            BlurOverlayOn(path, destination, source, r);
    }
};

std::vector<Form> Paths() {
    std::vector<Form> forms;
    for (gfx::VectorPath path : gfx::kVectorPaths)
        if (gfx::CanRun(path)) forms.push_back({gfx::VectorPathName(path), false, path});
    return forms;
}

std::vector<Form> Forms() {
    std::vector<Form> forms = Paths();
    forms.push_back({"running_sum", true, gfx::VectorPath::Plain});
    return forms;
}

class BlurTest : public ::testing::TestWithParam<Form> {
protected:
    // The destination starts as a recognisable picture.
    void SetUp() override {
        for (int i = 0; i < 64000; ++i) picture[i] = static_cast<uint8_t>(100 + i % 97);
        destination = picture;
    }
    void Run(int32_t r) { GetParam().Blur(destination.data(), source.data(), r); }
    // Bytes that differ from the picture.
    std::vector<std::pair<int, int>> Changes() const {
        std::vector<std::pair<int, int>> changed;
        for (int i = 0; i < 64000; ++i)
            if (destination[i] != picture[i]) changed.emplace_back(i, destination[i]);
        return changed;
    }
    std::vector<uint8_t> source = std::vector<uint8_t>(64000, 0);
    std::vector<uint8_t> picture = std::vector<uint8_t>(64000);
    std::vector<uint8_t> destination;
};

TEST_P(BlurTest, BlankLayerLeavesThePictureForEveryExponent) {
    for (int32_t r = -3; r <= 40; ++r) {
        Run(r);
        ASSERT_TRUE(Changes().empty()) << "r=" << r;
    }
}

TEST_P(BlurTest, ExponentZeroOrBelowDoesNothing) {
    for (auto& s : source) s = 31;
    for (int32_t r : {0, -1, -3, -100}) {
        Run(r);
        EXPECT_TRUE(Changes().empty()) << "r=" << r;
    }
}

TEST_P(BlurTest, LonePixelWithTheNarrowestWindow) {
    struct Case {
        int position;
        uint8_t value;
        std::vector<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {5000, 31, {{5000, 15}, {5001, 15}}},  // 31 / 2 rounded down
        {5000, 7, {}},                          // means of 3: not drawn
        {5000, 12, {{5000, 6}, {5001, 6}}},     // the faintest stroke that shows
        {5000, 11, {}},
        // The last column of row 10 shows in the first column of row 11.
        {10 * 320 + 319, 31, {{10 * 320 + 319, 15}, {11 * 320, 15}}},
        // Rows 0 and 199 are never written, though their windows see text.
        {319, 31, {{320, 15}}},
        {63679, 31, {{63679, 15}}},
    };
    for (const Case& c : cases) {
        std::fill(source.begin(), source.end(), 0);
        destination = picture;
        source[c.position] = c.value;
        Run(1);
        EXPECT_EQ(Changes(), c.expected) << "position " << c.position << " value " << int(c.value);
    }
}

TEST_P(BlurTest, WidestInsideWindowsEndExactlyAtTheirBytes) {
    // r = 9: position 320 sees bytes 64..575 and position 63679 sees bytes
    // 63423..63934. A byte just outside either window must not count.
    for (int k = 64; k <= 575; ++k) source[k] = 12;
    for (int k = 63423; k <= 63934; ++k) source[k] = 12;
    source[63] = 255;
    source[63935] = 255;
    Run(9);
    EXPECT_EQ(destination[320], 12);
    EXPECT_EQ(destination[63679], 12);
    EXPECT_EQ(destination[319], picture[319]);  // row 0 stays
}

TEST_P(BlurTest, RowsZeroAndLastAreNeverWritten) {
    for (auto& s : source) s = 31;
    for (int32_t r = 1; r <= 9; ++r) {
        destination = picture;
        Run(r);
        for (int i = 0; i < 320; ++i) ASSERT_EQ(destination[i], picture[i]) << r;
        for (int i = 63680; i < 64000; ++i) ASSERT_EQ(destination[i], picture[i]) << r;
        for (int i = 320; i < 63680; ++i) ASSERT_EQ(destination[i], 31) << r << " at " << i;
    }
}

TEST_P(BlurTest, WindowsPastTheFrameCountOutsideBytesAsZero) {
    // A layer full of 31s: where the window reaches past the frame, the
    // bytes beyond count as 0 and the mean falls.
    struct Case {
        int32_t r;
        int position;
        int expected;  // -1: left as it was
    };
    const Case cases[] = {
        {10, 320, 25},    // bytes -192..831: 832 x 31 = 25792, >> 10
        {10, 32000, 31},  // wholly inside
        {10, 63679, 25},  // bytes 63167..64190: 833 inside
        {15, 320, 15},    // bytes -16064..16703: 16704 x 31 = 517824, >> 15
        {16, 320, 15},    // bytes -32448..33087: 33088 x 31 = 1025728, >> 16
        {20, 32000, -1},  // the whole frame: 64000 x 31 >> 20 = 1
        {23, 32000, -1},
    };
    for (auto& s : source) s = 31;
    for (const Case& c : cases) {
        destination = picture;
        Run(c.r);
        if (c.expected < 0)
            EXPECT_EQ(destination[c.position], picture[c.position]) << "r=" << c.r;
        else
            EXPECT_EQ(destination[c.position], c.expected) << "r=" << c.r << " at " << c.position;
    }
}

TEST_P(BlurTest, TextVanishesAsTheWindowWidens) {
    // A page-like layer: blocks of shade 31. Past some width no mean reaches 6.
    for (int y = 60; y < 140; ++y)
        for (int x = 40; x < 280; ++x)
            if ((x / 3 + y / 4) % 2) source[y * 320 + x] = 31;
    int lastVisible = 0;
    for (int32_t r = 1; r <= 40; ++r) {
        destination = picture;
        Run(r);
        if (!Changes().empty()) lastVisible = r;
    }
    EXPECT_GT(lastVisible, 9);
    EXPECT_LT(lastVisible, 24);
}

INSTANTIATE_TEST_SUITE_P(Forms, BlurTest, ::testing::ValuesIn(Forms()),
                         [](const auto& info) { return info.param.name; });

TEST(BlurPaths, EachMatchesTheRunningSumOnRandomLayers) {
    std::mt19937 rng(777);
    std::vector<uint8_t> source(64000), picture(64000), fast, plain;
    const auto paths = Paths();
    // Plain everywhere, and SSE2 at least on every x86-64 processor.
    EXPECT_GE(paths.size(), TELVO_X86 ? 2u : 1u);
    for (int n = 0; n < 4 * 29; ++n) {
        const int32_t r = -3 + n % 29;  // -3 .. 25
        // Sparse text shades, dense full-range bytes, bare stripes, and text
        // in one band only, whose wide windows are passed over elsewhere.
        const int kind = n / 29;
        for (int i = 0; i < 64000; ++i) {
            const uint32_t x = rng();
            if (kind == 0)
                source[i] = (x % 13 == 0) ? static_cast<uint8_t>(7 + x % 25) : 0;
            else if (kind == 1)
                source[i] = static_cast<uint8_t>(x);
            else if (kind == 2)
                source[i] = ((i / 320) % 7 == 3) ? 255 : 0;
            else
                source[i] = (i / 320 > 90 && i / 320 < 110 && x % 3 == 0) ? 31 : 0;
            picture[i] = static_cast<uint8_t>(x >> 8);
        }
        plain = picture;
        BlurOverlayPlain(plain.data(), source.data(), r);
        for (const Form& form : paths) {
            fast = picture;
            form.Blur(fast.data(), source.data(), r);
            ASSERT_EQ(fast, plain) << form.name << " r=" << r << " kind " << kind;
        }
    }
}

TEST(BlurPaths, TheShowsFormIsTheBestPath) {
    std::vector<uint8_t> source(64000), best(64000, 50), chosen(64000, 50);
    for (int i = 0; i < 64000; ++i) source[i] = (i % 7 < 3) ? 31 : 0;
    BlurOverlay(best.data(), source.data(), 3);
    BlurOverlayOn(gfx::BestVectorPath(), chosen.data(), source.data(), 3);
    EXPECT_EQ(best, chosen);
    EXPECT_NE(best, std::vector<uint8_t>(64000, 50));
}

TEST(BlurPaths, NoneTouchesBytesOutsideTheBuffers) {
    // Both buffers sit inside larger ones whose margins must stay as they were.
    constexpr int kMargin = 70000;
    for (const Form& form : Paths()) {
        std::vector<uint8_t> sourceSpace(64000 + 2 * kMargin, 0x5A);
        std::vector<uint8_t> destSpace(64000 + 2 * kMargin, 0xA5);
        uint8_t* source = sourceSpace.data() + kMargin;
        uint8_t* destination = destSpace.data() + kMargin;
        for (int i = 0; i < 64000; ++i) source[i] = 31;
        std::vector<uint8_t> reference(64000, 0xA5);
        for (int32_t r = -3; r <= 30; ++r) {
            form.Blur(destination, source, r);
            BlurOverlayPlain(reference.data(), source, r);
            ASSERT_TRUE(std::equal(reference.begin(), reference.end(), destination))
                << form.name << " r=" << r;
        }
        for (int i = 0; i < kMargin; ++i) {
            ASSERT_EQ(destSpace[i], 0xA5) << form.name;
            ASSERT_EQ(destSpace[kMargin + 64000 + i], 0xA5) << form.name;
        }
    }
}

}  // namespace
