// The clock's inside, for the rest of the platform's core.
#pragma once
#include <chrono>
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

// The real clock (timer_thread.cpp). Its timer thread wakes at the time
// TimerWakeTime gives, about once a refresh, unless the program's thread
// waits for that moment itself (AwaitTimer), and runs everything due; a key
// wakes it at once (KickTimer), as does a new hook.
void KickTimer();
// Holding the interrupt lock: when the real clock's timer next has work
// (kNever when none). While refreshes are counted that is the next refresh:
// the music ticks and the framework's ticks due before it are run with it,
// in one go, unless a tick would then reach the sound device too late.
Time TimerWakeTime();
// Holding the interrupt lock: until when a real poll that keeps finding
// nothing new may wait. While refreshes are counted, until the timer's next
// run: the program shows everything, the music's rows included, once a
// refresh. Without them (the player alone) the music's status changes as
// each tick mixed ahead is heard, at moments no timer run marks: a moment.
Time PollWakeTime();
// How many times the timer has run its events: a poll that sees the same
// number again has nothing new to find.
uint64_t TimerRuns();
// On the program's thread of a real run: sleeps until `until`, or the
// timer's next event if that comes first, then runs whatever is due
// itself, as an interrupt during the wait would; meanwhile the timer thread
// is left asleep.
void AwaitTimer(Time until);
// The steady clock's time point of a real time.
std::chrono::steady_clock::time_point RealTimePoint(Time t);

}  // namespace platform
