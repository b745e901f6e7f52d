// The palette flash and the retrace callback, observed through the DAC.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gfx/fade.h"
#include "gfx/vga.h"
#include "platform/platform.h"
#include "virtual_platform.h"

namespace {

class FadeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        studio::Init(testsupport::VirtualOptions());
    }
    void SetUp() override {
        Fade.FlashActive.store(0);
        Fade.FrameCounter.store(0);
    }
    static std::vector<uint8_t> Dac() {
        std::vector<uint8_t> dac(768);
        platform::ReadDac(dac.data());
        return dac;
    }
    static Palette Uniform(uint8_t value) {
        Palette p;
        for (auto& b : p.rgb) b = value;
        return p;
    }
};

TEST_F(FadeTest, EachByteClimbsByWholeStepsAndComesBack) {
    struct Case {
        uint8_t p;
        int32_t n;
        std::vector<int> steps;  // the DAC byte after each callback
    };
    const Case cases[] = {
        {23, 4, {33, 43, 53, 23}},
        {0, 5, {12, 24, 36, 48, 0}},
        {0, 2, {31, 0}},
        {63, 4, {63, 63, 63, 63}},
        {62, 4, {62, 62, 62, 62}},  // (63 - 62) / 4 = 0: the fraction never adds up
        {10, 1, {10}},              // no brighter step at all
        {40, 3, {47, 54, 40}},
    };
    for (const Case& c : cases) {
        // The byte under test at every third place, a different one between,
        // so a step applied to the wrong byte shows.
        Palette palette = Uniform(0);
        for (int i = 0; i < 768; ++i) palette.rgb[i] = (i % 3 == 1) ? c.p : 63;
        UploadPalette(Uniform(5));
        StartFlash(palette, c.n);
        for (size_t k = 0; k < c.steps.size(); ++k) {
            EXPECT_EQ(Fade.FlashActive.load(), 1) << "p=" << int(c.p) << " n=" << c.n;
            RetraceCallback();
            const auto dac = Dac();
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(dac[i], i % 3 == 1 ? c.steps[k] : 63)
                    << "p=" << int(c.p) << " n=" << c.n << " step " << k << " byte " << i;
        }
        EXPECT_EQ(Fade.FlashActive.load(), 0) << "p=" << int(c.p) << " n=" << c.n;
    }
}

TEST_F(FadeTest, NoValueEverPasses63) {
    Palette palette;
    for (int i = 0; i < 768; ++i) palette.rgb[i] = static_cast<uint8_t>(i % 64);
    for (int32_t n : {1, 2, 3, 4, 5, 7, 64, 100}) {
        StartFlash(palette, n);
        for (int k = 0; k < n; ++k) {
            RetraceCallback();
            for (uint8_t b : Fade.FlashWork.rgb) ASSERT_LE(b, 63) << "n=" << n;
        }
        EXPECT_EQ(Dac(), std::vector<uint8_t>(palette.rgb, palette.rgb + 768)) << "n=" << n;
    }
}

TEST_F(FadeTest, IdleCallbacksOnlyCount) {
    UploadPalette(Uniform(9));
    Fade.FrameCounter.store(41);
    for (int k = 0; k < 5; ++k) RetraceCallback();
    EXPECT_EQ(Fade.FrameCounter.load(), 46);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 9));
}

TEST_F(FadeTest, CounterRestartsAtTheFlashAndRunsOnAfterIt) {
    Fade.FrameCounter.store(100000);  // far above the length
    StartFlash(Uniform(0), 4);
    EXPECT_EQ(Fade.FrameCounter.load(), 0);
    RetraceCallback();
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 15));  // the full length still runs
    for (int k = 0; k < 3; ++k) RetraceCallback();
    EXPECT_EQ(Fade.FlashActive.load(), 0);
    EXPECT_EQ(Fade.FrameCounter.load(), 4);
    for (int k = 0; k < 3; ++k) RetraceCallback();
    EXPECT_EQ(Fade.FrameCounter.load(), 7);
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 0));
}

TEST_F(FadeTest, ANewFlashRestartsFromItsOwnPalette) {
    StartFlash(Uniform(0), 4);
    RetraceCallback();
    StartFlash(Uniform(23), 4);
    std::vector<int> seen;
    for (int k = 0; k < 4; ++k) {
        RetraceCallback();
        seen.push_back(Dac()[0]);
    }
    EXPECT_EQ(seen, (std::vector<int>{33, 43, 53, 23}));
}

TEST_F(FadeTest, ClearingTheFlagEndsTheFlashAtOnce) {
    StartFlash(Uniform(0), 5);
    RetraceCallback();
    Fade.FlashActive.store(0);
    UploadPalette(Uniform(20));
    for (int k = 0; k < 6; ++k) RetraceCallback();
    EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 20));
}

TEST_F(FadeTest, LengthBelowOneEndsAtTheFirstCallback) {
    for (int32_t n : {0, -3}) {
        StartFlash(Uniform(30), n);
        RetraceCallback();
        EXPECT_EQ(Fade.FlashActive.load(), 0) << n;
        EXPECT_EQ(Dac(), std::vector<uint8_t>(768, 30)) << n;
    }
}

TEST_F(FadeTest, CallbackOnAnotherThreadNeverSeesAHalfArmedFlash) {
    // The timer calls the callback on its own thread, holding the interrupt
    // lock, while the show arms flashes. Both palettes are uniform, so every
    // palette the callback uploads must be uniform too: a mix would mean it
    // stepped arrays that were half rewritten.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread timer([&] {
        while (!stop.load()) {
            platform::InterruptsOff off;
            RetraceCallback();
            const uint8_t first = Fade.FlashWork.rgb[0];
            for (uint8_t b : Fade.FlashWork.rgb)
                if (b != first) {
                    torn.fetch_add(1);
                    break;
                }
        }
    });
    for (int k = 0; k < 20000; ++k) StartFlash(Uniform(k % 2 ? 0 : 40), 2 + k % 4);
    stop.store(true);
    timer.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
