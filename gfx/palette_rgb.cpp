// The screen through the DAC, as today's 8-bit-per-channel pictures.
#include "gfx/palette_rgb.h"

#include <bit>
#include <cstring>

#include "gfx/vga.h"

#if TELVO_X86
#include <immintrin.h>
#elif TELVO_SSE2
#include <emmintrin.h>
#endif

namespace gfx {

namespace {

static_assert(std::endian::native == std::endian::little, "colours are packed lowest byte first");

// The DAC has 6 bits a channel and ignores the rest of what is written.
// Copying the top bits into the bottom ones spreads 0..63 over the whole
// 0..255 range: 63 is full white (255), not 252.
uint8_t Widen(uint8_t dac) {
    const uint8_t v = dac & 0x3F;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Each colour is kept twice, as the three bytes of a pixel at the bottom of
// a 64-bit word and moved up by three bytes, so that a pair of pixels is one
// OR and one 8-byte store. The stores overlap: each writes two bytes past
// its pair that the next one writes over; the last pixels are stored byte
// by byte so that nothing past the picture is touched.
void ScreenToRgbPairs(const uint8_t* frame, const uint8_t* palette768, uint8_t* rgb) {
    uint64_t first[256], second[256];
    for (int i = 0; i < 256; i++) {
        uint64_t colour = 0;
        for (int c = 0; c < 3; c++) colour |= uint64_t{Widen(palette768[3 * i + c])} << (8 * c);
        first[i] = colour;
        second[i] = colour << 24;
    }
    static_assert(kFrameBytes % 8 == 0);
    int i = 0;
    for (; i < kFrameBytes - 8; i += 8, rgb += 24) {
        uint64_t eight;
        std::memcpy(&eight, frame + i, 8);
        for (int k = 0; k < 4; k++, eight >>= 16) {
            const uint64_t pair = first[eight & 0xFF] | second[(eight >> 8) & 0xFF];
            std::memcpy(rgb + 6 * k, &pair, 8);
        }
    }
    for (; i < kFrameBytes; i++, rgb += 3) {
        const uint64_t colour = first[frame[i]];
        for (int c = 0; c < 3; c++) rgb[c] = static_cast<uint8_t>(colour >> (8 * c));
    }
}

#if TELVO_X86

// 64 pixels at a time: each channel's 256 entries are four registers, looked
// up by two 128-entry byte permutes and a choice by the index's top bit; the
// three channels of the 64 pixels are then woven into 192 bytes by permutes
// whose patterns are made once.
TELVO_AVX512 void ScreenToRgbAvx512(const uint8_t* frame, const uint8_t* palette768,
                                    uint8_t* rgb) {
    alignas(64) uint8_t channel[3][256];
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) channel[c][i] = Widen(palette768[3 * i + c]);
    __m512i table[3][4];
    for (int c = 0; c < 3; c++)
        for (int q = 0; q < 4; q++) table[c][q] = _mm512_load_si512(channel[c] + 64 * q);
    // Output byte o of the group's 64-byte part b is channel (64b + o) % 3
    // of pixel (64b + o) / 3: red and green come from a two-register
    // permute (green's pixels numbered from 64), blue is laid over them.
    __m512i weave[3];
    __mmask64 blue[3];
    for (int b = 0; b < 3; b++) {
        alignas(64) uint8_t pattern[64];
        uint64_t mask = 0;
        for (int o = 0; o < 64; o++) {
            const int at = 64 * b + o, pixel = at / 3, c = at % 3;
            pattern[o] = static_cast<uint8_t>(pixel | (c == 1 ? 64 : 0));
            if (c == 2) mask |= uint64_t{1} << o;
        }
        weave[b] = _mm512_load_si512(pattern);
        blue[b] = mask;
    }
    static_assert(kFrameBytes % 64 == 0);
    for (int i = 0; i < kFrameBytes; i += 64, rgb += 192) {
        const __m512i index = _mm512_loadu_si512(frame + i);
        const __mmask64 upper = _mm512_movepi8_mask(index);  // entries 128..255
        __m512i plane[3];
        for (int c = 0; c < 3; c++)
            plane[c] = _mm512_mask_blend_epi8(
                upper, _mm512_permutex2var_epi8(table[c][0], index, table[c][1]),
                _mm512_permutex2var_epi8(table[c][2], index, table[c][3]));
        for (int b = 0; b < 3; b++) {
            const __m512i redGreen = _mm512_permutex2var_epi8(plane[0], weave[b], plane[1]);
            _mm512_storeu_si512(
                rgb + 64 * b, _mm512_mask_permutexvar_epi8(redGreen, blue[b], weave[b], plane[2]));
        }
    }
}

#endif

}  // namespace

void ScreenToRgbOn(VectorPath path, const uint8_t* frame, const uint8_t* palette768, uint8_t* rgb) {
#if TELVO_X86
    if (path == VectorPath::Avx512) return ScreenToRgbAvx512(frame, palette768, rgb);
#endif
    (void)path;
    ScreenToRgbPairs(frame, palette768, rgb);
}

void ScreenToRgb(const uint8_t* frame, const uint8_t* palette768, uint8_t* rgb) {
    ScreenToRgbOn(BestVectorPath(), frame, palette768, rgb);
}

}  // namespace gfx

namespace gfx {

void PaletteToRgba(const uint8_t* palette768, uint32_t* rgba256) {
    for (int i = 0; i < 256; ++i) {
        uint32_t colour = 0xFF000000u;
        for (int c = 0; c < 3; c++) colour |= uint32_t{Widen(palette768[3 * i + c])} << (8 * c);
        rgba256[i] = colour;
    }
}

namespace {
// The colours of four pixels, whose indices are the bytes of `four`, lowest
// first.
inline void StoreFour(uint32_t* out, const uint32_t* colours, uint32_t four) {
#if TELVO_SSE2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_setr_epi32(static_cast<int>(colours[four & 0xFF]),
                                    static_cast<int>(colours[(four >> 8) & 0xFF]),
                                    static_cast<int>(colours[(four >> 16) & 0xFF]),
                                    static_cast<int>(colours[four >> 24])));
#else
    out[0] = colours[four & 0xFF];
    out[1] = colours[(four >> 8) & 0xFF];
    out[2] = colours[(four >> 16) & 0xFF];
    out[3] = colours[four >> 24];
#endif
}
}  // namespace

// Eight indices a load and, where there are vectors, four colours a store:
// the lookups are what is left. In WebAssembly (the page's, its one user)
// that took 40% less time than four indices a load and a colour a store.
void ScreenToRgba(const uint8_t* frame, const uint8_t* palette768, uint32_t* rgba) {
    uint32_t colours[256];
    PaletteToRgba(palette768, colours);
    static_assert(kFrameBytes % 16 == 0);
    for (int i = 0; i < kFrameBytes; i += 16) {
        uint64_t eight[2];
        std::memcpy(eight, frame + i, 16);
        StoreFour(rgba + i, colours, static_cast<uint32_t>(eight[0]));
        StoreFour(rgba + i + 4, colours, static_cast<uint32_t>(eight[0] >> 32));
        StoreFour(rgba + i + 8, colours, static_cast<uint32_t>(eight[1]));
        StoreFour(rgba + i + 12, colours, static_cast<uint32_t>(eight[1] >> 32));
    }
}

}  // namespace gfx
