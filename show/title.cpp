// The title phase: ten short lines in the large font over pictures cut from
// the logo, each scene opened by a flash at a new song position, shaken in
// the middle rows of the position; then the logo frame and the strobe.
#include <algorithm>
#include <cstring>

#include "gfx/fade.h"
#include "gfx/font.h"
#include "music/music.h"
#include "show/show.h"
#include "show/texts.h"

namespace {
constexpr int kTextX = 159;
constexpr int kTextY = 99;

void DrawTitle(int32_t lineIndex) {
    // The music could change position more often than there are lines; the
    // last line then stays.
    int32_t line = std::clamp<int32_t>(lineIndex, 0, kTitleLineCount - 1);
    DrawText(Show.WorkFrame, kTextX, kTextY, TitleLines[line], GRANDE);
}

// The line the work frame holds steady, over the scene's picture as it is
// (-1 once something else has been put there): a steady frame stands for
// most of each position, and is composed once, not every refresh.
int32_t g_steadyLine = -1;

void SteadyFrame(int32_t lineIndex) {
    if (lineIndex != g_steadyLine) {
        memcpy(Show.WorkFrame, Show.ShakeBuffer + ScenePictureOffset, kFrameBytes);
        DrawTitle(lineIndex);
        g_steadyLine = lineIndex;
    }
    PresentFrame(Show.WorkFrame);
}

void ShakenFrame(int32_t lineIndex) {
    int32_t dy = ShowRandom() % 100 - 50;
    int32_t dx = ShowRandom() % 100 - 50;
    int32_t start = ScenePictureOffset + dy * kFrameWidth + dx;
    // A shake of 47 rows or more reaches past the buffer's last band; what
    // lies beyond it shows as colour 0.
    int32_t available = std::min<int32_t>(kFrameBytes, static_cast<int32_t>(kShakeRequest) - start);
    g_steadyLine = -1;
    memcpy(Show.WorkFrame, Show.ShakeBuffer + start, available);
    memset(Show.WorkFrame + available, 0, kFrameBytes - available);
    DrawTitle(lineIndex);
    PresentFrame(Show.WorkFrame);
}

void SceneChange(int32_t position, int32_t& lineIndex, int32_t& scenePosition) {
    if (position >= 2 && position <= 10) {
        int scene = position % 3 == 2 ? 1 : position % 3 == 0 ? 2 : 3;
        DrawScene(scene);
        StartFlash(ShowPalette, 4);
        memcpy(Show.WorkFrame, Show.ShakeBuffer + ScenePictureOffset, kFrameBytes);
        g_steadyLine = -1;
    }
    ++lineIndex;
    scenePosition = position;
}

// The logo frame, a flash, and the strobe in rows 21 to 28 of the last
// position, until the music moves on.
void Closing(int32_t lastPosition) {
    PresentFrame(Show.LogoFrame);
    int row = MusicRow();
    StartFlash(ShowPalette, 5);
    for (;;) {
        if (MusicPosition() != lastPosition) break;
        if (EscPressed()) break;
        int now = MusicRow();
        if (now != row) {
            row = MusicRow();
            continue;
        }
        if (now > 20 && now < 29 && Fade.FlashActive.load(std::memory_order_acquire) == 0)
            StartFlash(ShowPalette, 2);
    }
    // The flash is stopped before the plain palette goes up, so that the
    // retrace callback does not upload one of its own meanwhile.
    Fade.FlashActive.store(0, std::memory_order_release);
    UploadPalette(ShowPalette);
}
}  // namespace

int32_t TitlePhase() {
    g_steadyLine = -1;
    int32_t lineIndex = 0;
    int32_t scenePosition = 1;
    int32_t lastPosition = 0;
    for (;;) {
        if (EscPressed() || lastPosition >= 11) break;
        int row = MusicRow();
        lastPosition = MusicPosition();
        if (row <= 5 || row >= 28) {
            SteadyFrame(lineIndex);
            // Rows 0 to 5: the frame stands while the next scene is built.
            for (;;) {
                if (MusicRow() > 5) break;
                if (MusicPosition() >= 11 || EscPressed()) break;
                if (lastPosition != scenePosition) SceneChange(lastPosition, lineIndex, scenePosition);
                lastPosition = MusicPosition();
            }
        } else if (lastPosition < 12) {
            ShakenFrame(lineIndex);
        } else {
            SteadyFrame(lineIndex);
        }
        MusicShowStatus();
    }
    Closing(lastPosition);
    return lastPosition;
}
