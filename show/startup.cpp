// The start-up: music and framework first, then every buffer, font, picture
// and table the two loops need, so that the loops only compose frames.
#include <cmath>
#include <cstring>
#include <string>

#include "gfx/font.h"
#include "gfx/pcx.h"
#include "gfx/rotozoom.h"
#include "gfx/vga.h"
#include "music/music.h"
#include "platform/platform.h"
#include "runtime/pool.h"
#include "runtime/sequence.h"
#include "show/data_files.h"
#include "show/show.h"
#include "show/texts.h"

namespace {
// The three noise bands of the shake buffer, by offset and length.
struct Band {
    int32_t offset, length;
};
constexpr Band kNoiseBands[3] = {{0, 3200}, {9600, 6400}, {92800, 3200}};

// The show goes on without a picture it cannot load, over black, as it
// always did; one line on standard error, beside the show's own output,
// tells the viewer which file and why.
void LoadPicture(const char* name, uint8_t* destination, size_t capacity) {
    std::string problem;
    if (LoadPcx(name, destination, capacity, ShowPalette, &problem) != 1)
        platform::ErrorPrintf("telvo-invite: %s %s; the show goes on without it\n", name, problem.c_str());
}
}  // namespace

void BuildLogoFrame() {
    // The page phase's background at clock 1 (with a larger swing of the
    // centre), the logo laid over it where it is not colour 0.
    double s = sin(kAngleStep);
    int32_t zoom = static_cast<int32_t>(100.0 * s - 100.0);
    RotoZoom(Show.LogoFrame, Show.Texture, 1, 0, static_cast<int32_t>(100.0 * s), zoom, zoom);
    const uint8_t* logo = Show.LogoImage + kLogoOffset;
    for (int p = 0; p < kFrameBytes; ++p)
        if (logo[p] != 0) Show.LogoFrame[p] = logo[p];
}

void ShowStartup() {
    MusicStart(kMusicFile);

    TimerEnabled = 0;
    Verbose = 0;
    InitSequence();

    Show.Texture = static_cast<uint8_t*>(PoolAllocSegment(kTextureRequest));
    Show.TextLayer = static_cast<uint8_t*>(PoolAlloc(kTextLayerRequest));
    Show.ShakeBuffer = static_cast<uint8_t*>(PoolAlloc(kShakeRequest));
    Show.WorkFrame = static_cast<uint8_t*>(PoolAlloc(kWorkFrameRequest));
    Show.LogoImage = static_cast<uint8_t*>(PoolAlloc(kLogoRequest));
    Show.LogoFrame = static_cast<uint8_t*>(PoolAlloc(kLogoFrameRequest));

    LoadFont(ARIAL, kPageFontImages, kPageFontTable, kPageLastCode);
    LoadFont(GRANDE, kTitleFontImages, kTitleFontTable, kTitleLastCode);

    // Both pictures write the palette; the logo's, loaded second, is the
    // palette of the whole show.
    LoadPicture(kTextureFile, Show.Texture, kTextureRequest);
    LoadPicture(kLogoFile, Show.LogoImage + kLogoOffset, kLogoRequest - kLogoOffset);

    BuildTables();

    BuildLogoFrame();

    for (const Band& band : kNoiseBands)
        for (int32_t i = 0; i < band.length; ++i)
            Show.ShakeBuffer[band.offset + i] = static_cast<uint8_t>(ShowRandom() % 255);

    SetMode13h();
    UploadPalette(ShowPalette);
    MusicPlay();

    int position = 0;
    while (!EscPressed() && position < 1)
        position = MusicPosition();

    ScenePictureOffset = kSceneOffset;
    DrawScene(1);
}
