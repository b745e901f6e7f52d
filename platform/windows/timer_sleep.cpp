// The timer's sleep on Windows: an event for the wakes and a waitable timer
// for the deadline, one wait on both; the timer may be set again from any
// thread while the wait is on it. The timer is a high-resolution one
// where the system has it (Windows 10 1803 and later), which keeps to the
// deadline within a fraction of a millisecond; the plain one keeps to the
// system's tick, one millisecond once SystemStart has asked for it. A wake
// costs a system call even with nobody asleep; wakes come with keys and new
// hooks only, never once a refresh.
#include <windows.h>

#include <chrono>
#include <cstdint>

#include "platform/os.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::os {

namespace {
struct Sleeper {
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE timer = nullptr;
    Sleeper() {
        timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (!timer) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
};
Sleeper g_sleeper;
}  // namespace

void TimerArm(int64_t deadline) {
    if (deadline == INT64_MAX) {
        CancelWaitableTimer(g_sleeper.timer);
        return;
    }
    // The steady clock is the one the deadline was read from; the timer
    // takes a wait from now, in units of 100 ns (negative: relative). Setting
    // it again moves the deadline of a wait already on it, and clears a
    // signal nobody has seen.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    LARGE_INTEGER due;
    due.QuadPart = deadline > now ? -((deadline - now + 99) / 100) : -1;
    SetWaitableTimer(g_sleeper.timer, &due, 0, nullptr, nullptr, FALSE);
}

void TimerSleep() {
    // The wake is an event of its own, so an arming never cancels one.
    const HANDLE both[2] = {g_sleeper.wake, g_sleeper.timer};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    // Wakes that come from here on are seen: the state is looked at after.
    ResetEvent(g_sleeper.wake);
}

void TimerWake() { SetEvent(g_sleeper.wake); }

}  // namespace platform::os
