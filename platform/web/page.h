// What the web back end's pieces tell one another and the page.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace platform::web {

// The time of the sound being heard, in the program's clock; the page keeps
// it (Web Audio's clock while sound plays, the page's own clock otherwise).
Time HeardNow();
// The program lost `duration` (a freeze, a hidden tab): the silent clock
// steps over it instead of catching up.
void LoseTime(Time duration);
// Where the clock's current advance started: the time of the first sound
// mixed in it.
Time AdvanceStart();

// Frames for the page: every change of the screen memory or the DAC, with
// the time it happened, so that the page shows each as its sound is heard.
void CaptureScreen(Time at);
// `count` refreshes of the timer ran by program time `at` (the page counts
// the refreshes that came after their moment was heard).
void Refreshed(int64_t count, Time at);
// The next key byte from the page, or -1.
int PopPageKey();
// Ends the run on the page: the end screen with the status.
void PageExit(int status);

}  // namespace platform::web
