// The key line: see key_line.h.
#include "platform/key_line.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/backend.h"
#include "platform/clock.h"

namespace platform {

namespace {

// Written holding the interrupt lock; atomic because the system's keyboard
// input (PopSystemKey) looks at it holding only the key lock.
std::atomic<KeyboardVector> g_keyboard{nullptr};

// Guarded by the interrupt lock.
size_t g_nextScriptedKey = 0;
// No key may reach the handler before this refresh: the one after a press
// waits, so that the program's loops, which look at least once a refresh,
// see the press before its release replaces it.
int64_t g_keyHold = 0;

// Bytes from a person, for the keyboard interrupt and for the system's
// ordinary input; their own lock, since the window's thread must never wait
// for the interrupt flag. Never destroyed: a handler frozen on Backspace
// waits on them, and a condition variable's destructor waits for its
// waiters, so an exit() from any thread (a library that lost its display
// calls one) would otherwise never end the process.
std::mutex& g_keyMutex = *new std::mutex;
std::condition_variable& g_keyCv = *new std::condition_variable;
std::deque<uint8_t> g_keyLine;     // waiting for the keyboard interrupt
std::deque<uint8_t> g_systemKeys;  // typed while no handler is installed
// The window was closed: Esc is held down until the process ends.
std::atomic<bool> g_closing{false};
// The run is on its way out: no freeze waits any more. Written holding the
// key lock, so that a frozen handler's wait cannot miss it.
std::atomic<bool> g_ending{false};

// A person's keys reach the program unless the run is scripted (a virtual
// clock without pacing takes its keys from the script only).
bool PersonKeysTaken() { return !GetSettings().virtualClock; }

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
    if (IsPress(byte) && Refreshing()) g_keyHold = RefreshesRun() + 2;
}

bool KeyHeld() { return Refreshing() && RefreshesRun() < g_keyHold; }

}  // namespace

KeyboardVector GetKeyboardVector() { return g_keyboard.load(std::memory_order_relaxed); }

// Callers may hold the interrupt flag already: nothing here may wait for
// the timer's own lock, which the timer thread holds while it takes the flag.
void SetKeyboardVector(KeyboardVector handler) {
    InterruptsOff off;
    g_keyboard.store(handler, std::memory_order_relaxed);
    // Keys that were due while nobody could take them come now.
    if (Refreshing()) DeliverScriptedKeys(RefreshesRun(), false);
}

// A key due before a keyboard handler is installed waits for one (it would
// be lost otherwise: the program reads no other input then); such late keys
// then come one at a time, spaced as a person's are. Keys on time arrive
// exactly as scripted, several in one refresh if the script says so.
void DeliverScriptedKeys(int64_t n, bool atRetrace) {
    if (!g_keyboard.load(std::memory_order_relaxed)) return;
    const auto& keys = GetSettings().keys;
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

void DeliverPersonKeys() {
    if (PersonKeysTaken()) {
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

bool PersonKeysWaiting() {
    if (KeyHeld()) return false;
    std::lock_guard<std::mutex> keyLock(g_keyMutex);
    return !g_keyLine.empty();
}

uint8_t WaitKeyboardByte() { return NextFrozenByte(); }

uint8_t NextFrozenByte() {
    constexpr uint8_t kBackspaceReleased = 142;
    if (g_ending.load()) return kBackspaceReleased;
    // A scripted run has nobody to release a key: its next scripted byte is
    // the next one the keyboard gives, whatever refresh it was meant for,
    // since no refresh passes while the handler waits.
    const auto& keys = GetSettings().keys;
    if (g_nextScriptedKey < keys.size()) return keys[g_nextScriptedKey++].code;
    if (!PersonKeysTaken() || (GetSettings().headless && !Clock::virtualMode))
        return kBackspaceReleased;
    uint8_t byte = 0;
    if (Clock::virtualMode) {
        // The paced clock stands still with the program: the time lost is
        // the wall clock's.
        const auto from = std::chrono::steady_clock::now();
        // A paced clock: the whole program stands still, and the back end
        // gives its host a turn until a person's byte comes.
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(g_keyMutex);
                if (!g_keyLine.empty()) {
                    byte = g_keyLine.front();
                    g_keyLine.pop_front();
                    break;
                }
            }
            if (g_ending.load() || !backend::AwaitPerson(10'000'000)) return kBackspaceReleased;
        }
        backend::LoseTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - from)
                              .count());
        return byte;
    }
    const Time from = Now();
    {
        std::unique_lock<std::mutex> lock(g_keyMutex);
        g_keyCv.wait(lock, [] { return !g_keyLine.empty() || g_ending.load(); });
        if (g_keyLine.empty()) return kBackspaceReleased;
        byte = g_keyLine.front();
        g_keyLine.pop_front();
    }
    // The PC's timer stood still meanwhile: nothing of the frozen time is
    // caught up afterwards, the music and the refreshes go on from where
    // they stopped.
    ShiftTimer(Now() - from);
    return byte;
}

void KeyLinePush(uint8_t byte) {
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        g_keyLine.push_back(byte);
        g_keyCv.notify_all();
    }
    if (!Clock::virtualMode) KickTimer();
}

void KeyLineClose() {
    g_closing.store(true, std::memory_order_relaxed);
    if (!Clock::virtualMode) KickTimer();
}

void KeyLineEnd() {
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        g_ending.store(true);
    }
    g_keyCv.notify_all();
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

}  // namespace platform
