// The platform as the tests run it: no window, the virtual clock, no sound.
#pragma once
#include "studio/studio.h"

namespace testsupport {
inline studio::Options VirtualOptions() {
    studio::Options options;
    options.headless = true;
    options.virtualClock = true;
    options.sound = "none";
    return options;
}
}  // namespace testsupport
