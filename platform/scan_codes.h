// Keys as the bytes a PC keyboard sent (scan code set 1).
#pragma once
#include <cstdint>

namespace platform {

// The longest sequence one key sends: Pause (E1 1D 45 E1 9D C5).
constexpr int kMaxScanBytes = 6;

// Writes the bytes the PC keyboard sent when the key with USB HID usage
// `usage` (keyboard page) went down (or up, when `released`) and returns how
// many; 0 for keys the PC keyboard did not have.
int ScanCodeBytes(int usage, bool released, uint8_t* out);

}  // namespace platform
