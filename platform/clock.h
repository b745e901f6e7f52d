// The clock's inside, for the rest of the platform's core.
#pragma once
#include <cstdint>
#include "platform/platform.h"

namespace platform {

struct Clock {
    static bool virtualMode;  // set once, before any thread starts
};

// Moves the virtual clock to `to`, running every timer event on the way
// (after the back end's pacing, which may move `to` on).
void AdvanceVirtualClock(Time to);
// Waits until the refresh after refresh number `seen` (virtual: moves the
// clock there).
void WaitForNextRefresh(int64_t seen);
// The interrupt flag with a time limit (for Exit, which must not hang on a
// handler that never returns).
bool TryDisableInterrupts(int milliseconds);
// The calling thread lets go of the interrupt flag however often it holds
// it (none: nothing), before it stops for good.
void LetGoOfInterrupts();

// Holding the interrupt lock: whether refreshes are being counted (from the
// first retrace hook on), and how many have run.
bool Refreshing();
int64_t RefreshesRun();
// The next timer event's time (kNever when none), holding the interrupt lock.
constexpr Time kNever = INT64_MAX;
Time NextTimerEvent();
// Runs every timer event up to and including time t, holding the interrupt
// lock.
void RunEventsUntil(Time t);
// The timer's bases move on by `duration` (a freeze): nothing of that time
// is caught up.
void ShiftTimer(Time duration);

// The real clock's timer thread (timer_thread.cpp): started on first use,
// woken when something new is due (a hook, a key).
void KickTimer();
// Waits, on the program's thread of a real run, until the timer has done
// something since `serial` or `milliseconds` have passed; the serial now.
uint64_t TimerSerial();
void WaitTimerEvent(uint64_t serial, int milliseconds);
// Waits until the refresh count differs from `seen`, at most `milliseconds`.
void WaitRefreshAfter(int64_t seen, int milliseconds);

}  // namespace platform
