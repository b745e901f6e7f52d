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
// The same waits are where the page's keys come in: one byte at a time, a
// refresh apart, so that the program sees each one.
#include <emscripten.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/web/page.h"

namespace platform {

namespace {
constexpr Time kMillis = 1'000'000;
// How far the program runs ahead of the listener: room for the browser's
// timer jitter and the audio thread's blocks, small enough not to be felt
// at the keys.
constexpr Time kAhead = 100 * kMillis;
// Further behind than this (a hidden tab, a stall) and the time is lost
// instead of caught up, as after a freeze.
constexpr Time kLose = 250 * kMillis;
// A wait lasts until this much more than the advance fits: the program then
// runs about two refreshes a turn of the browser, not one poll.
constexpr Time kSlack = 30 * kMillis;
// A scripted run goes as fast as it can, but gives the page a turn this
// often (milliseconds of the page's clock) so that it stays alive.
constexpr double kBreathMs = 30;

Time g_advanceStart = 0;
double g_lastBreath = 0;
int64_t g_capturedRefresh = -1;
Time g_lastKeyAt = -kMillis * 1000;

// One key byte from the page, at most one a refresh.
void DeliverPageKey() {
    Time now = Now();
    if (now - g_lastKeyAt < RefreshTime(1)) return;
    int byte = web::PopPageKey();
    if (byte < 0) return;
    g_lastKeyAt = now;
    InterruptsOff off;
    if (KeyboardVector handler = GetKeyboardVector()) handler(static_cast<uint8_t>(byte));
}

void SleepMs(Time duration) {
    emscripten_sleep(static_cast<unsigned>(std::max<Time>(1, (duration + kMillis - 1) / kMillis)));
}
}  // namespace

namespace web {
Time AdvanceStart() { return g_advanceStart; }
}  // namespace web

Time PaceVirtualClock(Time to) {
    Time now = Now();
    g_advanceStart = now;
    if (GetOptions().virtualClock) {
        double wall = emscripten_get_now();
        if (wall - g_lastBreath >= kBreathMs) {
            web::CaptureScreen(now);
            emscripten_sleep(0);
            g_lastBreath = emscripten_get_now();
        }
        return to;
    }
    // The picture of the refresh that just ended, stamped with its time.
    int64_t refresh = RefreshCount();
    if (refresh != g_capturedRefresh) {
        if (g_capturedRefresh >= 0) web::Refreshed(refresh - g_capturedRefresh, now);
        g_capturedRefresh = refresh;
        web::CaptureScreen(now);
    }
    DeliverPageKey();
    Time heard = web::HeardNow();
    if (to > heard + kAhead) {
        // Too far ahead: wait until this advance and a little more fit, so
        // that the polls after it run without waiting again.
        SleepMs(to + kSlack - heard - kAhead);
        DeliverPageKey();
    } else if (heard - to > kLose) {
        web::LoseTime(heard - to);
    } else if (heard > to) {
        // Behind the listener: the refreshes missed are skipped, as a PC
        // too slow for its timer skipped them.
        to = heard;
    }
    return to;
}

bool WaitPacedKeyByte(uint8_t& byte) {
    if (GetOptions().virtualClock) return false;
    // The whole program stands still: no music, no refreshes, silence.
    double from = emscripten_get_now();
    int next;
    while ((next = web::PopPageKey()) < 0) emscripten_sleep(10);
    web::LoseTime(static_cast<Time>((emscripten_get_now() - from) * kMillis));
    byte = static_cast<uint8_t>(next);
    g_lastKeyAt = Now();
    return true;
}

}  // namespace platform
