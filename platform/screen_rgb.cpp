// The screen through the DAC, as today's 8-bit-per-channel pictures.
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {
static_assert(std::endian::native == std::endian::little, "colours are packed lowest byte first");
}  // namespace

void ScreenToRgb(const uint8_t* frame, const uint8_t* palette768, uint8_t* rgb) {
    // The DAC has 6 bits a channel and ignores the rest of what is written.
    // Copying the top bits into the bottom ones spreads 0..63 over the whole
    // 0..255 range: 63 is full white (255), not 252.
    //
    // Each colour is kept twice, as the three bytes of a pixel at the bottom
    // of a 64-bit word and moved up by three bytes, so that a pair of pixels
    // is one OR and one 8-byte store. The stores overlap: each writes two
    // bytes past its pair that the next one writes over; the last pair is
    // stored byte by byte so that nothing past the picture is touched.
    uint64_t first[256], second[256];
    for (int i = 0; i < 256; i++) {
        uint64_t colour = 0;
        for (int c = 0; c < 3; c++) {
            const uint64_t v = palette768[3 * i + c] & 0x3F;
            colour |= ((v << 2) | (v >> 4)) << (8 * c);
        }
        first[i] = colour;
        second[i] = colour << 24;
    }
    static_assert(kScreenBytes % 8 == 0);
    int i = 0;
    for (; i < kScreenBytes - 8; i += 8, rgb += 24) {
        uint64_t eight;
        std::memcpy(&eight, frame + i, 8);
        for (int k = 0; k < 4; k++, eight >>= 16) {
            const uint64_t pair = first[eight & 0xFF] | second[(eight >> 8) & 0xFF];
            std::memcpy(rgb + 6 * k, &pair, 8);
        }
    }
    for (; i < kScreenBytes; i++, rgb += 3) {
        const uint64_t colour = first[frame[i]];
        for (int c = 0; c < 3; c++) rgb[c] = static_cast<uint8_t>(colour >> (8 * c));
    }
}

}  // namespace platform
