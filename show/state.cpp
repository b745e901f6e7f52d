#include <cstring>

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
