// The letterboxed picture windows: see view.h.
#include "platform/sdl/view.h"

#include <cstdio>

#include "platform/sdl/letterbox.h"

namespace platform::sdl {

// The two views shared by the window loop and the monitor's window; view.h has them used only on
// the platform (main) thread.
View g_graphics;
View g_monitor;

void SdlFailure(const char* what) {
    fprintf(stderr, "telvo-invite: %s: %s\n", what, SDL_GetError());
    fflush(stderr);
}

// An accelerated renderer is tried first, with vsync only when asked for, then a software one. The
// flags SDL reports, not the ones asked for, set vsync and targets.
bool CreateRenderer(View& view, bool vsync) {
    Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    view.renderer = SDL_CreateRenderer(view.window, -1, flags);
    if (!view.renderer) view.renderer = SDL_CreateRenderer(view.window, -1, SDL_RENDERER_SOFTWARE);
    if (!view.renderer) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(view.renderer, &info) == 0) {
        view.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        view.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        // The smaller of the two limits, since one factor is checked against each side.
        view.maxTexture = info.max_texture_width < info.max_texture_height
                              ? info.max_texture_width
                              : info.max_texture_height;
    }
    // Still zero when SDL_GetRendererInfo failed or reported no limit.
    if (view.maxTexture <= 0) view.maxTexture = 4096;
    return true;
}

// The textures are forgotten but the renderer is kept; dirty makes the next draw present again
// once EnsurePicture has made the picture anew.
void DropTextures(View& view) {
    if (view.picture) SDL_DestroyTexture(view.picture);
    if (view.blownUp) SDL_DestroyTexture(view.blownUp);
    view.picture = nullptr;
    view.blownUp = nullptr;
    view.blownUpW = view.blownUpH = 0;
    view.dirty = true;
}

void DestroyView(View& view) {
    DropTextures(view);
    if (view.renderer) SDL_DestroyRenderer(view.renderer);
    if (view.window) SDL_DestroyWindow(view.window);
    // This also clears sizes, aspect and visible, so a view must be set up again before reuse.
    view = View{};
}

bool EnsurePicture(View& view) {
    if (view.picture) return false;
    view.picture = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_RGB24,
                                     SDL_TEXTUREACCESS_STREAMING, view.pictureW, view.pictureH);
    if (view.picture) SDL_SetTextureScaleMode(view.picture, SDL_ScaleModeNearest);
    return view.picture != nullptr;
}

void Present(View& view) {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(view.renderer, &outW, &outH);
    const ViewRect r = LetterboxRect(outW, outH, view.aspectW, view.aspectH);
    SDL_SetRenderDrawColor(view.renderer, 0, 0, 0, 255);
    SDL_RenderClear(view.renderer);
    if (r.w > 0 && r.h > 0 && view.picture) {
        const SDL_Rect to = {r.x, r.y, r.w, r.h};
        // Factors are rounded up so the blown-up picture is at least the rectangle's size. For 320
        // x 200 in a 960 x 720 rectangle: kx = 3, ky = (720 + 199) / 200 = 4, so the picture goes
        // to 960 x 800, not whole, and is scaled down linearly.
        int kx = (r.w + view.pictureW - 1) / view.pictureW;
        int ky = (r.h + view.pictureH - 1) / view.pictureH;
        while (kx > 1 && view.pictureW * kx > view.maxTexture) kx--;
        while (ky > 1 && view.pictureH * ky > view.maxTexture) ky--;
        const bool whole = r.w == view.pictureW * kx && r.h == view.pictureH * ky;
        bool drawn = false;
        if (!whole && view.targets) {
            const int w = view.pictureW * kx, h = view.pictureH * ky;
            // Made again only when the factors change, as after a resize.
            if (!view.blownUp || view.blownUpW != w || view.blownUpH != h) {
                if (view.blownUp) SDL_DestroyTexture(view.blownUp);
                view.blownUp = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_RGB888,
                                                 SDL_TEXTUREACCESS_TARGET, w, h);
                view.blownUpW = w;
                view.blownUpH = h;
                if (view.blownUp) SDL_SetTextureScaleMode(view.blownUp, SDL_ScaleModeLinear);
            }
            // If the target cannot be set, drawn stays false and the picture is copied directly
            // below.
            if (view.blownUp && SDL_SetRenderTarget(view.renderer, view.blownUp) == 0) {
                SDL_RenderCopy(view.renderer, view.picture, nullptr, nullptr);
                SDL_SetRenderTarget(view.renderer, nullptr);
                SDL_RenderCopy(view.renderer, view.blownUp, nullptr, &to);
                drawn = true;
            }
        }
        if (!drawn) {
            // Whole multiples need nothing else; without render targets
            // linear scaling is the lesser evil.
            SDL_SetTextureScaleMode(view.picture, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
            SDL_RenderCopy(view.renderer, view.picture, nullptr, &to);
            // The copy into blownUp uses the picture's own mode, so nearest must be restored for
            // the next frame.
            SDL_SetTextureScaleMode(view.picture, SDL_ScaleModeNearest);
        }
    }
    SDL_RenderPresent(view.renderer);
    // Callers present again only when dirty or the picture changed.
    view.dirty = false;
}

}  // namespace platform::sdl
