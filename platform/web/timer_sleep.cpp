// The page has no timer thread: its clock is paced on the program's own
// thread (pacing.cpp), so nothing ever sleeps here or needs waking.
#include "platform/os.h"

namespace platform::os {

void TimerArm(int64_t) {}

void TimerSleep() {}

void TimerWake() {}

}  // namespace platform::os
