// The page stands in for the windows: the picture, the monitor panel, the
// text screen and the keyboard are the page's (web/telvo-page.js); this side
// hands it frames and takes its keys.
#include <emscripten.h>

#include <cstring>

#include "platform/internal.h"
#include "platform/web/page.h"

// clang-format off
EM_JS(double, JsHeardNow, (), { return Module.page.heardNow(); });
EM_JS(void, JsLoseTime, (double ns), { Module.page.loseTime(ns); });
EM_JS(void, JsRefreshed, (int count, double at), { Module.page.refreshed(count, at); });
EM_JS(int, JsPopKey, (), { return Module.page.popKey(); });
EM_JS(void, JsExit, (int status), { Module.page.exit(status); });
EM_JS(void, JsFrame, (const uint8_t* screen, const uint8_t* dac, double at), {
    Module.page.frame(HEAPU8.subarray(screen, screen + 64000), HEAPU8.subarray(dac, dac + 768), at);
});
EM_JS(void, JsGraphics, (int on), { Module.page.graphics(on != 0); });
EM_JS(void, JsMonitor, (const uint8_t* cells, int show), { Module.page.monitor(cells, show != 0); });
// clang-format on

namespace platform {

namespace web {

Time HeardNow() { return static_cast<Time>(JsHeardNow()); }
void LoseTime(Time duration) { JsLoseTime(static_cast<double>(duration)); }
void Refreshed(int64_t count, Time at) {
    JsRefreshed(static_cast<int>(count), static_cast<double>(at));
}
int PopPageKey() { return JsPopKey(); }
void PageExit(int status) { JsExit(status); }

void CaptureScreen(Time at) {
    static uint8_t frame[kScreenBytes], dac[768];
    static uint8_t sentFrame[kScreenBytes], sentDac[768];
    static uint64_t seen = 0;
    uint64_t serial = detail::CopyScreen(frame, dac);
    if (serial == seen) return;
    seen = serial;
    // The show presents every refresh, mostly the same picture during the
    // title's holds; only a change costs the page a drawing.
    if (std::memcmp(frame, sentFrame, sizeof frame) == 0 && std::memcmp(dac, sentDac, sizeof dac) == 0)
        return;
    std::memcpy(sentFrame, frame, sizeof frame);
    std::memcpy(sentDac, dac, sizeof dac);
    JsFrame(frame, dac, static_cast<double>(at));
}

}  // namespace web

namespace detail {

// The page learns where the monitor's cells are, so that a key can show
// them before the program asks.
bool WindowStart() {
    JsMonitor(MonitorCells(), 0);
    return true;
}
void WindowLoop() {}
void WindowSetVisible(bool visible) {
    if (visible) web::CaptureScreen(Now());
    JsGraphics(visible);
}
void MonitorSetVisible() { JsMonitor(MonitorCells(), 1); }
void WindowShutdown() {}

}  // namespace detail

}  // namespace platform
