// What the web back end's pieces tell one another.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace platform::web {

// The time of the sound being heard, in the program's clock; the page keeps
// it (Web Audio's clock while sound plays, the page's own clock otherwise).
Time HeardNow();
// Where the clock's current advance started: the time of the first sound
// mixed in it.
Time AdvanceStart();

// Frames for the page: every change of the screen memory or the DAC, with
// the time it happened, so that the page shows each as its sound is heard;
// and the monitor's picture while the page shows it.
void CaptureScreen(Time at);
// `count` refreshes of the timer ran by program time `at` (the page counts
// the refreshes that came after their moment was heard).
void Refreshed(int64_t count, Time at);
// The page's key events since the last call, into the key line.
void TakePageKeys();
// The sound of the program's turn to the page, before it waits.
void SendSound();

}  // namespace platform::web
