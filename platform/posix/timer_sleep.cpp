// The timer's sleep: a timerfd on the monotonic clock (the steady clock's),
// read by the timer thread. Arming it again from another thread moves the
// deadline of a read already waiting, without waking it: that is what lets
// the program's thread take a refresh over from the timer at the cost of a
// system call instead of a wake-up of each.
//
// A wake is the same timer set to a moment long past. An arming that comes
// after a wake and before the sleeper has seen it would cancel the wake, so
// a wake also leaves a flag that every arming looks at, and the sleeper
// clears it once it is up.
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/os.h"

namespace platform::os {

namespace {
struct Timer {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    Timer() {
        // Without it no refresh would ever come: say so rather than hang.
        if (fd < 0) {
            std::perror("timerfd_create");
            std::abort();
        }
    }
};
Timer g_timer;
std::atomic<bool> g_woken{false};

void Set(int64_t deadline) {
    itimerspec at{};  // all zero: disarmed
    if (deadline != INT64_MAX) {
        // Zero would disarm it: a moment long past is the earliest.
        if (deadline < 1) deadline = 1;
        at.it_value = {static_cast<time_t>(deadline / 1'000'000'000),
                       static_cast<long>(deadline % 1'000'000'000)};
    }
    timerfd_settime(g_timer.fd, TFD_TIMER_ABSTIME, &at, nullptr);
}
}  // namespace

void TimerArm(int64_t deadline) {
    Set(deadline);
    // A wake that came meanwhile stands.
    if (g_woken.load()) Set(1);
}

void TimerSleep() {
    uint64_t expirations;
    // Interrupted only by a debugger's stop: the signals have a thread of
    // their own.
    while (read(g_timer.fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    // From here on a wake arms the timer again: the state is looked at
    // after this, so nothing it woke for is missed.
    g_woken.store(false);
}

void TimerWake() {
    if (g_woken.exchange(true)) return;
    Set(1);
}

}  // namespace platform::os
