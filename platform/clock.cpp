// The clock, the interrupt flag, the timer and the keyboard line.
//
// One clock drives everything the PC's timer interrupt did: the music ticks,
// the retrace callback once per refresh, the framework's tick counter and
// the scripted keys. It is real (a steady clock, with a timer thread that
// sleeps until the next event) or virtual. A virtual clock moves only when
// the program's thread calls into the platform; before such a call returns,
// everything the timer would have done up to the new time has been done, on
// the calling thread, holding the interrupt lock as an interrupt would. So a
// virtual run gives the same frames, sound and trace every time.
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/internal.h"

namespace platform {

namespace {
constexpr Time kNever = std::numeric_limits<Time>::max();
constexpr int64_t kNanos = 1000000000;

// The interrupt flag. Timed, so that Exit() can give up on a handler that
// never returns (a freeze with nobody to release it).
std::recursive_timed_mutex g_interrupts;

// Time.
std::chrono::steady_clock::time_point g_realStart = std::chrono::steady_clock::now();
std::atomic<Time> g_virtualNow{0};

// Everything below is guarded by g_interrupts.
RetraceHook g_retrace = nullptr;
bool g_refreshing = false;  // refreshes are counted from the first hook on
Time g_refreshBase = 0;
int64_t g_refreshes = 0;  // refreshes done
std::atomic<int64_t> g_refreshCount{0};
size_t g_nextScriptedKey = 0;
// No key may reach the handler before this refresh: the one after a press
// waits, so that the program's loops, which look at least once a refresh,
// see the press before its release replaces it.
int64_t g_keyHold = 0;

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

// Written holding the interrupt lock; atomic because the system's keyboard
// input (PopSystemKey) looks at it holding only the key lock.
std::atomic<KeyboardVector> g_keyboard{nullptr};
RefreshObserver g_observer = nullptr;

// Bytes from the window, for the keyboard interrupt (real runs) and for the
// system's ordinary input; their own lock, since the window thread must never
// wait for the interrupt flag.
std::mutex g_keyMutex;
std::condition_variable g_keyCv;
std::deque<uint8_t> g_keyLine;    // waiting for the keyboard interrupt
std::deque<uint8_t> g_systemKeys;  // keys typed while no handler is installed
// The window was closed: Esc is held down until the process ends.
std::atomic<bool> g_closing{false};

// The timer thread of real runs.
std::mutex g_timerMutex;
std::condition_variable g_timerCv;  // wakes the timer thread: a new hook or a key
std::condition_variable g_eventCv;  // wakes pollers: the timer did something
std::atomic<uint64_t> g_eventSerial{0};
std::atomic<bool> g_timerStarted{false};

Time MulDiv(int64_t count, int64_t numerator, int64_t denominator) {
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

void FollowDevice() {
    if (Clock::virtualMode) return;
    Time queued = detail::AudioQueued();
    if (queued < 0) return;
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

void DeliverKey(uint8_t byte) {
    if (KeyboardVector handler = g_keyboard.load(std::memory_order_relaxed)) {
        handler(byte);
    } else {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        g_systemKeys.push_back(byte);
        g_keyCv.notify_all();
    }
}

// A key going down (0xE0 and 0xE1 are prefixes, above 127 like releases).
bool IsPress(uint8_t byte) { return byte != 0 && byte < 0x80; }

// Hands a byte to the handler; after a press, nothing more comes until the
// second refresh from now, so that a whole refresh passes with the press in
// place. Refresh counting starts with the retrace hook; before it there is
// no handler to hold for.
void DeliverHeld(uint8_t byte) {
    DeliverKey(byte);
    if (IsPress(byte) && g_refreshing) g_keyHold = g_refreshes + 2;
}

bool KeyHeld() { return g_refreshing && g_refreshes < g_keyHold; }

// The scripted keys due by refresh `n`, the refresh being run or, between
// refreshes, the last one run. A key due before a keyboard handler is
// installed waits for one (it would be lost otherwise: the program reads no
// other input then); such late keys then come one at a time, spaced as keys
// from the window are. Keys on time arrive exactly as scripted, several in
// one refresh if the script says so.
void DeliverScriptedKeys(int64_t n, bool atRetrace) {
    if (!g_keyboard.load(std::memory_order_relaxed)) return;
    const auto& keys = GetOptions().keys;
    while (g_nextScriptedKey < keys.size() && keys[g_nextScriptedKey].refresh <= n) {
        const uint8_t code = keys[g_nextScriptedKey].code;
        if (atRetrace && keys[g_nextScriptedKey].refresh == n) {
            ++g_nextScriptedKey;
            DeliverKey(code);
            continue;
        }
        if (KeyHeld()) return;
        ++g_nextScriptedKey;
        DeliverHeld(code);
    }
}

// Bytes from the window (real runs), one at a time with a press held for a
// refresh, and Esc held down once the window has been closed. Holds the
// interrupt lock.
void DeliverWindowKeys() {
    if (!Clock::virtualMode) {
        for (;;) {
            if (KeyHeld()) return;
            uint8_t byte;
            {
                std::lock_guard<std::mutex> keyLock(g_keyMutex);
                if (g_keyLine.empty()) break;
                byte = g_keyLine.front();
                g_keyLine.pop_front();
            }
            DeliverHeld(byte);
        }
    }
    // Held down, Esc repeats as the PC's typematic did: the first press ends
    // the browser, the next the show, whatever phase the close came in.
    if (g_closing.load(std::memory_order_relaxed) && g_keyboard.load(std::memory_order_relaxed) &&
        !KeyHeld())
        DeliverHeld(1);
}

// Runs every timer event up to and including time t, in time order; at equal
// times the music tick comes first (the retrace sees the row it starts), then
// the framework's tick, then the refresh. Holds the interrupt lock.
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
            FollowDevice();
        } else if (framework == first) {
            ++g_frameworkTicks;
            g_framework();
        } else {
            int64_t n = g_refreshes + 1;
            g_refreshes = n;
            g_refreshCount.store(n, std::memory_order_release);
            // Keys of this refresh arrive before its retrace.
            DeliverScriptedKeys(n, true);
            DeliverWindowKeys();
            if (g_retrace) g_retrace();
            if (g_observer) g_observer(n);
        }
    }
}

void WakeTimer() {
    std::lock_guard<std::mutex> lock(g_timerMutex);
    g_timerCv.notify_all();
}

void TimerThread() {
    std::unique_lock<std::mutex> lock(g_timerMutex);
    for (;;) {
        Time next;
        bool keysHeld;
        {
            InterruptsOff off;
            next = std::min({NextMusicCall(), NextFrameworkTick(), NextRefreshTime()});
            keysHeld = KeyHeld();
        }
        bool keysWaiting = false;
        if (!keysHeld) {
            std::lock_guard<std::mutex> keyLock(g_keyMutex);
            keysWaiting = !g_keyLine.empty();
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
            DeliverWindowKeys();
            RunEventsUntil(Now());
        }
        g_eventSerial.fetch_add(1, std::memory_order_release);
        lock.lock();
        g_eventCv.notify_all();
    }
}

void StartTimerThread() {
    if (Clock::virtualMode || g_timerStarted.exchange(true)) return;
    std::thread(TimerThread).detach();
}

// Something new for the timer (a hook, a key): its thread, started on first
// use, looks again at what is due.
void KickTimer() {
    StartTimerThread();
    WakeTimer();
}

// Per program thread: how many polls in a row found nothing new.
thread_local uint64_t t_lastSerial = 0;
thread_local int t_idlePolls = 0;
}  // namespace

bool Clock::virtualMode = false;

Time Now() {
    if (Clock::virtualMode) return g_virtualNow.load(std::memory_order_acquire);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                g_realStart)
        .count();
}

Time RefreshTime(int64_t n) { return MulDiv(n, kRefreshPitTicks * kNanos, kPitHz); }

void DisableInterrupts() { g_interrupts.lock(); }
void EnableInterrupts() { g_interrupts.unlock(); }

bool TryDisableInterrupts(int milliseconds) {
    return g_interrupts.try_lock_for(std::chrono::milliseconds(milliseconds));
}

void AdvanceVirtualClock(Time to) {
    to = PaceVirtualClock(to);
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
    // A real poll passes through the interrupt flag, so a frozen program
    // stands still here; one that keeps finding nothing new sleeps until the
    // timer's next event instead of spinning.
    { InterruptsOff off; }
    uint64_t serial = g_eventSerial.load(std::memory_order_acquire);
    if (serial != t_lastSerial) {
        t_lastSerial = serial;
        t_idlePolls = 0;
        return;
    }
    if (++t_idlePolls < 4) return;
    std::unique_lock<std::mutex> lock(g_timerMutex);
    g_eventCv.wait_for(lock, std::chrono::milliseconds(3), [serial] {
        return g_eventSerial.load(std::memory_order_acquire) != serial;
    });
    t_lastSerial = g_eventSerial.load(std::memory_order_acquire);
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
    if (!g_refreshing) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(RefreshTime(1)));
        return;
    }
    std::unique_lock<std::mutex> lock(g_timerMutex);
    g_eventCv.wait_for(lock, std::chrono::milliseconds(100), [seen] {
        return g_refreshCount.load(std::memory_order_acquire) != seen;
    });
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
            MusicStarting(g_mixRate);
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
    const int64_t taken = detail::AudioTakeBack(frames);
    g_musicFrames -= taken;
    return taken;
}

int64_t RefreshCount() { return g_refreshCount.load(std::memory_order_acquire); }

void SetRefreshObserver(RefreshObserver observer) {
    InterruptsOff off;
    g_observer = observer;
}

KeyboardVector GetKeyboardVector() { return g_keyboard.load(std::memory_order_relaxed); }

// Callers may hold the interrupt flag already: nothing here may wait for
// the timer's own lock, which the timer thread holds while it takes the flag.
void SetKeyboardVector(KeyboardVector handler) {
    InterruptsOff off;
    g_keyboard.store(handler, std::memory_order_relaxed);
    // Keys that were due while nobody could take them come now.
    if (g_refreshing) DeliverScriptedKeys(g_refreshes, false);
}

uint8_t WaitKeyboardByte() {
    // A scripted run has nobody to release a key: its next scripted byte is
    // the next one the keyboard gives, whatever refresh it was meant for,
    // since no refresh passes while the handler waits.
    const auto& keys = GetOptions().keys;
    if (g_nextScriptedKey < keys.size()) return keys[g_nextScriptedKey++].code;
    uint8_t paced;
    if (Clock::virtualMode && WaitPacedKeyByte(paced)) return paced;
    if (Clock::virtualMode || GetOptions().headless) return 142;  // Backspace released
    Time from = Now();
    uint8_t byte;
    {
        std::unique_lock<std::mutex> lock(g_keyMutex);
        g_keyCv.wait(lock, [] { return !g_keyLine.empty(); });
        byte = g_keyLine.front();
        g_keyLine.pop_front();
    }
    // The PC's timer stood still meanwhile: nothing of the frozen time is
    // caught up afterwards, the music and the refreshes go on from where
    // they stopped.
    Time frozen = Now() - from;
    g_refreshBase += frozen;
    g_musicBase += frozen;
    g_frameworkBase += frozen;
    return byte;
}

namespace detail {

void PushKeyByte(uint8_t byte) {
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        g_keyLine.push_back(byte);
        g_keyCv.notify_all();
    }
    if (Clock::virtualMode) return;  // a virtual run takes its keys from the script only
    KickTimer();
}

void PushClose() {
    g_closing.store(true, std::memory_order_relaxed);
    if (!Clock::virtualMode) KickTimer();
}

bool PopSystemKey(uint8_t& byte, int milliseconds) {
    std::unique_lock<std::mutex> lock(g_keyMutex);
    // With no handler installed the timer thread may not be running: take
    // bytes straight from the line too.
    auto ready = [] {
        return !g_systemKeys.empty() ||
               (!g_keyboard.load(std::memory_order_relaxed) && !g_keyLine.empty());
    };
    if (!g_keyCv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) return false;
    auto& queue = g_systemKeys.empty() ? g_keyLine : g_systemKeys;
    byte = queue.front();
    queue.pop_front();
    return true;
}

}  // namespace detail

}  // namespace platform
