// The two windows: the VGA screen and the monochrome monitor.
//
// SDL video is not thread-safe, so everything here runs on the platform
// (main) thread; the other threads only leave requests in atomics that the
// loop picks up. The loop shows the newest complete frame once per refresh
// of the display: it blocks in the graphics window's vsync'd present, or,
// where the driver gives no vsync, sleeps for one refresh of the display's
// mode. The program's own timer runs at about 70 Hz; on a 60 Hz display the
// loop simply shows whichever frame is newest at each refresh, whole.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/palette_rgb.h"
#include "platform/internal.h"
#include "platform/keymap.h"
#include "platform/letterbox.h"
#include "platform/monitor_picture.h"

namespace platform::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kStartWidth = 960;  // three times 320 x 240
constexpr int kStartHeight = 720;

// ---------------------------------------------------------------- requests
// Written by any thread, read by the loop.
std::atomic<bool> g_wantGraphics{false};
std::atomic<bool> g_wantMonitor{false};
std::atomic<bool> g_shutdownWanted{false};

std::mutex g_shutdownMutex;
std::condition_variable g_shutdownCv;
bool g_shutdownDone = false;

std::atomic<bool> g_videoStarted{false};
std::thread::id g_videoThread;

// ---------------------------------------------------------------- drawing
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

View g_graphics;
View g_monitor;

// What the windows last showed.
uint64_t g_screenSerial = 0;
bool g_screenShown = false;
std::vector<uint8_t> g_frame(kScreenBytes);
std::vector<uint8_t> g_dac(768);
std::vector<uint8_t> g_rgb(kScreenBytes * 3);
uint8_t g_cells[4000];
uint8_t g_cellsShown[4000];
bool g_cellsValid = false;
MonitorFont g_font;
bool g_fontLoaded = false;
std::vector<uint8_t> g_monitorRgb;

// Keys whose press was taken by the window (full-screen toggles): their
// repeats and their release do not reach the program either.
bool g_swallowed[SDL_NUM_SCANCODES] = {};
// Keys whose press reached the program and whose release has not.
bool g_held[SDL_NUM_SCANCODES] = {};

void SdlFailure(const char* what) {
    fprintf(stderr, "telvo-invite: %s: %s\n", what, SDL_GetError());
    fflush(stderr);
}

bool CreateRenderer(View& view, bool vsync) {
    Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    view.renderer = SDL_CreateRenderer(view.window, -1, flags);
    if (!view.renderer) view.renderer = SDL_CreateRenderer(view.window, -1, SDL_RENDERER_SOFTWARE);
    if (!view.renderer) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(view.renderer, &info) == 0) {
        view.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        view.targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        view.maxTexture = info.max_texture_width < info.max_texture_height
                              ? info.max_texture_width
                              : info.max_texture_height;
    }
    if (view.maxTexture <= 0) view.maxTexture = 4096;
    return true;
}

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
    view = View{};
}

// The picture's texture, made on first use (and again after the renderer
// lost its textures). True when it was just made and must be filled.
bool EnsurePicture(View& view) {
    if (view.picture) return false;
    view.picture = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_RGB24,
                                     SDL_TEXTUREACCESS_STREAMING, view.pictureW, view.pictureH);
    if (view.picture) SDL_SetTextureScaleMode(view.picture, SDL_ScaleModeNearest);
    return view.picture != nullptr;
}

// Draws the picture into the letterboxed rectangle and presents it.
void Present(View& view) {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(view.renderer, &outW, &outH);
    const ViewRect r = LetterboxRect(outW, outH, view.aspectW, view.aspectH);
    SDL_SetRenderDrawColor(view.renderer, 0, 0, 0, 255);
    SDL_RenderClear(view.renderer);
    if (r.w > 0 && r.h > 0 && view.picture) {
        const SDL_Rect to = {r.x, r.y, r.w, r.h};
        int kx = (r.w + view.pictureW - 1) / view.pictureW;
        int ky = (r.h + view.pictureH - 1) / view.pictureH;
        while (kx > 1 && view.pictureW * kx > view.maxTexture) kx--;
        while (ky > 1 && view.pictureH * ky > view.maxTexture) ky--;
        const bool whole = r.w == view.pictureW * kx && r.h == view.pictureH * ky;
        bool drawn = false;
        if (!whole && view.targets) {
            const int w = view.pictureW * kx, h = view.pictureH * ky;
            if (!view.blownUp || view.blownUpW != w || view.blownUpH != h) {
                if (view.blownUp) SDL_DestroyTexture(view.blownUp);
                view.blownUp = SDL_CreateTexture(view.renderer, SDL_PIXELFORMAT_RGB888,
                                                 SDL_TEXTUREACCESS_TARGET, w, h);
                view.blownUpW = w;
                view.blownUpH = h;
                if (view.blownUp) SDL_SetTextureScaleMode(view.blownUp, SDL_ScaleModeLinear);
            }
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
            SDL_SetTextureScaleMode(view.picture, SDL_ScaleModeNearest);
        }
    }
    SDL_RenderPresent(view.renderer);
    view.dirty = false;
}

// ---------------------------------------------------------------- the monitor

void LoadFont() {
    g_fontLoaded = false;
    std::vector<std::string> places;
    if (char* base = SDL_GetBasePath()) {
        places.push_back(std::string(base) + kMonitorFontFile);
        SDL_free(base);
    }
    places.push_back(kMonitorFontFile);
    std::string error;
    for (const std::string& path : places) {
        if (LoadMonitorFont(path, g_font, error)) {
            g_fontLoaded = true;
            return;
        }
        if (error != "not found") {
            fprintf(stderr, "telvo-invite: %s: %s; the monitor shows plain blocks\n",
                    path.c_str(), error.c_str());
            fflush(stderr);
            return;
        }
    }
    fprintf(stderr,
            "telvo-invite: %s is neither beside the program nor in the run directory; the monitor "
            "shows plain blocks\n",
            kMonitorFontFile);
    fflush(stderr);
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

bool CreateMonitor() {
    LoadFont();
    const MonitorFont* font = g_fontLoaded ? &g_font : nullptr;
    g_monitor.pictureW = kMonitorColumns * MonitorCellWidth(font);
    g_monitor.pictureH = kMonitorRows * MonitorCellHeight(font);
    g_monitor.aspectW = g_monitor.pictureW;
    g_monitor.aspectH = g_monitor.pictureH;
    g_monitorRgb.assign(size_t(g_monitor.pictureW) * g_monitor.pictureH * 3, 0);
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
    g_cellsValid = false;
    return true;
}

void DrawMonitorWindow() {
    if (!g_monitor.visible) return;
    CopyMonitor(g_cells);
    const bool changed = !g_cellsValid || memcmp(g_cells, g_cellsShown, sizeof g_cells) != 0;
    const bool fresh = EnsurePicture(g_monitor);
    if (!g_monitor.picture) return;
    if (changed || fresh) {
        const MonitorFont* font = g_fontLoaded ? &g_font : nullptr;
        if (g_cellsValid && !fresh) {
            DrawMonitorChanges(g_cells, g_cellsShown, font, g_monitorRgb.data());
        } else {
            DrawMonitor(g_cells, font, g_monitorRgb.data());
        }
        SDL_UpdateTexture(g_monitor.picture, nullptr, g_monitorRgb.data(), g_monitor.pictureW * 3);
        memcpy(g_cellsShown, g_cells, sizeof g_cells);
        g_cellsValid = true;
        g_monitor.dirty = true;
    }
    if (g_monitor.dirty) Present(g_monitor);
}

// ---------------------------------------------------------------- the graphics window

void DrawGraphicsWindow() {
    if (!g_graphics.visible) return;
    const uint64_t serial = CopyScreen(g_frame.data(), g_dac.data());
    const bool fresh = EnsurePicture(g_graphics);
    if (!g_graphics.picture) return;
    if (fresh || !g_screenShown || serial != g_screenSerial) {
        gfx::ScreenToRgb(g_frame.data(), g_dac.data(), g_rgb.data());
        SDL_UpdateTexture(g_graphics.picture, nullptr, g_rgb.data(), kScreenWidth * 3);
        g_screenSerial = serial;
        g_screenShown = true;
        g_graphics.dirty = true;
    }
    if (g_graphics.dirty) Present(g_graphics);
}

void ToggleFullScreen(SDL_Window* window) {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (window == g_graphics.window) SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

// ---------------------------------------------------------------- events

void PushScanCode(SDL_Scancode code, bool released) {
    uint8_t bytes[kMaxScanBytes];
    const int n = ScanCodeBytes(code, released, bytes);
    for (int i = 0; i < n; i++) PushKeyByte(bytes[i]);
    g_held[code] = !released;
}

// Leaving the keyboard releases whatever is held (a Backspace freeze among
// them), then Esc stays down until the show has ended.
void Close() {
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code)
        if (g_held[code]) PushScanCode(static_cast<SDL_Scancode>(code), true);
    PushClose();
}

View* ViewOf(Uint32 windowId) {
    if (g_graphics.window && SDL_GetWindowID(g_graphics.window) == windowId) return &g_graphics;
    if (g_monitor.window && SDL_GetWindowID(g_monitor.window) == windowId) return &g_monitor;
    return nullptr;
}

void OnKey(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    if (code < 0 || code >= SDL_NUM_SCANCODES) return;
    const bool down = key.type == SDL_KEYDOWN;
    if (down) {
        const bool toggle = code == SDL_SCANCODE_F11 ||
                            (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT) != 0);
        if (toggle) {
            if (!key.repeat) {
                if (View* view = ViewOf(key.windowID)) ToggleFullScreen(view->window);
            }
            g_swallowed[code] = true;
            return;
        }
        if (g_swallowed[code]) return;  // still held since the toggle
    } else if (g_swallowed[code]) {
        g_swallowed[code] = false;
        return;
    }
    // Held keys repeat as repeated make codes, as the PC's typematic did.
    PushScanCode(code, !down);
}

void OnWindowEvent(const SDL_WindowEvent& event) {
    View* view = ViewOf(event.windowID);
    if (!view) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (view == &g_graphics) {
                Close();
            } else {
                // The monitor is only a window onto the debug text: closing
                // it hides it and the show goes on.
                SDL_HideWindow(view->window);
                view->visible = false;
            }
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            view->dirty = true;
            break;
        default:
            break;
    }
}

void PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                OnKey(event.key);
                break;
            case SDL_WINDOWEVENT:
                OnWindowEvent(event.window);
                break;
            case SDL_QUIT:
                // Asked to end by the system (the session is closing).
                Close();
                break;
            case SDL_RENDER_TARGETS_RESET:
                g_graphics.dirty = g_monitor.dirty = true;
                break;
            case SDL_RENDER_DEVICE_RESET:
                DropTextures(g_graphics);
                DropTextures(g_monitor);
                break;
            default:
                break;
        }
    }
}

void ApplyRequests() {
    const bool graphics = g_wantGraphics.load();
    if (graphics != g_graphics.visible) {
        g_graphics.visible = graphics;
        if (graphics) {
            SDL_ShowWindow(g_graphics.window);
            SDL_RaiseWindow(g_graphics.window);
            g_graphics.dirty = true;
        } else {
            SDL_HideWindow(g_graphics.window);
        }
    }
    if (g_wantMonitor.exchange(false) && (g_monitor.window || CreateMonitor())) {
        if (!g_monitor.visible) {
            SDL_ShowWindow(g_monitor.window);
            g_monitor.visible = true;
            g_monitor.dirty = true;
        }
        // Asked for because there is something to read on it (the file
        // browser): in front, even if it was open behind the graphics. Keys
        // typed into either window reach the program.
        SDL_RaiseWindow(g_monitor.window);
    }
}

// One refresh of the display the pictures are on (60 Hz when it cannot say).
SteadyClock::duration RefreshPeriod() {
    SDL_Window* window = g_graphics.visible ? g_graphics.window : g_monitor.window;
    int hz = 0;
    SDL_DisplayMode mode;
    if (window) {
        int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) hz = mode.refresh_rate;
    }
    if (hz <= 0) hz = 60;
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::seconds(1)) / hz;
}

void TearDown() {
    DestroyView(g_monitor);
    DestroyView(g_graphics);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_videoStarted = false;
}

[[noreturn]] void ParkAfterShutdown() {
    {
        std::lock_guard<std::mutex> lock(g_shutdownMutex);
        g_shutdownDone = true;
    }
    g_shutdownCv.notify_all();
    // Exit() ends the process on its own thread.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

bool WindowStart() {
    // The platform takes SIGINT and SIGTERM itself, and ends the show when
    // the graphics window closes; SDL must do neither on its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "telvo-invite: no display (%s); going on without a window\n",
                SDL_GetError());
        fflush(stderr);
        return false;
    }
    g_graphics.window = SDL_CreateWindow(
        "telvo-invite", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kStartWidth, kStartHeight,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!g_graphics.window || !CreateRenderer(g_graphics, true)) {
        SdlFailure("cannot open a window; going on without one");
        DestroyView(g_graphics);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    g_graphics.pictureW = kScreenWidth;
    g_graphics.pictureH = kScreenHeight;
    // A CRT showed the 320 x 200 mode on a 4:3 tube: its pixels were taller
    // than wide.
    g_graphics.aspectW = 4;
    g_graphics.aspectH = 3;
    SDL_StopTextInput();
    g_videoStarted = true;
    g_videoThread = std::this_thread::get_id();
    return true;
}

void WindowLoop() {
    for (;;) {
        if (g_shutdownWanted.load()) {
            TearDown();
            ParkAfterShutdown();
        }
        const auto start = SteadyClock::now();
        ApplyRequests();
        PumpEvents();
        if (!g_graphics.visible && !g_monitor.visible) {
            // Text mode: nothing to show, only the window manager to answer.
            SDL_WaitEventTimeout(nullptr, 10);
            continue;
        }
        DrawGraphicsWindow();
        DrawMonitorWindow();
        // A vsync'd present has already waited for the refresh. Without one
        // (nothing new to show, a hidden or minimised window, or a driver
        // that ignores vsync) the loop waits out the refresh itself; with
        // vsync it stops short of the next one, so that its own sleep never
        // makes the present miss it.
        const auto period = RefreshPeriod();
        const auto until = start + period - (g_graphics.vsync ? std::chrono::milliseconds(2)
                                                              : SteadyClock::duration::zero());
        std::this_thread::sleep_until(until);
    }
}

void WindowSetVisible(bool visible) { g_wantGraphics.store(visible); }

void MonitorSetVisible() { g_wantMonitor.store(true); }

void WindowShutdown() {
    if (!g_videoStarted) return;
    if (std::this_thread::get_id() == g_videoThread) {
        TearDown();
        return;
    }
    // The windows belong to the platform thread: ask it, and wait a moment
    // (it may be inside a present). If it does not answer, the process ends
    // anyway and the system closes the windows.
    std::unique_lock<std::mutex> lock(g_shutdownMutex);
    g_shutdownWanted.store(true);
    g_shutdownCv.wait_for(lock, std::chrono::seconds(1), [] { return g_shutdownDone; });
}

}  // namespace platform::detail
