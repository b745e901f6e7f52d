// The monochrome monitor's window.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/monitor_picture.h"
#include "platform/sdl/view.h"

namespace platform::sdl {

namespace {
MonitorPicture g_picture;
}  // namespace

// The font is looked for beside the program, then in the run directory.
namespace {
void LoadFont() {
    std::vector<std::string> places;
    if (char* base = SDL_GetBasePath()) {
        places.push_back(std::string(base) + kMonitorFontFile);
        SDL_free(base);
    }
    places.push_back(kMonitorFontFile);
    StartMonitorPicture(g_picture, places);
}

// Puts the monitor beside the graphics window, on the side where it hides
// the least of it (on a small display something has to overlap). The
// graphics window starts centred, which leaves no room beside it for the
// monitor on most displays; while it has not been shown yet, it moves over
// so that the two stand side by side (or one above the other) when the
// display has room for both. Once in view it stays where it is.
void PlaceMonitor() {
    SDL_Rect usable;
    int display = SDL_GetWindowDisplayIndex(g_graphics.window);
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
    int gx, gy, gw, gh, mw, mh;
    SDL_GetWindowPosition(g_graphics.window, &gx, &gy);
    SDL_GetWindowSize(g_graphics.window, &gw, &gh);
    SDL_GetWindowSize(g_monitor.window, &mw, &mh);
    if (!g_graphics.visible) {
        if (gw + mw <= usable.w) {
            gx = usable.x + (usable.w - gw - mw) / 2;
        } else if (gh + mh <= usable.h) {
            gy = usable.y + (usable.h - gh - mh) / 2;
        }
        SDL_SetWindowPosition(g_graphics.window, gx, gy);
    }
    auto clamp = [](int v, int low, int high) { return v > high ? high : (v < low ? low : v); };
    const SDL_Point sides[] = {{gx + gw, gy}, {gx - mw, gy}, {gx, gy + gh}, {gx, gy - mh}};
    SDL_Point best = {usable.x, usable.y};
    long bestOverlap = -1;
    for (SDL_Point p : sides) {
        p.x = clamp(p.x, usable.x, usable.x + usable.w - mw);
        p.y = clamp(p.y, usable.y, usable.y + usable.h - mh);
        const long w = std::max(0, std::min(p.x + mw, gx + gw) - std::max(p.x, gx));
        const long h = std::max(0, std::min(p.y + mh, gy + gh) - std::max(p.y, gy));
        if (bestOverlap < 0 || w * h < bestOverlap) {
            bestOverlap = w * h;
            best = p;
        }
    }
    SDL_SetWindowPosition(g_monitor.window, best.x, best.y);
}

}  // namespace

bool CreateMonitor() {
    LoadFont();
    g_monitor.pictureW = g_picture.width;
    g_monitor.pictureH = g_picture.height;
    g_monitor.aspectW = g_monitor.pictureW;
    g_monitor.aspectH = g_monitor.pictureH;
    g_monitor.window = SDL_CreateWindow("telvo-invite: monitor", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, g_monitor.pictureW,
                                        g_monitor.pictureH,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE |
                                            SDL_WINDOW_ALLOW_HIGHDPI);
    // Only the graphics window waits for the vertical retrace: two windows
    // that both waited would halve the rate.
    if (!g_monitor.window || !CreateRenderer(g_monitor, false)) {
        SdlFailure("cannot open the monitor window");
        DestroyView(g_monitor);
        return false;
    }
    PlaceMonitor();
    return true;
}

void DrawMonitorWindow() {
    if (!g_monitor.visible) return;
    const bool changed = UpdateMonitorPicture(g_picture);
    const bool fresh = EnsurePicture(g_monitor);
    if (!g_monitor.picture) return;
    if (changed || fresh) {
        SDL_UpdateTexture(g_monitor.picture, nullptr, g_picture.rgb.data(), g_monitor.pictureW * 3);
        g_monitor.dirty = true;
    }
    if (g_monitor.dirty) Present(g_monitor);
}

}  // namespace platform::sdl
