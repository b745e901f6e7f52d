// The real clock's timer: a thread that sleeps until the timer's next run
// (about once a refresh: clock.cpp's TimerWakeTime) or a key, then runs
// everything due, holding the interrupt lock as the PC's timer interrupt
// did. The program's thread mostly waits for those same moments (the next
// refresh, a poll that found nothing new): it then runs what is due itself
// when it wakes, as an interrupt during the wait would, and moves the
// timer's wake-up past its own. So a refresh in which the program waits
// costs the process one wake-up; the timer thread wakes when the program
// is busy at an event's time, for keys and for new hooks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/key_line.h"
#include "platform/os.h"

namespace platform {

namespace {

// How long after the program's own wake-up the timer looks for itself: a
// program thread that the system wakes late is caught up by the timer.
constexpr Time kProgramGrace = 2'000'000;

std::atomic<bool> g_timerStarted{false};
std::atomic<uint64_t> g_timerRuns{0};
// Guarded by the interrupt lock: when the program's thread, waiting, will
// wake to run what is due itself (kNever while it is not waiting).
Time g_programWake = kNever;

// Holding the interrupt lock: the timer's deadline for things as they are.
// What falls due before the waiting program wakes (music taken back, say)
// is still the timer's.
void ArmTimer() {
    Time wake = TimerWakeTime();
    if (g_programWake != kNever && wake != kNever && wake >= g_programWake)
        wake = std::max(wake, g_programWake + kProgramGrace);
    os::TimerArm(wake == kNever ? INT64_MAX
                                : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      RealTimePoint(wake).time_since_epoch())
                                      .count());
}

void TimerThread() {
    for (;;) {
        bool keysWaiting;
        {
            InterruptsOff off;
            keysWaiting = PersonKeysWaiting();
            ArmTimer();
        }
        // A kick since the look above is not lost: it cuts this sleep short.
        if (!keysWaiting) os::TimerSleep();
        {
            InterruptsOff off;
            DeliverPersonKeys();
            RunEventsUntil(Now());
        }
        g_timerRuns.fetch_add(1, std::memory_order_release);
    }
}

}  // namespace

// Something new for the timer (a hook, a key, music taken back): its
// thread, started on first use, looks again at what is due. Callers may
// hold the interrupt flag.
void KickTimer() {
    if (Clock::virtualMode) return;
    if (!g_timerStarted.exchange(true)) std::thread(TimerThread).detach();
    os::TimerWake();
}

uint64_t TimerRuns() { return g_timerRuns.load(std::memory_order_acquire); }

void AwaitTimer(Time until) {
    {
        InterruptsOff off;
        // Whatever the timer would run before `until` is the program's to
        // run too: it wakes for that first.
        until = std::min(until, TimerWakeTime());
        g_programWake = until;
        ArmTimer();
    }
    std::this_thread::sleep_until(RealTimePoint(until));
    {
        InterruptsOff off;
        g_programWake = kNever;
        RunEventsUntil(Now());
        ArmTimer();
    }
    g_timerRuns.fetch_add(1, std::memory_order_release);
}

}  // namespace platform
