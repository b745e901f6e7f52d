// The PC's video memories: the mode 13h screen and its DAC, and the
// monochrome monitor's cells. The displays read them through CopyScreen and
// CopyMonitor; the watchers of the run (trace, screenshots, recording) at
// each refresh, holding the interrupt lock, through ReadScreen and ReadDac
// or LookAtScreen.
#include "platform/video_memory.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/hooks.h"

namespace platform {

namespace {
// The screen lock keeps a frame and its palette whole for the readers; the
// writers are the program's thread and the retrace callback.
std::mutex g_screenMutex;
uint8_t g_screen[kScreenBytes];
uint8_t g_dac[768];
uint64_t g_screenSerial = 1;

uint8_t g_monitor[4000];
bool g_monitorCleared = [] {
    for (int i = 0; i < 2000; ++i) {
        g_monitor[2 * i] = 0x20;
        g_monitor[2 * i + 1] = 0x07;
    }
    return true;
}();

std::atomic<bool> g_graphics{false};
// Set with the first switch to mode 13h, which the show makes once all its
// data is loaded. Guarded by the interrupt flag.
bool g_graphicsSeen = false;
int64_t g_presentedRefresh = -1;

TraceProbe g_probe = nullptr;

// A frame into the screen memory. The show presents every refresh, much of
// the time the picture already there (the title's holds, a frozen page):
// only a change moves the serial on, so that the displays and the watchers
// look again only at a new picture. Comparing first costs about what the
// copy it saves costs, and stops at the first difference when there is one.
void StoreScreen(const uint8_t* frame) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    if (memcmp(g_screen, frame, kScreenBytes) == 0) return;
    memcpy(g_screen, frame, kScreenBytes);
    ++g_screenSerial;
}
}  // namespace

void SetTraceProbe(TraceProbe probe) {
    InterruptsOff off;
    g_probe = probe;
}

TraceProbe GetTraceProbe() { return g_probe; }

bool GraphicsModeSeen() { return g_graphicsSeen; }

void SetGraphicsMode(bool on) {
    {
        InterruptsOff off;
        g_graphics = on;
        g_graphicsSeen |= on;
        if (on) {
            // The mode switch clears the screen memory.
            std::lock_guard<std::mutex> lock(g_screenMutex);
            memset(g_screen, 0, sizeof g_screen);
            ++g_screenSerial;
        }
    }
    if (!GetSettings().headless) backend::DisplaySetGraphics(on);
}

void PresentScreen(const uint8_t* frame) {
    int64_t refresh = RefreshCount();
    if (Clock::virtualMode) {
        // The frame is on the screen at once, and presenting it takes the
        // rest of the refresh.
        {
            InterruptsOff off;
            StoreScreen(frame);
        }
        WaitForNextRefresh(refresh);
        return;
    }
    // One frame per refresh reaches the screen: a second one in the same
    // refresh waits for the next.
    if (refresh == g_presentedRefresh) WaitForNextRefresh(refresh);
    InterruptsOff off;
    StoreScreen(frame);
    g_presentedRefresh = RefreshCount();
}

void UploadDac(const uint8_t* palette768) {
    InterruptsOff off;
    std::lock_guard<std::mutex> lock(g_screenMutex);
    bool changed = false;
    for (int i = 0; i < 768; ++i) {
        const uint8_t value = palette768[i] & 63;
        changed |= g_dac[i] != value;
        g_dac[i] = value;
    }
    g_screenSerial += changed;
}

void ReadScreen(uint8_t* frame64000) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    memcpy(frame64000, g_screen, kScreenBytes);
}

void ReadDac(uint8_t* palette768) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    memcpy(palette768, g_dac, 768);
}

void LookAtScreen(ScreenLook look, void* context) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    look(g_screen, g_dac, g_screenSerial, context);
}

uint8_t* MonitorCells() { return g_monitor; }

bool GraphicsModeOn() { return g_graphics.load(std::memory_order_relaxed); }

void ShowMonitor() {
    if (!GetSettings().headless) backend::DisplayShowMonitor();
}

bool CopyScreen(uint64_t& serial, uint8_t* frame64000, uint8_t* palette768) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    if (serial == g_screenSerial) return false;
    memcpy(frame64000, g_screen, kScreenBytes);
    memcpy(palette768, g_dac, 768);
    serial = g_screenSerial;
    return true;
}

void CopyMonitor(uint8_t* cells4000) {
    // The cells are written without a lock, as the PC's were, one byte at a
    // time (atomically): a torn line shows for one refresh of the window at
    // most.
    for (int i = 0; i < 4000; ++i)
        cells4000[i] = std::atomic_ref<uint8_t>(g_monitor[i]).load(std::memory_order_relaxed);
}

}  // namespace platform
