// The run's inside, for the operating system's parts.
#pragma once

namespace platform {
// Whether Exit() has been called: a signal then wants out at once.
bool ExitStarted();
}  // namespace platform
