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
