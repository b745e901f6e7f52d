// The screen's inside, for the rest of the platform.
#pragma once

namespace platform {
// The per-refresh work of the options --trace, --screenshot and --record.
void StartRefreshObserver();
// False (after one line naming the trace) when the trace could not be
// finished.
bool StopRefreshObserver();
// Whether mode 13h is on (the window is shown, where there is one).
bool GraphicsModeOn();
}  // namespace platform
