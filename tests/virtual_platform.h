// The platform as the tests run it: no window, the virtual clock, no sound.
#pragma once
#include "platform/platform.h"

namespace testsupport {
inline platform::Options VirtualOptions() {
    platform::Options options;
    options.headless = true;
    options.virtualClock = true;
    options.sound = "none";
    return options;
}
}  // namespace testsupport
