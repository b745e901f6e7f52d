// The screen through the DAC, as today's 8-bit-per-channel pictures.
#include <cstdint>

#include "platform/platform.h"

namespace platform {

void ScreenToRgb(const uint8_t* frame, const uint8_t* palette768, uint8_t* rgb) {
    // The DAC has 6 bits a channel and ignores the rest of what is written.
    // Copying the top bits into the bottom ones spreads 0..63 over the whole
    // 0..255 range: 63 is full white (255), not 252.
    uint8_t colours[768];
    for (int i = 0; i < 768; i++) {
        const uint8_t v = palette768[i] & 0x3F;
        colours[i] = static_cast<uint8_t>((v << 2) | (v >> 4));
    }
    for (int i = 0; i < kScreenBytes; i++) {
        const uint8_t* c = colours + frame[i] * 3;
        rgb[0] = c[0];
        rgb[1] = c[1];
        rgb[2] = c[2];
        rgb += 3;
    }
}

}  // namespace platform
