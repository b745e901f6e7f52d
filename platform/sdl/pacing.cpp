// The desktop's clocks: a timer thread runs the real one, and the virtual
// one runs as fast as the program goes, with no person at the keyboard
// during a scripted run.
#include "platform/backend.h"

namespace platform::backend {

bool ClockIsPaced() { return false; }

Time PaceVirtualClock(Time to) { return to; }

bool AwaitPerson(Time) { return false; }

void LoseTime(Time) {}

}  // namespace platform::backend
