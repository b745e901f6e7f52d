// The screen's inside, for the rest of the platform.
#pragma once

namespace platform {
// The per-refresh work of the options --trace, --screenshot and --record.
void StartRefreshObserver();
void StopRefreshObserver();
// Whether mode 13h is on (the window is shown, where there is one).
bool GraphicsModeOn();
}  // namespace platform
