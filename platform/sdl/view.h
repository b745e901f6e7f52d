// A window showing one picture, letterboxed: the graphics window and the
// monitor's. Everything here runs on the platform (main) thread.
#pragma once
#include <SDL.h>

namespace platform::sdl {

// A picture drawn into a letterboxed rectangle. Scaling by a fraction with
// nearest-neighbour makes rows of uneven height (200 rows on 720 lines is
// 3.6 lines each), and linear scaling blurs every pixel. So the picture is
// first blown up by whole numbers, nearest-neighbour, to just above the
// rectangle's size, and only that is scaled down linearly: the pixels stay
// sharp blocks of even size and only their edges are shared between two
// lines.
struct View {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;  // the picture at its own size
    SDL_Texture* blownUp = nullptr;  // the picture times whole numbers
    int pictureW = 0, pictureH = 0;
    int blownUpW = 0, blownUpH = 0;
    int aspectW = 0, aspectH = 0;    // the shape it is shown in
    bool vsync = false;
    bool targets = false;            // the renderer can draw into textures
    int maxTexture = 0;
    bool visible = false;
    bool dirty = true;               // must be drawn again even if nothing changed
};


// The two windows.
extern View g_graphics;
extern View g_monitor;

// "telvo-invite: WHAT: SDL's error" on standard error.
void SdlFailure(const char* what);
bool CreateRenderer(View& view, bool vsync);
void DropTextures(View& view);
void DestroyView(View& view);
// The picture's texture, made on first use (and again after the renderer
// lost its textures). True when it was just made and must be filled.
bool EnsurePicture(View& view);
// Draws the picture into the letterboxed rectangle and presents it.
void Present(View& view);

// The monitor's window (monitor_window.cpp): made on first use, beside the
// graphics window; drawn when its cells changed.
bool CreateMonitor();
void DrawMonitorWindow();

}  // namespace platform::sdl
