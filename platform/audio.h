// The sound's way out, for the rest of the platform's core.
#pragma once
#include "platform/platform.h"

namespace platform {
// How much sound waits for the device, in nanoseconds; -1 without one.
Time AudioQueued();
// Takes the newest `frames` written back out of what waits for the device,
// as far as it has not taken them yet, and out of the recording; returns
// how many.
int64_t AudioTakeBack(int64_t frames);
// Closes the device at the end of the run (any thread).
void AudioShutdown();
}  // namespace platform
