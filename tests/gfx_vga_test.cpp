// Screen access: whole palettes and whole frames.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/vga.h"
#include "platform/platform.h"
#include "virtual_platform.h"

namespace {

class VgaTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite, so every test reads back from the virtual screen and
    // palette hardware.
    static void SetUpTestSuite() {
        studio::Init(testsupport::VirtualOptions());
    }
};

TEST_F(VgaTest, PaletteUploadReplacesAll256Colours) {
    Palette first, second;
    // 768 bytes are 256 colours of three components each; `second` mirrors `first` within 0–63, so
    // every byte differs and a partial upload would show.
    for (int i = 0; i < 768; ++i) {
        first.rgb[i] = static_cast<uint8_t>(i % 64);
        second.rgb[i] = static_cast<uint8_t>(63 - i % 64);
    }
    std::vector<uint8_t> dac(768);
    UploadPalette(first);
    platform::ReadDac(dac.data());
    EXPECT_EQ(dac, std::vector<uint8_t>(first.rgb, first.rgb + 768));
    UploadPalette(second);
    platform::ReadDac(dac.data());
    EXPECT_EQ(dac, std::vector<uint8_t>(second.rgb, second.rgb + 768));
}

TEST_F(VgaTest, PresentedFrameReplacesTheWholeScreen) {
    SetMode13h();
    std::vector<uint8_t> a(64000), b(64000, 7), screen(64000);
    // The pattern shifts by one at each 320-byte row, so the rows differ from each other.
    for (int i = 0; i < 64000; ++i) a[i] = static_cast<uint8_t>(i * 7 + i / 320);
    PresentFrame(a.data());
    platform::ReadScreen(screen.data());
    EXPECT_EQ(screen, a);
    PresentFrame(b.data());
    platform::ReadScreen(screen.data());
    EXPECT_EQ(screen, b);
    // Restores the mode changed by SetMode13h.
    SetTextMode();
}

}  // namespace
