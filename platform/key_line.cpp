// The key line: see key_line.h.
#include "platform/key_line.h"

#include <atomic>
#include <bitset>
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

// The line read key by key: 0xE0 makes the next byte a grey key's, 0xE1
// begins Pause's sequence, whose next two bytes belong to it.
struct StrokeState {
    bool grey = false;
    int pauseLeft = 0;
};
StrokeState g_frontState;  // of the bytes already taken from the line
StrokeState g_pushState;   // of the bytes pushed so far
// A grey key's prefix waits here for its key byte, so that the pair is kept
// or merged whole.
bool g_prefixHeld = false;
// The keys (as KeyOf numbers them) whose press the program has been given
// and not yet their release.
std::bitset<0x200> g_keysDown;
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

// The key a byte presses or releases (its make code, 0x100 added for a grey
// key), or -1 for a prefix or a byte of Pause's sequence; steps `state` past
// it.
int KeyOf(StrokeState& state, uint8_t byte) {
    if (state.pauseLeft > 0) {
        --state.pauseLeft;
        return -1;
    }
    if (byte == 0xE1) {
        state = {false, 2};
        return -1;
    }
    if (byte == 0xE0) {
        state.grey = true;
        return -1;
    }
    const bool grey = state.grey;
    state.grey = false;
    return (grey ? 0x100 : 0) | (byte & 0x7F);
}

// Holding the key lock.
uint8_t TakeLineByte() {
    const uint8_t byte = g_keyLine.front();
    g_keyLine.pop_front();
    const int key = KeyOf(g_frontState, byte);
    if (key >= 0) g_keysDown[key] = IsPress(byte);
    return byte;
}

// Holding the key lock: where a press of `key` waits in the line (the index
// of its make code), or -1.
int WaitingPress(int key) {
    StrokeState state = g_frontState;
    for (size_t i = 0; i < g_keyLine.size(); ++i)
        if (KeyOf(state, g_keyLine[i]) == key && IsPress(g_keyLine[i])) return static_cast<int>(i);
    return -1;
}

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
                byte = TakeLineByte();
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
                    byte = TakeLineByte();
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
        byte = TakeLineByte();
    }
    // The PC's timer stood still meanwhile: nothing of the frozen time is
    // caught up afterwards, the music and the refreshes go on from where
    // they stopped.
    ShiftTimer(Now() - from);
    return byte;
}

// A key held down repeats as fast as the system's typematic likes, and
// after each press the line waits two refreshes: repeats faster than that
// would pile up ahead of the release, and the key would go on acting long
// after it was let go. So a press of a key whose last press still waits
// merges into it, and a release takes back a repeat that still waits (the
// program has the key down already): the release is never more than two
// refreshes late.
void KeyLinePush(uint8_t byte) {
    {
        std::lock_guard<std::mutex> lock(g_keyMutex);
        const int key = KeyOf(g_pushState, byte);
        if (g_pushState.grey) {
            g_prefixHeld = true;
        } else {
            const int waiting = key < 0 ? -1 : WaitingPress(key);
            if (waiting < 0 || !IsPress(byte)) {
                // A grey key's repeat goes with its prefix, unless that has
                // been taken already.
                const int from = waiting - (key & 0x100 ? 1 : 0);
                if (waiting >= 0 && from >= 0 && g_keysDown[key])
                    g_keyLine.erase(g_keyLine.begin() + from, g_keyLine.begin() + waiting + 1);
                if (g_prefixHeld) g_keyLine.push_back(0xE0);
                g_keyLine.push_back(byte);
                g_keyCv.notify_all();
            }
            g_prefixHeld = false;
        }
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
    if (g_systemKeys.empty()) {
        byte = TakeLineByte();
        return true;
    }
    byte = g_systemKeys.front();
    g_systemKeys.pop_front();
    return true;
}

}  // namespace platform
