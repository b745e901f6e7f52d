// The timer's sleep: a POSIX semaphore. Its wait takes the monotonic
// clock's deadline as it is and needs no mutex (a condition variable's
// mutex costs a second futex call after every wake-up), and its post makes
// no system call while nobody waits.
#include <semaphore.h>

#include <cstdint>
#include <ctime>

#include "platform/os.h"

namespace platform::os {

namespace {
struct WakeSemaphore {
    sem_t sem;
    WakeSemaphore() { sem_init(&sem, 0, 0); }
};
WakeSemaphore g_wake;
}  // namespace

void TimerSleepUntil(int64_t deadline) {
    if (deadline == INT64_MAX) {
        sem_wait(&g_wake.sem);
    } else {
        // The steady clock is the monotonic one.
        const timespec at{static_cast<time_t>(deadline / 1'000'000'000),
                          static_cast<long>(deadline % 1'000'000'000)};
        sem_clockwait(&g_wake.sem, CLOCK_MONOTONIC, &at);
    }
    // Wakes that came while the timer was awake have all been seen by now.
    while (sem_trywait(&g_wake.sem) == 0) {
    }
}

void TimerWake() { sem_post(&g_wake.sem); }

}  // namespace platform::os
