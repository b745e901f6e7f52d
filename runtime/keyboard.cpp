// The framework's keyboard and timer interrupts.
//
// The keyboard handler keeps the last byte from the keyboard for the show and
// the browser to poll, and the state of every key in KeyTable. Holding
// Backspace freezes the whole program: the handler does not return until the
// release code arrives, and it holds the interrupt lock all the while.
//
// The timer handler only counts ticks for the run statistics. The show leaves
// it off, because the module player drives the timer.
#include "runtime/keyboard.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "runtime/sequence.h"

// Relaxed is enough: the byte is the whole message. No other data is
// published with it, so there is nothing for an ordering to make visible;
// the readers only compare the value and write 0 to consume it, and a key
// lost between a read and that write is accepted.
std::atomic<uint8_t> LastScanCode{0};
// Written only by the handlers, which hold the interrupt lock; nobody reads it
// while the keyboard runs.
uint8_t KeyTable[256] = {};
uint8_t KeyboardInstalled = 0;
uint8_t TimerInstalled = 0;
std::atomic<uint32_t> TickCounting{0};
std::atomic<uint32_t> Ticks{0};
uint32_t Frames = 0;

namespace {

constexpr uint8_t kBackspaceRelease = kScanBackspace + 128;

// 1193182 / 655 ticks a second, about 1821.6.
constexpr int64_t kFastTimerDivisor = 655;
// The divisor 0 of the interval timer, which stands for 65536: the standard
// 18.2 ticks a second.
constexpr int64_t kStandardTimerDivisor = 65536;

platform::KeyboardVector SavedKeyboardVector = nullptr;

// What the framework's timer slot holds: the hook and the rate it runs at.
// The platform has no call to read it back, so the framework keeps it.
struct TimerVector {
    platform::FrameworkTimerHook hook;
    int64_t divisor;
};
TimerVector CurrentTimer{nullptr, kStandardTimerDivisor};
TimerVector SavedTimer{nullptr, kStandardTimerDivisor};

void SetTimer(TimerVector vector) {
    platform::SetFrameworkTimer(vector.hook, vector.divisor);
    CurrentTimer = vector;
}

// A make code marks the key down. A break code (and the prefix bytes 0xE0 and
// 0xE1, which look like one) marks it up and leaves a mark at 128 + k that
// nothing clears.
void RecordKey(uint8_t code) {
    if (code < 128) {
        KeyTable[code] = 1;
    } else {
        KeyTable[code - 128] = 0;
        KeyTable[code] = 1;
    }
}

}  // namespace

// The platform hands over one byte per call and acknowledges it itself, so
// neither the keyboard acknowledge through port 0x61 nor the end of interrupt
// on port 0x20 has anything to stand for here.
//
// The handler works on its own copy of the byte: the show clears LastScanCode
// without the lock, and the key table must get the byte that arrived, not a 0
// written in between.
void KeyboardHandler(uint8_t byte) {
    LastScanCode.store(byte, std::memory_order_relaxed);
    if (byte == kScanBackspace) {
        // The freeze: every byte that comes meanwhile shows in LastScanCode,
        // but only the release is recorded in the table.
        do {
            byte = platform::WaitKeyboardByte();
            LastScanCode.store(byte, std::memory_order_relaxed);
        } while (byte != kBackspaceRelease);
    }
    RecordKey(byte);
}

void KeyboardHandlerPlain(uint8_t byte) {
    LastScanCode.store(byte, std::memory_order_relaxed);
    RecordKey(byte);
}

void TimerHandler() {
    if (TickCounting.load(std::memory_order_relaxed) != 0)
        Ticks.fetch_add(1, std::memory_order_relaxed);
}

// KeyboardInstalled is set in every mode, also in mode 4 where the vector is
// left as it was, so that RestoreKeyboard later puts back the same vector.
void InstallKeyboard() {
    {
        platform::InterruptsOff interruptsOff;
        SavedKeyboardVector = platform::GetKeyboardVector();
        if (KeyboardHandlerMode == 1) platform::SetKeyboardVector(KeyboardHandler);
        if (KeyboardHandlerMode == 2) platform::SetKeyboardVector(KeyboardHandlerPlain);
    }
    KeyboardInstalled = 1;
    if (KeyboardHandlerMode == 2 || KeyboardHandlerMode == 4) std::memset(KeyTable, 0, sizeof KeyTable);
}

void RestoreKeyboard() {
    {
        platform::InterruptsOff interruptsOff;
        platform::SetKeyboardVector(SavedKeyboardVector);
    }
    KeyboardInstalled = 0;
}

void InstallTimer() {
    {
        platform::InterruptsOff interruptsOff;
        SavedTimer = CurrentTimer;
        SetTimer({TimerHandler, kFastTimerDivisor});
    }
    TimerInstalled = 1;
}

// The rate goes back to the standard one whatever it was before InstallTimer.
void RestoreTimer() {
    {
        platform::InterruptsOff interruptsOff;
        SetTimer({SavedTimer.hook, kStandardTimerDivisor});
    }
    TimerInstalled = 0;
}

void StartTickCount() { TickCounting.store(1, std::memory_order_relaxed); }

void StopTickCount() { TickCounting.store(0, std::memory_order_relaxed); }

void ResetCounters() {
    Ticks.store(0, std::memory_order_relaxed);
    Frames = 0;
}
