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
#include "show/data_files.h"
#include "show/show.h"
#include "show/texts.h"

namespace {
constexpr int kTextX = 159;
constexpr int kTextY = 99;

// Runs on every frame with whatever code LastScanCode holds at that moment, so a code acts again
// on each frame until the value changes. L opens the picture browser, and a chosen picture becomes
// the texture and the palette. Keypad minus and plus step the song one position back or on. Enter
// does nothing, and any other code is printed on the debug console.
void TakeKey(uint8_t code) {
    switch (code) {
        case kScanEnter:
            break;
        case kScanL:
            if (auto path = BrowseFiles(kPictureMask)) {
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
            // The code is a uint8_t (0 to 255), so its three digits and the terminator fit in the
            // eight bytes.
            snprintf(text, sizeof text, "%3d", code);
            DebugPrint(10, 10, text);
        }
    }
}
}  // namespace

// lastPosition is one below, so the first PageRadius returns early and the first PageTiming sees a
// change. PageHoldCounts[0] is 0, so the hold drops to -1 and that turn moves to page 1 and draws
// it.
void StartPages(PageState& state, int32_t position) {
    state.pageIndex = 0;
    state.clock = 1;
    state.lastPosition = position - 1;  // the first turn sees a change
    state.hold = PageHoldCounts[0];
    state.r = 0;
}

// Acts only within a position, and rows 5 to 27 keep r as it is. In rows 0 to 4 of a page's first
// position, r = 5 - row: row 2 gives 3, row 4 gives 1. In rows 28 on of its last position, r = 2 *
// row - 54: row 28 gives 2, row 31 gives 8.
void PageRadius(PageState& state, int32_t row, int32_t position) {
    if (position != state.lastPosition) return;
    if (row < 5 && state.hold >= PageHoldCounts[state.pageIndex]) state.r = 5 - row;  // sharpening
    if (row > 27 && state.hold <= 1) state.r = 2 * row - 54;                          // fading away
}

bool PageTiming(PageState& state, int32_t row, int32_t position) {
    if (position == state.lastPosition) return false;
    state.lastPosition = position;
    // A hold of 0 becomes -1 and a hold of 1 becomes 0, so both turn at the first change. A hold
    // of 2 waits for a second change.
    if (--state.hold > 0) return false;
    // After page 33 the pages start again from 0.
    state.pageIndex = state.pageIndex >= kPageCount - 1 ? 0 : state.pageIndex + 1;
    state.hold = PageHoldCounts[state.pageIndex];
    state.r = 5 - row;
    return true;
}

void PagePhase() {
    PageState state;
    // Restarting the counter at 1 makes the first background match the clock-1 frame that
    // BuildLogoFrame composed.
    Fade.FrameCounter.store(1, std::memory_order_relaxed);
    StartPages(state, MusicPosition());

    for (;;) {
        if (EscPressed()) break;
        int row, position;
        MusicRowAndPosition(row, position);
        PageRadius(state, row, position);

        double sinD = sin(state.clock * kAngleStep);
        // sinD lies in -1..1, so zoom runs from -200 to 0.
        int32_t zoom = static_cast<int32_t>(100.0 * sinD - 100.0);
        RotoZoom(Show.WorkFrame, Show.Texture, state.clock, static_cast<int32_t>(10.0 * sinD),
                 static_cast<int32_t>(15.0 * sinD), zoom, zoom);

        TakeKey(LastScanCode.load(std::memory_order_relaxed));

        BlurOverlay(Show.WorkFrame, Show.TextLayer, state.r);
        PresentFrame(Show.WorkFrame);

        // The new page goes into the text layer after this frame is shown, so it first appears,
        // blurred by r, on the next frame.
        if (PageTiming(state, row, position)) {
            memset(Show.TextLayer, 0, kFrameBytes);
            DrawText(Show.TextLayer, kTextX, kTextY, TextPages[state.pageIndex], ARIAL);
        }
        // The clock follows the refresh counter, not the loop's turns, so the turning speed does
        // not depend on how fast frames are composed.
        state.clock = Fade.FrameCounter.load(std::memory_order_relaxed);
        MusicShowStatus();
    }

    MusicStop();
    SetTextMode();
    // 255 is the exit status the help text gives for the end of the show.
    EndSequence(255);
}
