// A frame through the DAC's palette as RGB.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/palette_rgb.h"
#include "gfx/vga.h"

namespace {

TEST(ScreenToRgb, WidensSixBitValuesOverTheWholeRange) {
    const struct {
        uint8_t dac;
        uint8_t rgb;
    } cases[] = {{0, 0}, {63, 255}, {32, 130}, {1, 4}, {16, 65}, {47, 190},
                 // The DAC keeps 6 bits of what is written to it.
                 {64 + 1, 4}, {0xFF, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.dac));
        std::vector<uint8_t> palette(768, 0), frame(kFrameBytes, 5);
        palette[5 * 3 + 0] = c.dac;
        palette[5 * 3 + 1] = c.dac;
        palette[5 * 3 + 2] = c.dac;
        std::vector<uint8_t> rgb(kFrameBytes * 3);
        gfx::ScreenToRgb(frame.data(), palette.data(), rgb.data());
        EXPECT_EQ(rgb[0], c.rgb);
        EXPECT_EQ(rgb[rgb.size() - 1], c.rgb);
    }
}

// Every entry unlike the others in each channel, with bits the DAC ignores
// set in some; and a frame that uses every entry all over.
std::vector<uint8_t> TestPalette() {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; i++) {
        palette[i * 3 + 0] = static_cast<uint8_t>(i % 64);
        palette[i * 3 + 1] = static_cast<uint8_t>((i / 4) % 64 + (i & 64 ? 64 : 0));  // ignored bits
        palette[i * 3 + 2] = static_cast<uint8_t>(63 - i % 64);
    }
    return palette;
}

std::vector<uint8_t> TestFrame() {
    std::vector<uint8_t> frame(kFrameBytes);
    for (int i = 0; i < kFrameBytes; i++) frame[i] = static_cast<uint8_t>(i * 7 + i / 320);
    return frame;
}

uint8_t Widen(uint8_t v) { return uint8_t(((v & 63) << 2) | ((v & 63) >> 4)); }

// On every vector path this processor runs, and as the program chooses.
TEST(ScreenToRgb, EachPixelTakesItsOwnEntryInRedGreenBlueOrder) {
    const std::vector<uint8_t> palette = TestPalette(), frame = TestFrame();
    struct Form {
        std::string name;
        std::function<void(uint8_t*)> convert;
    };
    std::vector<Form> forms = {{"chosen", [&](uint8_t* rgb) {
                                    gfx::ScreenToRgb(frame.data(), palette.data(), rgb);
                                }}};
    for (gfx::VectorPath path : gfx::kVectorPaths)
        if (gfx::CanRun(path))
            forms.push_back({gfx::VectorPathName(path), [&, path](uint8_t* rgb) {
                                 gfx::ScreenToRgbOn(path, frame.data(), palette.data(), rgb);
                             }});
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // The picture sits in a larger block whose tail must stay as it was.
        constexpr int kGuard = 32;
        std::vector<uint8_t> rgb(kFrameBytes * 3 + kGuard, 0xA5);
        form.convert(rgb.data());
        for (int i = 0; i < kFrameBytes; i++) {
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(rgb[i * 3 + c], Widen(palette[frame[i] * 3 + c])) << "pixel " << i << " channel " << c;
        }
        for (int k = 0; k < kGuard; k++) ASSERT_EQ(rgb[kFrameBytes * 3 + k], 0xA5) << "past the end " << k;
    }
}

// A canvas's pixels: red in the lowest byte, then green, blue, and opaque.
TEST(ScreenToRgba, EachPixelTakesItsOwnEntryPackedForACanvas) {
    const std::vector<uint8_t> palette = TestPalette(), frame = TestFrame();
    std::vector<uint32_t> rgba(kFrameBytes + 1, 0xA5A5A5A5u);
    gfx::ScreenToRgba(frame.data(), palette.data(), rgba.data());
    for (int i = 0; i < kFrameBytes; i++) {
        const uint8_t* entry = &palette[frame[i] * 3];
        const uint32_t want = Widen(entry[0]) | Widen(entry[1]) << 8 | Widen(entry[2]) << 16 | 0xFF000000u;
        ASSERT_EQ(rgba[i], want) << "pixel " << i;
    }
    EXPECT_EQ(rgba[kFrameBytes], 0xA5A5A5A5u) << "past the end";
}

}  // namespace
