// The page phase: the turning background, the pages of the invitation
// sharpening in and blurring away with the music, the viewer's keys, and
// the shutdown.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/blur.h"
#include "gfx/fade.h"
#include "gfx/font.h"
#include "gfx/pcx.h"
#include "gfx/rotozoom.h"
#include "music/music.h"
#include "runtime/browser.h"
#include "runtime/debugcon.h"
#include "runtime/keyboard.h"
#include "runtime/sequence.h"
#include "show/show.h"
#include "show/texts.h"

namespace {
constexpr int kTextX = 159;
constexpr int kTextY = 99;

void TakeKey(uint8_t code) {
    switch (code) {
        case kScanEnter:
            break;
        case kScanL:
            if (auto path = BrowseFiles("*.PCX")) {
                // A file that is no picture leaves both as they were.
                LoadPcx(path->c_str(), Show.Texture, kTextureRequest, ShowPalette);
                UploadPalette(ShowPalette);
            }
            break;
        case kScanKeypadMinus:
            PlayerSetPosition(PlayerCurrentSong, MusicPosition() - 1);
            break;
        case kScanKeypadPlus:
            PlayerSetPosition(PlayerCurrentSong, MusicPosition() + 1);
            break;
        default: {
            char text[8];
            snprintf(text, sizeof text, "%3d", code);
            DebugPrint(10, 10, text);
        }
    }
}
}  // namespace

void PagePhase() {
    int32_t pageIndex = 0;
    int32_t clock = 1;
    Fade.FrameCounter.store(1, std::memory_order_relaxed);
    int32_t lastPosition = MusicPosition() - 1;
    int32_t hold = PageHoldCounts[0];
    // No radius until the first page is drawn; the blur does nothing with 0
    // (the text layer is blank then anyway).
    int32_t r = 0;

    for (;;) {
        if (LastScanCode.load(std::memory_order_relaxed) == kScanEsc) break;
        int row, position;
        MusicRowAndPosition(row, position);

        if (position == lastPosition) {
            if (row < 5 && hold >= PageHoldCounts[pageIndex]) r = 5 - row;  // sharpening
            if (row > 27 && hold <= 1) r = 2 * row - 54;                     // fading away
        }

        double sinD = sin(clock * kAngleStep);
        int32_t zoom = static_cast<int32_t>(100.0 * sinD - 100.0);
        RotoZoom(Show.WorkFrame, Show.Texture, clock, static_cast<int32_t>(10.0 * sinD),
                 static_cast<int32_t>(15.0 * sinD), zoom, zoom);

        TakeKey(LastScanCode.load(std::memory_order_relaxed));

        BlurOverlay(Show.WorkFrame, Show.TextLayer, r);
        PresentFrame(Show.WorkFrame);

        if (position != lastPosition) {
            if (--hold <= 0) {
                memset(Show.TextLayer, 0, kFrameBytes);
                pageIndex = pageIndex >= kPageCount - 1 ? 0 : pageIndex + 1;
                DrawText(Show.TextLayer, kTextX, kTextY, TextPages[pageIndex], ARIAL);
                hold = PageHoldCounts[pageIndex];
                r = 5 - row;
            }
            lastPosition = position;
        }
        clock = Fade.FrameCounter.load(std::memory_order_relaxed);
        MusicShowStatus();
    }

    MusicStop();
    SetTextMode();
    EndSequence(255);
}
