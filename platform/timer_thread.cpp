// The real clock's timer: a thread that sleeps until the timer's next run
// (about once a refresh: clock.cpp's TimerWakeTime) or a key, then runs
// everything due, holding the interrupt lock as the PC's timer interrupt
// did. The program's thread waits for the same moments on its own (a
// plain sleep), so that a refresh costs the process one wake-up of each
// and nobody has to be told anything: the only wake-ups sent are a key's
// and a new hook's, to the timer.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/key_line.h"
#include "platform/os.h"

namespace platform {

namespace {

// The program's thread wakes this long after the timer thread, which has
// then normally run what was due: the two do not meet at the interrupt
// lock, and the program finds the refresh done.
constexpr Time kProgramLag = 1'000'000;

std::atomic<bool> g_timerStarted{false};
std::atomic<uint64_t> g_timerRuns{0};

void TimerThread() {
    for (;;) {
        Time wake;
        bool keysWaiting;
        {
            InterruptsOff off;
            wake = TimerWakeTime();
            keysWaiting = PersonKeysWaiting();
        }
        // A kick since the look above is not lost: it cuts this sleep short.
        if (!keysWaiting) {
            os::TimerSleepUntil(wake == kNever ? INT64_MAX
                                               : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     RealTimePoint(wake).time_since_epoch())
                                                     .count());
        }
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
    std::this_thread::sleep_until(RealTimePoint(until + kProgramLag));
    InterruptsOff off;
    RunEventsUntil(Now());
}

}  // namespace platform
