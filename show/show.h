// The show's shared state: its buffers, palette and random numbers, and its
// three stretches.
#pragma once
#include <cstdint>
#include "gfx/vga.h"

// The pool blocks of the run, in the order they are requested.
struct ShowBuffers {
    uint8_t* Texture;      // 65536, 64 KB aligned: FONDO.PCX
    uint8_t* TextLayer;    // the page being shown, before the blur
    uint8_t* ShakeBuffer;  // the title scenes, with noise bands around them
    uint8_t* WorkFrame;    // every frame is composed here
    uint8_t* LogoImage;    // LOGO1.PCX from kLogoOffset on
    uint8_t* LogoFrame;    // the first rotozoom frame with the logo over it
};
extern ShowBuffers Show;
extern Palette ShowPalette;
// Where the title scene lies in ShakeBuffer (it moves once, at the end of
// the start-up).
extern int32_t ScenePictureOffset;

constexpr uint32_t kTextureRequest = 65536;
constexpr uint32_t kTextLayerRequest = 65535;
constexpr uint32_t kShakeRequest = 96000;
constexpr uint32_t kWorkFrameRequest = 64000;
constexpr uint32_t kLogoRequest = 65535;
constexpr uint32_t kLogoFrameRequest = 65535;
constexpr int32_t kLogoOffset = 500;
constexpr int32_t kSceneStartOffset = 16000;
constexpr int32_t kSceneOffset = 17024;

// The show's random numbers: one generator, state 1 at the start, never
// reseeded. Yields 0..32767.
int32_t ShowRandom();
void ResetShowRandom();

// Whether the viewer has pressed Esc, now or at any earlier check.
bool EscPressed();

// Clears the scene picture and copies one rectangle of the logo into it.
void DrawScene(int scene);

// The page phase's state: the page shown, the position changes it still
// stays, the last position seen, the blur exponent and the clock.
struct PageState {
    int32_t pageIndex = 0;
    int32_t hold = 0;
    int32_t lastPosition = 0;
    int32_t r = 0;  // 0 until the first page: the blur then does nothing
    int32_t clock = 1;
};
void StartPages(PageState& state, int32_t position);
// The blur exponent's rules, on a turn that sees no position change.
void PageRadius(PageState& state, int32_t row, int32_t position);
// On a position change: counts the hold down and moves to the next page when
// it is used up (true: the new page must be drawn).
bool PageTiming(PageState& state, int32_t row, int32_t position);

// The frame that ends the title phase, into Show.LogoFrame.
void BuildLogoFrame();
void ShowStartup();
// Returns the last position the title phase saw.
int32_t TitlePhase();
void PagePhase();
void ShowMain();
