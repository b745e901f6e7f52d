// The palette flash and the once-per-refresh retrace callback.
//
// The callback runs on the timer's context holding the interrupt lock and can
// come between any two statements of the show. The show arms a flash by
// filling every field first and publishing FlashActive last with a release
// store; the callback reads FlashActive with an acquire load, so an armed flash
// is never seen with its arrays, length or counter half written. The show
// uploads a palette of its own only after clearing FlashActive, and the
// callback uploads only while it finds it set, so their DAC writes never mix.
#include "gfx/fade.h"

#include "platform/platform.h"

FadeState Fade;

void StartFlash(const Palette& palette, int32_t length) {
    // A length below 1 would divide by zero; the show never passes one, and
    // treating it as 1 (the palette comes straight back on the next refresh)
    // is the harmless reading.
    if (length < 1) length = 1;
    // On the PC the callback ran to its end before the show went on, so a
    // flash restarted while one runs could never be stepped with half its
    // arrays rewritten. Here the callback runs on another thread; holding
    // the interrupt lock while the arrays are rewritten gives the same
    // guarantee. The arm-last order below still holds for any reader that
    // looks at FlashActive without the lock.
    platform::InterruptsOff interruptsOff;
    for (int i = 0; i < kPaletteBytes; ++i) {
        int32_t p = palette.rgb[i];
        // 8.8 fixed point; C++ division truncates towards zero as wanted.
        Fade.FlashDelta[i] = ((63 - p) * 256) / length;
        Fade.FlashBase[i] = p;
        Fade.FlashWork.rgb[i] = static_cast<uint8_t>(p);
    }
    Fade.FlashLength = length;
    Fade.FrameCounter.store(0, std::memory_order_relaxed);
    Fade.FlashActive.store(1, std::memory_order_release);
}

void RetraceCallback() {
    int32_t k = Fade.FrameCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (Fade.FlashActive.load(std::memory_order_acquire) == 0) return;
    if (k < Fade.FlashLength) {
        // Only the whole part of the step is added; the fraction is dropped on
        // every refresh and never carried, so each step adds exactly
        // (63 - p) / n and the brightest step stays at or below 63.
        for (int i = 0; i < kPaletteBytes; ++i)
            Fade.FlashWork.rgb[i] =
                static_cast<uint8_t>(Fade.FlashWork.rgb[i] + (Fade.FlashDelta[i] >> 8));
    } else {
        Fade.FlashActive.store(0, std::memory_order_release);
        for (int i = 0; i < kPaletteBytes; ++i)
            Fade.FlashWork.rgb[i] = static_cast<uint8_t>(Fade.FlashBase[i]);
    }
    UploadPalette(Fade.FlashWork);
}
