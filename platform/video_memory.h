// The video memories' inside, for the back ends' displays.
#pragma once
#include <cstdint>

namespace platform {
// A consistent copy of the screen memory and the DAC as last presented /
// uploaded, taken only when they have changed since the copy numbered
// `serial` (0 before the first): then `serial` moves on and it is true.
bool CopyScreen(uint64_t& serial, uint8_t* frame64000, uint8_t* palette768);
// A copy of the monitor's 4000 cell bytes.
void CopyMonitor(uint8_t* cells4000);
// Whether mode 13h is on (the window is shown, where there is one).
bool GraphicsModeOn();
}  // namespace platform
