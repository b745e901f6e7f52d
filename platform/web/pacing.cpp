// The clock in a browser: the virtual clock, kept to real time.
//
// There is no timer thread: the timer's events (music ticks, refreshes,
// scripted keys) run on the program's thread whenever it calls into the
// platform, exactly as in a virtual run. What makes it real time is that
// every advance of the clock first waits, giving the browser its turn,
// until the sound being heard is no more than kAhead behind. The music is
// therefore mixed kAhead before it is heard, and the page shows each frame
// when the sound of its moment is heard, so picture and sound meet.
//
// The same waits are where the page's keys come in, down the same key line
// as the window's.
#include <emscripten.h>

#include <algorithm>

#include "platform/backend.h"
#include "platform/web/page.h"

// The page wakes the program: its one timer also draws the frames.
// clang-format off
EM_JS(void, JsSleep, (double ms), {
    Asyncify.handleSleep((wakeUp) => Module.page.sleep(ms, wakeUp));
});
// clang-format on

namespace platform::backend {

namespace {
constexpr Time kMillis = 1'000'000;
// How far the program runs ahead of the listener: room for the browser's
// timer jitter and the audio thread's blocks, small enough not to be felt
// at the keys.
constexpr Time kAhead = 120 * kMillis;
// Further behind than this (a hidden tab, a stall) and the time is lost
// instead of caught up, as after a freeze.
constexpr Time kLose = 250 * kMillis;
// A wait lasts until this much more than the advance fits: the program then
// runs a few refreshes a turn of the browser, not one poll, and each turn's
// sound goes to the page in one piece.
constexpr Time kSlack = 50 * kMillis;
// A scripted run goes as fast as it can, but gives the page a turn this
// often (milliseconds of the page's clock) so that it stays alive.
constexpr double kBreathMs = 30;

Time g_advanceStart = 0;
double g_lastBreath = 0;
int64_t g_capturedRefresh = -1;
// The listener's time as the page last told it. The program polls the
// platform thousands of times a refresh, each poll an advance of the clock;
// asking the page each time cost more than the show's own work, so it is
// asked once a refresh, and again only when an advance would pass the
// lead it allows.
Time g_heard = 0;

void SleepMs(Time duration) {
    web::SendSound();
    JsSleep(static_cast<double>(std::max<Time>(1, (duration + kMillis - 1) / kMillis)));
}
}  // namespace

bool ClockIsPaced() { return true; }

Time PaceVirtualClock(Time to) {
    Time now = Now();
    g_advanceStart = now;
    if (GetSettings().virtualClock) {
        double wall = emscripten_get_now();
        if (wall - g_lastBreath >= kBreathMs) {
            web::CaptureScreen(now);
            web::SendSound();
            JsSleep(0);
            g_lastBreath = emscripten_get_now();
        }
        return to;
    }
    // The picture of the refresh that just ended, stamped with its time.
    int64_t refresh = RefreshCount();
    if (refresh == g_capturedRefresh && to >= g_heard && to <= g_heard + kAhead) return to;
    if (refresh != g_capturedRefresh) {
        if (g_capturedRefresh >= 0) web::Refreshed(refresh - g_capturedRefresh, now);
        g_capturedRefresh = refresh;
        web::CaptureScreen(now);
    }
    web::TakePageKeys();
    Time heard = g_heard = web::HeardNow();
    if (to > heard + kAhead) {
        // Too far ahead: wait until this advance and a little more fit, so
        // that the polls after it run without waiting again.
        SleepMs(to + kSlack - heard - kAhead);
        web::TakePageKeys();
    } else if (heard - to > kLose) {
        LoseTime(heard - to);
    } else if (heard > to) {
        // Behind the listener: the refreshes missed are skipped, as a PC
        // too slow for its timer skipped them.
        to = heard;
    }
    return to;
}

bool AwaitPerson(Time duration) {
    if (GetSettings().virtualClock) return false;
    SleepMs(duration);
    web::TakePageKeys();
    return true;
}

}  // namespace platform::backend

namespace platform::web {
Time AdvanceStart() { return backend::g_advanceStart; }
}  // namespace platform::web
