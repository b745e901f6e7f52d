// The display going away under a running show (platform/sdl/display_lost.cpp).
#pragma once

namespace platform::sdl {

// Once the windows are open: losing the display from now on ends the run as
// a closed terminal does, with one line saying so.
void WatchForLostDisplay();
// Whether it was lost: nothing may be asked of it any more.
bool DisplayLost();

}  // namespace platform::sdl
