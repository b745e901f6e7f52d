// The real clock's timer: a thread that sleeps until the next timer event
// (or a key), then runs everything due, holding the interrupt lock as the
// PC's timer interrupt did. Programs that poll wait here for its events.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/key_line.h"

namespace platform {

namespace {

std::mutex g_timerMutex;
std::condition_variable g_timerCv;  // wakes the timer thread: a new hook or a key
std::condition_variable g_eventCv;  // wakes pollers: the timer did something
std::atomic<uint64_t> g_eventSerial{0};
std::atomic<bool> g_timerStarted{false};

void TimerThread() {
    std::unique_lock<std::mutex> lock(g_timerMutex);
    for (;;) {
        Time next;
        bool keysWaiting;
        {
            InterruptsOff off;
            next = NextTimerEvent();
            keysWaiting = PersonKeysWaiting();
        }
        if (!keysWaiting) {
            Time now = Now();
            if (next > now) {
                auto wait = next == kNever ? std::chrono::nanoseconds(50'000'000)
                                           : std::chrono::nanoseconds(next - now);
                g_timerCv.wait_for(lock, wait);
            }
        }
        lock.unlock();
        {
            InterruptsOff off;
            DeliverPersonKeys();
            RunEventsUntil(Now());
        }
        g_eventSerial.fetch_add(1, std::memory_order_release);
        lock.lock();
        g_eventCv.notify_all();
    }
}

}  // namespace

// Something new for the timer (a hook, a key): its thread, started on first
// use, looks again at what is due.
void KickTimer() {
    if (Clock::virtualMode) return;
    if (!g_timerStarted.exchange(true)) std::thread(TimerThread).detach();
    std::lock_guard<std::mutex> lock(g_timerMutex);
    g_timerCv.notify_all();
}

uint64_t TimerSerial() { return g_eventSerial.load(std::memory_order_acquire); }

void WaitTimerEvent(uint64_t serial, int milliseconds) {
    std::unique_lock<std::mutex> lock(g_timerMutex);
    g_eventCv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [serial] { return TimerSerial() != serial; });
}

void WaitRefreshAfter(int64_t seen, int milliseconds) {
    std::unique_lock<std::mutex> lock(g_timerMutex);
    g_eventCv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                       [seen] { return RefreshCount() != seen; });
}

}  // namespace platform
