// The clock, the interrupt flag and the timer's events.
//
// One clock drives everything the PC's timer interrupt did: the music ticks,
// the retrace callback once per refresh, the framework's tick counter and
// the scripted keys. It is real (a steady clock, with a timer thread that
// sleeps until the next event: timer_thread.cpp) or virtual. A virtual clock
// moves only when the program's thread calls into the platform; before such
// a call returns, everything the timer would have done up to the new time
// has been done, on the calling thread, holding the interrupt lock as an
// interrupt would. So a virtual run gives the same frames, sound and trace
// every time.
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/hooks.h"
#include "platform/key_line.h"

namespace platform {

namespace {
constexpr int64_t kNanos = 1000000000;

// The interrupt flag. Timed, so that Exit() can give up on a handler that
// never returns (a freeze with nobody to release it).
std::recursive_timed_mutex g_interrupts;
// Who holds it, and how often over: a thread that will never return (a
// second way out, which waits for the first) lets go of it entirely.
std::atomic<std::thread::id> g_interruptsOwner{};
// Atomic only for the sanitizer, which does not see the timed lock taken.
std::atomic<int> g_interruptsDepth{0};

// Time.
std::chrono::steady_clock::time_point g_realStart = std::chrono::steady_clock::now();
std::atomic<Time> g_virtualNow{0};

// Everything below is guarded by g_interrupts.
RetraceHook g_retrace = nullptr;
bool g_refreshing = false;  // refreshes are counted from the first hook on
Time g_refreshBase = 0;
int64_t g_refreshes = 0;  // refreshes done
std::atomic<int64_t> g_refreshCount{0};

MusicHook g_music = nullptr;
int g_mixRate = 44100;
Time g_musicBase = 0;       // heard time of the first tick
int64_t g_musicFrames = 0;  // sample frames heard before the next tick

// A sound card's clock and ours never run at quite the same rate; a few
// parts in a hundred thousand add up to a second in a few hours of show. The
// music follows the card: how much sound waits for it is watched, and when
// that drifts away from where it settled, the ticks are slowly moved later
// or earlier. Only real runs with a device do this.
struct DeviceFollower {
    int ticks = 0;         // music ticks seen with a device
    double average = 0;    // of the sound waiting, in ns
    double settled = 0;    // the average once things have settled
    Time slew = 0;         // added to every music time
};
DeviceFollower g_follow;

FrameworkTimerHook g_framework = nullptr;
int64_t g_frameworkDivisor = 65536;
Time g_frameworkBase = 0;
int64_t g_frameworkTicks = 0;

RefreshObserver g_observer = nullptr;
MusicStartObserver g_musicStart = nullptr;

// The times of the clock's events, exact for any count. Hours of them fit
// in 64 bits; a 128-bit division is a library call where the machine has
// none (WebAssembly), and the page asks for these times at every poll.
Time MulDiv(int64_t count, int64_t numerator, int64_t denominator) {
    if (count >= 0 && count <= INT64_MAX / numerator) return count * numerator / denominator;
    return static_cast<Time>(static_cast<__int128>(count) * numerator / denominator);
}

Time NextRefreshTime() {
    return g_refreshing ? g_refreshBase + RefreshTime(g_refreshes + 1) : kNever;
}
Time NextMusicHeard() { return g_musicBase + g_follow.slew + MulDiv(g_musicFrames, kNanos, g_mixRate); }

// A virtual run opens no device, so its latency is 0 unless a test fakes one.
Time NextMusicCall() {
    if (!g_music) return kNever;
    return NextMusicHeard() - AudioLatency();
}

// `due` is when the tick was due: one run late (with the refresh after it)
// finds the device that much further on, which is no drift.
void FollowDevice(Time due) {
    if (Clock::virtualMode) return;
    Time queued = AudioQueued();
    if (queued < 0) return;
    queued += std::max<Time>(Now() - due, 0);
    constexpr int kSettle = 256;                  // ticks, about five seconds
    constexpr double kSmoothing = 1.0 / 128;      // the device takes sound in blocks
    constexpr Time kMostPerTick = 20'000;         // 20 us a tick: inaudible, fast enough
    DeviceFollower& f = g_follow;
    f.average = f.ticks == 0 ? queued : f.average + (queued - f.average) * kSmoothing;
    if (++f.ticks == kSettle) f.settled = f.average;
    if (f.ticks <= kSettle) return;
    // More waiting than before: the card plays slower than our clock runs.
    Time step = static_cast<Time>((f.average - f.settled) / 256);
    f.slew += std::clamp(step, -kMostPerTick, kMostPerTick);
}
Time NextFrameworkTick() {
    if (!g_framework) return kNever;
    return g_frameworkBase + MulDiv(g_frameworkTicks + 1, g_frameworkDivisor * kNanos, kPitHz);
}

// Per program thread: the timer's runs it last saw, and how many polls in a
// row have found nothing new since.
thread_local uint64_t t_timerRunsSeen = 0;
thread_local int t_idlePolls = 0;

// Runs every timer event up to and including time t, in time order; at equal
// times the music tick comes first (the retrace sees the row it starts), then
// the framework's tick, then the refresh. Holds the interrupt lock.
}  // namespace

void RunEventsUntil(Time t) {
    for (;;) {
        Time music = NextMusicCall();
        Time framework = NextFrameworkTick();
        Time refresh = NextRefreshTime();
        Time first = std::min({music, framework, refresh});
        if (first > t || first == kNever) return;
        if (music == first) {
            int frames = g_music(NextMusicHeard());
            g_musicFrames += frames > 0 ? frames : 1;
            FollowDevice(music);
        } else if (framework == first) {
            ++g_frameworkTicks;
            g_framework();
        } else {
            int64_t n = g_refreshes + 1;
            g_refreshes = n;
            g_refreshCount.store(n, std::memory_order_release);
            // Keys of this refresh arrive before its retrace.
            DeliverScriptedKeys(n, true);
            DeliverPersonKeys();
            if (g_retrace) g_retrace();
            if (g_observer) g_observer(n);
        }
    }
}


bool Clock::virtualMode = false;

Time Now() {
    if (Clock::virtualMode) return g_virtualNow.load(std::memory_order_acquire);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                g_realStart)
        .count();
}

Time RefreshTime(int64_t n) { return MulDiv(n, kRefreshPitTicks * kNanos, kPitHz); }

void DisableInterrupts() {
    g_interrupts.lock();
    g_interruptsOwner = std::this_thread::get_id();
    ++g_interruptsDepth;
}

void EnableInterrupts() {
    if (--g_interruptsDepth == 0) g_interruptsOwner = std::thread::id();
    g_interrupts.unlock();
}

bool TryDisableInterrupts(int milliseconds) {
    if (!g_interrupts.try_lock_for(std::chrono::milliseconds(milliseconds))) return false;
    g_interruptsOwner = std::this_thread::get_id();
    ++g_interruptsDepth;
    return true;
}

void LetGoOfInterrupts() {
    if (g_interruptsOwner.load() != std::this_thread::get_id()) return;
    while (g_interruptsDepth > 0) EnableInterrupts();
}

void AdvanceVirtualClock(Time to) {
    to = backend::PaceVirtualClock(to);
    InterruptsOff off;
    Time now = g_virtualNow.load(std::memory_order_relaxed);
    if (to < now) to = now;
    RunEventsUntil(to);
    g_virtualNow.store(to, std::memory_order_release);
}

void Charge(Cost cost) {
    if (Clock::virtualMode) {
        // Small fixed steps, so that every polling loop makes time pass.
        Time step = 0;
        switch (cost) {
            case Cost::StatusRead: step = 20'000; break;
            case Cost::DebugPrint: step = 5'000; break;
            case Cost::PaletteUpload: step = 10'000; break;
            case Cost::KeyPoll: step = 50'000; break;
        }
        AdvanceVirtualClock(Now() + step);
        return;
    }
    // A real call passes through the interrupt flag, so a frozen program
    // stands still here. Only reads poll: printing on the monitor or
    // uploading a palette finds nothing. A loop reads a few things a pass
    // (the row, the position, a key), so the first reads after the timer
    // has run are free; one that keeps finding nothing new sleeps until the
    // timer's next run instead of spinning, and the show's loops wake once
    // a refresh.
    const bool read = cost == Cost::StatusRead || cost == Cost::KeyPoll;
    Time wake;
    {
        InterruptsOff off;
        if (!read) return;
        const uint64_t runs = TimerRuns();
        if (runs != t_timerRunsSeen) {
            t_timerRunsSeen = runs;
            t_idlePolls = 0;
            return;
        }
        if (++t_idlePolls < 4) return;
        wake = PollWakeTime();
    }
    // No timer at all: nothing changes but the time.
    if (wake == kNever) wake = Now() + RefreshTime(1);
    AwaitTimer(wake);
    t_timerRunsSeen = TimerRuns();
    t_idlePolls = 0;
}

void WaitForNextRefresh(int64_t seen) {
    if (Clock::virtualMode) {
        Time target;
        {
            InterruptsOff off;
            target = g_refreshing ? NextRefreshTime() : Now() + RefreshTime(1);
        }
        AdvanceVirtualClock(target);
        return;
    }
    for (;;) {
        Time next;
        bool refreshing;
        {
            InterruptsOff off;
            refreshing = g_refreshing;
            if (refreshing && g_refreshes != seen) return;
            // Refreshes not counted yet: one refresh's time passes.
            next = refreshing ? NextRefreshTime() : Now() + RefreshTime(1);
        }
        AwaitTimer(next);
        if (!refreshing) return;
    }
}

void SetRetraceHook(RetraceHook hook) {
    {
        InterruptsOff off;
        if (hook && !g_refreshing) {
            g_refreshing = true;
            g_refreshBase = Now();
            g_refreshes = 0;
            // Keys scripted for refresh 0 arrive at once (if a handler
            // takes them already).
            DeliverScriptedKeys(0, true);
        }
        g_retrace = hook;
    }
    KickTimer();
}

void SetMusicHook(MusicHook hook, int mixRate) {
    {
        InterruptsOff off;
        if (hook && !g_music) {
            g_mixRate = mixRate > 0 ? mixRate : 44100;
            g_musicFrames = 0;
            g_musicBase = Now() + AudioLatency();
            g_follow = DeviceFollower{};
            if (g_musicStart) g_musicStart(g_mixRate);
        }
        g_music = hook;
    }
    KickTimer();
}

void SetFrameworkTimer(FrameworkTimerHook hook, int64_t divisor) {
    {
        InterruptsOff off;
        if (hook && !g_framework) {
            g_frameworkBase = Now();
            g_frameworkTicks = 0;
        }
        g_frameworkDivisor = divisor > 0 ? divisor : 65536;
        g_framework = hook;
    }
    KickTimer();
}

int64_t RewindMusic(int64_t frames) {
    if (!g_music || frames <= 0) return 0;
    frames = std::min(frames, g_musicFrames);
    const int64_t taken = AudioTakeBack(frames);
    g_musicFrames -= taken;
    // The next tick is due earlier now, maybe before the timer's next run.
    if (taken > 0) KickTimer();
    return taken;
}

int64_t RefreshCount() { return g_refreshCount.load(std::memory_order_acquire); }

void SetRefreshObserver(RefreshObserver observer) {
    InterruptsOff off;
    g_observer = observer;
}

void SetMusicStartObserver(MusicStartObserver observer) {
    InterruptsOff off;
    g_musicStart = observer;
}

bool Refreshing() { return g_refreshing; }
int64_t RefreshesRun() { return g_refreshes; }

Time NextTimerEvent() { return std::min({NextMusicCall(), NextFrameworkTick(), NextRefreshTime()}); }

Time TimerWakeTime() {
    const Time refresh = NextRefreshTime();
    if (refresh == kNever) return NextTimerEvent();
    // The music ticks wait for the refresh, and are mixed that much later,
    // as long as their sound still reaches the device in time. Without a
    // device nothing can run dry, and the program reads the music once a
    // refresh anyway; a device's latency keeps a margin for the wake-ups'
    // jitter and its own buffer, and may spend half of it on the wait. The
    // framework's ticks only count, so they always wait.
    const Time latency = AudioLatency();
    const Time mayWait = latency == 0 ? RefreshTime(1) : latency / 2;
    const Time music = NextMusicCall();
    if (music != kNever && refresh - music > mayWait) return music;
    return refresh;
}

Time PollWakeTime() {
    const Time wake = TimerWakeTime();
    if (g_refreshing) return wake;
    constexpr Time kMoment = 2'000'000;
    return std::min(wake, Now() + kMoment);
}

std::chrono::steady_clock::time_point RealTimePoint(Time t) {
    return g_realStart + std::chrono::nanoseconds(t);
}

void ShiftTimer(Time duration) {
    g_refreshBase += duration;
    g_musicBase += duration;
    g_frameworkBase += duration;
}

}  // namespace platform
