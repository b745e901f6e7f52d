// The desktop's virtual clock runs as fast as the program goes: nothing to
// wait for, and no person at the keyboard during a scripted run.
#include "platform/clock.h"

namespace platform {

Time PaceVirtualClock(Time to) { return to; }

bool WaitPacedKeyByte(uint8_t&) { return false; }

}  // namespace platform
