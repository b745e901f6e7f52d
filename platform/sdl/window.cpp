// The display on the desktop: SDL's windows for the VGA screen and the
// monochrome monitor, and the key events that become scan code bytes.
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
#include <utility>
#include <vector>

#include "gfx/palette_rgb.h"
#include "platform/backend.h"
#include "platform/key_line.h"
#include "platform/scan_codes.h"
#include "platform/sdl/display_lost.h"
#include "platform/sdl/view.h"
#include "platform/video_memory.h"

namespace platform::sdl {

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

// What the windows last showed.
uint64_t g_screenSerial = 0;
std::vector<uint8_t> g_frame(kScreenBytes);
std::vector<uint8_t> g_dac(768);
std::vector<uint8_t> g_rgb(kScreenBytes * 3);

// Keys whose press was taken by the window (full-screen toggles): their
// repeats and their release do not reach the program either.
bool g_swallowed[SDL_NUM_SCANCODES] = {};
// Keys whose press reached the program and whose release has not.
bool g_held[SDL_NUM_SCANCODES] = {};

// ---------------------------------------------------------------- the graphics window

void DrawGraphicsWindow() {
    if (!g_graphics.visible) return;
    // g_frame keeps the last copy, for a picture made anew.
    const bool changed = CopyScreen(g_screenSerial, g_frame.data(), g_dac.data());
    const bool fresh = EnsurePicture(g_graphics);
    if (!g_graphics.picture) return;
    if (fresh || changed) {
        gfx::ScreenToRgb(g_frame.data(), g_dac.data(), g_rgb.data());
        SDL_UpdateTexture(g_graphics.picture, nullptr, g_rgb.data(), kScreenWidth * 3);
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
    // SDL's scan codes are the keys' USB HID usages.
    const int n = ScanCodeBytes(static_cast<int>(code), released, bytes);
    for (int i = 0; i < n; i++) KeyLinePush(bytes[i]);
    g_held[code] = !released;
}

// Leaving the keyboard releases whatever is held (a Backspace freeze among
// them), then Esc stays down until the show has ended.
void Close() {
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code)
        if (g_held[code]) PushScanCode(static_cast<SDL_Scancode>(code), true);
    KeyLineClose();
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

// Drivers that draw into memory and show nothing.
bool ShowsNothing(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

std::string NoDisplayAnswers() {
    const char* x = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if (x && *x) return std::string("DISPLAY=") + x + " does not answer";
    if (wayland && *wayland) return std::string("WAYLAND_DISPLAY=") + wayland + " does not answer";
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
}

// One line: why, and what to do instead.
void NoWindow(const char* why) {
    fprintf(stderr,
            "telvo-invite: no display to show the invitation on (%s); start it on one, or record it "
            "instead: --headless --record FILE.mp4\n",
            why);
    fflush(stderr);
}

}  // namespace
}  // namespace platform::sdl

namespace platform::backend {

using namespace platform::sdl;

bool DisplayStart() {
    // The platform takes SIGINT and SIGTERM itself, and ends the show when
    // the graphics window closes; SDL must do neither on its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // On Windows, a window sized in points and drawn at the screen's own
    // pixels, as elsewhere, rather than a small one stretched blurrily by the
    // system on a high-density screen (ignored by the other systems).
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        NoWindow(SDL_GetError());
        return false;
    }
    // Where no display answers, SDL falls back on a driver that draws into
    // memory: the show would run unseen, with nothing said. Such a driver
    // is taken only when asked for by name (SDL_VIDEODRIVER).
    if (!SDL_GetHint(SDL_HINT_VIDEODRIVER) && ShowsNothing(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        NoWindow(NoDisplayAnswers().c_str());
        return false;
    }
    g_graphics.window = SDL_CreateWindow(
        "telvo-invite", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kStartWidth, kStartHeight,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!g_graphics.window || !CreateRenderer(g_graphics, true)) {
        NoWindow((std::string("cannot open a window: ") + SDL_GetError()).c_str());
        DestroyView(g_graphics);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    WatchForLostDisplay();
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

void DisplayLoop() {
    // Headless, there is nothing to show and no window's events to take:
    // the thread has nothing to do until the process ends.
    if (!g_videoStarted) return;
    for (;;) {
        if (g_shutdownWanted.load()) {
            TearDown();
            ParkAfterShutdown();
        }
        const auto start = SteadyClock::now();
        ApplyRequests();
        PumpEvents();
        if (WindowGone()) {
            // Another program destroyed a window: the show ends as when it
            // is closed, and nothing is asked of the windows meanwhile.
            static bool closed = false;
            if (!std::exchange(closed, true)) Close();
            SDL_WaitEventTimeout(nullptr, 10);
            continue;
        }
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

void DisplaySetGraphics(bool visible) { g_wantGraphics.store(visible); }

void DisplayShowMonitor() { g_wantMonitor.store(true); }

void DisplayStop() {
    // A display that went away takes its windows with it; with a window
    // gone, any request may fail, and the system closes the rest.
    if (!g_videoStarted || DisplayLost() || WindowGone()) return;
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

}  // namespace platform::backend
