#include <cstring>

#include "runtime/keyboard.h"
#include "show/show.h"

ShowBuffers Show;
Palette ShowPalette;
int32_t ScenePictureOffset = kSceneStartOffset;

namespace {
uint32_t g_randomState = 1;
}

int32_t ShowRandom() {
    g_randomState = g_randomState * 1103515245u + 12345u;
    return static_cast<int32_t>((g_randomState >> 16) & 0x7FFF);
}

void ResetShowRandom() { g_randomState = 1; }

namespace {
bool g_escSeen = false;
}

// Esc ends the show, but its release replaces it in LastScanCode: a loop that
// ended on Esc hands over to the next, which may look only after the release
// came (the title's last frame waits for a refresh). So once the show has
// seen Esc it stays seen. The browser reads LastScanCode itself: its Esc only
// cancels the browser.
bool EscPressed() {
    if (LastScanCode.load(std::memory_order_relaxed) == kScanEsc) g_escSeen = true;
    return g_escSeen;
}

namespace {
struct Scene {
    int sourceColumn, sourceRow, width, height, column, row;
};
// The three pictures cut from the logo, and where they stand on the screen.
constexpr Scene kScenes[3] = {
    {20, 16, 278, 38, 20, 80},
    {70, 70, 168, 34, 70, 80},
    {92, 112, 130, 70, 92, 60},
};
}  // namespace

void DrawScene(int scene) {
    uint8_t* picture = Show.ShakeBuffer + ScenePictureOffset;
    memset(picture, 0, kFrameBytes);
    const Scene& s = kScenes[scene - 1];
    const uint8_t* logo = Show.LogoImage + kLogoOffset;
    for (int y = 0; y < s.height; ++y)
        memcpy(picture + (s.row + y) * kFrameWidth + s.column,
               logo + (s.sourceRow + y) * kFrameWidth + s.sourceColumn, s.width);
}
