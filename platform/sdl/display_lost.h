// The display or the windows going away under a running show
// (platform/sdl/display_lost.cpp).
#pragma once

namespace platform::sdl {

// Once the windows are open: losing the display from now on ends the run as
// a closed terminal does, and losing a window as closing it does, each with
// one line saying so.
void WatchForLostDisplay();
// Whether it was lost: nothing may be asked of it any more.
bool DisplayLost();
// Whether a request on the windows failed (another program destroyed one):
// nothing more is drawn, and the show ends as when the window is closed.
bool WindowGone();

}  // namespace platform::sdl
