// Palette flashes, stepped once per refresh by the retrace callback.
#pragma once
#include <atomic>
#include <cstdint>
#include "gfx/vga.h"

struct FadeState {
    std::atomic<int32_t> FrameCounter{0};
    int32_t FlashBase[kPaletteBytes];
    Palette FlashWork;
    int32_t FlashDelta[kPaletteBytes];
    std::atomic<int32_t> FlashActive{0};
    int32_t FlashLength = 0;
};
extern FadeState Fade;

void StartFlash(const Palette& palette, int32_t length);
void RetraceCallback();
