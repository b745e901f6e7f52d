// The page stands in for the windows: the picture, the monitor panel, the
// text screen and the keyboard are the page's (web/telvo-page.js); this side
// hands it pixels and takes its keys. Everything the page shows is made
// here, in the program's own code: the palette's colours, the monitor's
// picture, the scan codes of its keys.
#include <emscripten.h>

#include "gfx/palette_rgb.h"
#include "platform/backend.h"
#include "platform/hooks.h"
#include "platform/key_line.h"
#include "platform/monitor_picture.h"
#include "platform/scan_codes.h"
#include "platform/web/page.h"

// clang-format off
EM_JS(double, JsHeardNow, (), { return Module.page.heardNow(); });
EM_JS(void, JsLoseTime, (double ns), { Module.page.loseTime(ns); });
EM_JS(void, JsRefreshed, (int count, double at), { Module.page.refreshed(count, at); });
EM_JS(int, JsPopKey, (), { return Module.page.popKey(); });
EM_JS(void, JsExit, (int status), { Module.page.exit(status); });
// Each slot's picture is made once, and again only when the memory has
// grown (the old memory, and the pictures over it, are gone).
EM_JS(void, JsFrame, (const uint32_t* rgba, double at, int slots), {
    var images = Module.frameImages || (Module.frameImages = new Map());
    var image = images.get(rgba);
    if (!image || image.data.buffer !== HEAPU8.buffer) {
        image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 256000), 320, 200);
        images.set(rgba, image);
    }
    Module.page.frame(image, at, slots);
});
EM_JS(void, JsGraphics, (int on), { Module.page.graphics(on != 0); });
EM_JS(int, JsMonitorWanted, (), { return Module.page.monitorWanted() ? 1 : 0; });
EM_JS(void, JsShowMonitor, (), { Module.page.showMonitor(); });
EM_JS(void, JsMonitor, (const uint8_t* rgb, int width, int height), {
    Module.page.monitor(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height);
});
// clang-format on

namespace platform {

namespace {
MonitorPicture g_monitor;
bool g_monitorStarted = false;

// The frames the page has been given and may not have drawn yet: it draws
// them from here, and keeps no more of them than there are. The program
// runs a little more than a tenth of a second ahead of the listener, and
// the picture waits for the sound's way to the speakers too: 24 frames
// leave a fifth of a second for that.
constexpr int kPageFrames = 24;
uint32_t g_pageFrames[kPageFrames][kScreenBytes];

// The monitor's picture while the page shows its panel.
void CaptureMonitor() {
    if (!JsMonitorWanted()) return;
    if (!g_monitorStarted) {
        StartMonitorPicture(g_monitor, {kMonitorFontFile});
        g_monitorStarted = true;
    }
    if (UpdateMonitorPicture(g_monitor)) JsMonitor(g_monitor.rgb.data(), g_monitor.width, g_monitor.height);
}
}  // namespace

namespace web {

Time HeardNow() { return static_cast<Time>(JsHeardNow()); }
void Refreshed(int64_t count, Time at) {
    JsRefreshed(static_cast<int>(count), static_cast<double>(at));
}

void TakePageKeys() {
    // The page gives each key event as its USB HID usage, + 0x10000 for a
    // release; the bytes go down the key line as the window's do, and reach
    // the program at the next refresh (or the freeze that waits for them).
    for (int event; (event = JsPopKey()) >= 0;) {
        uint8_t bytes[kMaxScanBytes];
        const int n = ScanCodeBytes(event & 0xFFFF, (event & 0x10000) != 0, bytes);
        for (int i = 0; i < n; ++i) KeyLinePush(bytes[i]);
    }
}

void CaptureScreen(Time at) {
    static uint64_t seen = 0;
    static int next = 0;
    CaptureMonitor();
    // The show presents every refresh, mostly the same picture during the
    // title's holds; only a change costs the page a drawing. The page has
    // one thread, so the colours are looked up where the screen is, with no
    // copy of it first.
    struct Capture {
        uint64_t& seen;
        uint32_t* rgba;
        bool taken;
    } capture{seen, g_pageFrames[next], false};
    LookAtScreen(
        [](const uint8_t* screen, const uint8_t* palette, uint64_t serial, void* context) {
            auto& capture = *static_cast<Capture*>(context);
            if (serial == capture.seen) return;
            capture.seen = serial;
            gfx::ScreenToRgba(screen, palette, capture.rgba);
            capture.taken = true;
        },
        &capture);
    if (!capture.taken) return;
    JsFrame(g_pageFrames[next], static_cast<double>(at), kPageFrames);
    next = (next + 1) % kPageFrames;
}

}  // namespace web

namespace backend {

bool DisplayStart() { return true; }
void DisplayLoop() {}
void DisplaySetGraphics(bool visible) {
    if (visible) web::CaptureScreen(Now());
    JsGraphics(visible);
}
void DisplayShowMonitor() { JsShowMonitor(); }
void DisplayStop() {}

void LoseTime(Time duration) { JsLoseTime(static_cast<double>(duration)); }

void StartProgram(void (*program)()) {
    // The program runs on the page's own thread; its loops give the browser
    // its turn at the platform's poll points (pacing.cpp).
    program();
    Exit(0);
}

void ExitAgain(int status) { emscripten_force_exit(status); __builtin_unreachable(); }

void EndProcess(int status) {
    JsExit(status);
    emscripten_force_exit(status);
    __builtin_unreachable();
}

}  // namespace backend

}  // namespace platform
