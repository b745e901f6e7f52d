// The clock's inside, for the rest of the platform.
#pragma once
#include <cstdint>
#include "platform/platform.h"

namespace platform {

struct Clock {
    static bool virtualMode;  // set once, before any thread starts
};

// Moves the virtual clock to `to`, running every timer event on the way.
void AdvanceVirtualClock(Time to);
// A virtual clock can also keep to real time: where the program's timer runs
// on the program's own thread (the web build), every advance first waits
// here until the sound being heard has caught up, and may move `to` on to
// where real time already is. Returns the time to advance to. The desktop's
// virtual clock never waits (pace_virtual.cpp).
Time PaceVirtualClock(Time to);
// The next key byte for a handler that waits for one (the Backspace freeze)
// on such a clock; false when nobody is there to press one.
bool WaitPacedKeyByte(uint8_t& byte);
// Waits until the refresh after refresh number `seen` (virtual: moves the
// clock there).
void WaitForNextRefresh(int64_t seen);
// The interrupt flag with a time limit (for Exit, which must not hang on a
// handler that never returns).
bool TryDisableInterrupts(int milliseconds);

// Called after every refresh's retrace callback, holding the interrupt lock:
// the trace, the screenshots, the recording's frames.
using RefreshObserver = void (*)(int64_t refresh);
void SetRefreshObserver(RefreshObserver observer);
// Called when the music starts ticking, holding the interrupt lock.
void MusicStarting(int mixRate);

namespace detail {
// A byte typed while no keyboard handler is installed, waiting at most
// `milliseconds`.
bool PopSystemKey(uint8_t& byte, int milliseconds);
}  // namespace detail

}  // namespace platform
