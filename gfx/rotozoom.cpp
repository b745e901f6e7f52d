// The rotozoomer: every screen pixel walks a fixed-point texture coordinate
// that grows by a constant step from pixel to pixel and from row to row.
//
// U and V are 8.8 fixed point and only their bits 8 to 15 select the texel,
// so all the arithmetic here is done modulo 2^32 in unsigned numbers: the
// selected bits come out the same as with the signed 32-bit arithmetic of
// the mapping, and large offsets wrap instead of overflowing.
#include "gfx/rotozoom.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
static_assert(std::endian::native == std::endian::little, "pixels are packed lowest byte first");
#endif

int32_t SinTable[kTableSize];
int32_t CosTable[kTableSize];

void BuildTables() {
    // The angle is rounded to double before the cosine or sine is taken, and
    // the product is truncated towards zero: 255.99... stays 255.
    for (int i = 0; i < kTableSize; ++i)
        CosTable[i] = static_cast<int32_t>(std::trunc(std::cos(i * kAngleStep) * 256.0));
    for (int i = 0; i < kTableSize; ++i)
        SinTable[i] = static_cast<int32_t>(std::trunc(std::sin(i * kAngleStep) * 256.0));
}

namespace {

// Signed 32-bit products and sums, wrapping as the 32-bit machine did rather
// than overflowing (which C++ leaves undefined for signed numbers).
inline int32_t Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// The mapping pixel by pixel, as written: the reference for the fast form.
void RotoZoomPlain(uint8_t* destination, const uint8_t* texture, int32_t a, int32_t cx,
                   int32_t cy, int32_t p, int32_t q) {
    const int32_t sn = SinTable[a & 255];
    const int32_t cs = CosTable[a & 255];
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 320; ++x) {
            // U = (cy - y)(sn + P) + (x - cx)(cs + Q), V = (y - cy)(cs + P) + (x - cx)(sn + Q)
            const int32_t dx = Add(x, Mul(cx, -1)), dy = Add(y, Mul(cy, -1));
            const int32_t u = Add(Mul(Mul(dy, -1), Add(sn, p)), Mul(dx, Add(cs, q)));
            const int32_t v = Add(Mul(dy, Add(cs, p)), Mul(dx, Add(sn, q)));
            // Arithmetic shifts (towards minus infinity); & 255 is mod 256.
            const int32_t row = ((v >> 8) + 128) & 255;
            const int32_t column = ((u >> 8) + 128) & 255;
            destination[y * 320 + x] = texture[row * 256 + column];
        }
    }
}

namespace {

// The start of the walk: U and V at pixel (0, 0), and their steps. The +128
// texels of the centre are folded into the start values once (0x8000 = 128 x
// 256), so that the texel address of a pixel is just bits 8..15 of U beside
// bits 8..15 of V: ((U >> 8) & 0xFF) | (V & 0xFF00).
struct Walk {
    uint32_t u0, v0;      // at pixel (0, 0)
    uint32_t du, dv;      // one pixel right
    uint32_t rowU, rowV;  // one row down
};

Walk StartWalk(int32_t a, int32_t cx, int32_t cy, int32_t p, int32_t q) {
    const uint32_t sn = static_cast<uint32_t>(SinTable[a & 255]);
    const uint32_t cs = static_cast<uint32_t>(CosTable[a & 255]);
    Walk w;
    w.du = cs + static_cast<uint32_t>(q);
    w.dv = sn + static_cast<uint32_t>(q);
    w.rowU = 0u - (sn + static_cast<uint32_t>(p));
    w.rowV = cs + static_cast<uint32_t>(p);
    w.u0 = static_cast<uint32_t>(cy) * (sn + static_cast<uint32_t>(p)) -
           static_cast<uint32_t>(cx) * w.du + 0x8000u;
    w.v0 = 0u - static_cast<uint32_t>(cy) * w.rowV - static_cast<uint32_t>(cx) * w.dv + 0x8000u;
    return w;
}

#if defined(__SSE2__)

// The frame in vertical strips of kStrip columns, each strip top to bottom,
// each strip row in two passes. The texel addresses of the strip row are
// formed eight at a time in 16-bit lanes (only bits 0..15 of U and V matter,
// so 16-bit arithmetic selects the same texels); then each pixel costs one
// address load and one texel load, and eight texels leave in one store.
// Forming the addresses one by one in scalar code costs more instructions
// per pixel than reading them back.
template <int kStrip>
void RotoZoomStrips(uint8_t* destination, const uint8_t* texture, const Walk& w) {
    alignas(16) uint16_t address[kStrip];
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i laneU = _mm_mullo_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(w.du)));
    const __m128i laneV = _mm_mullo_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(w.dv)));
    const __m128i du8 = _mm_set1_epi16(static_cast<int16_t>(w.du * 8));
    const __m128i dv8 = _mm_set1_epi16(static_cast<int16_t>(w.dv * 8));
    const __m128i rowByte = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    for (int x0 = 0; x0 < 320; x0 += kStrip) {
        uint32_t u0 = w.u0 + static_cast<uint32_t>(x0) * w.du;
        uint32_t v0 = w.v0 + static_cast<uint32_t>(x0) * w.dv;
        for (int y = 0; y < 200; ++y, u0 += w.rowU, v0 += w.rowV) {
            __m128i u = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(u0)), laneU);
            __m128i v = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(v0)), laneV);
            for (int x = 0; x < kStrip; x += 8) {
                _mm_store_si128(reinterpret_cast<__m128i*>(address + x),
                                _mm_or_si128(_mm_srli_epi16(u, 8), _mm_and_si128(v, rowByte)));
                u = _mm_add_epi16(u, du8);
                v = _mm_add_epi16(v, dv8);
            }
            uint8_t* out = destination + y * 320 + x0;
            for (int x = 0; x < kStrip; x += 8) {
                const uint16_t* i = address + x;
                // Little-endian: the first pixel is the lowest byte.
                const uint64_t eight =
                    uint64_t{texture[i[0]]} | uint64_t{texture[i[1]]} << 8 |
                    uint64_t{texture[i[2]]} << 16 | uint64_t{texture[i[3]]} << 24 |
                    uint64_t{texture[i[4]]} << 32 | uint64_t{texture[i[5]]} << 40 |
                    uint64_t{texture[i[6]]} << 48 | uint64_t{texture[i[7]]} << 56;
                std::memcpy(out + x, &eight, 8);
            }
        }
    }
}

#endif

}  // namespace

void RotoZoom(uint8_t* destination, const uint8_t* texture, int32_t a, int32_t cx, int32_t cy,
              int32_t p, int32_t q) {
    const Walk w = StartWalk(a, cx, cy, p, q);
#if defined(__SSE2__)
    // A texture row is 256 bytes, so a walk that runs mostly down the texture
    // meets a new cache line at nearly every pixel, and the lines of a whole
    // screen row (up to 320 of them, 256 bytes apart, on a quarter of the
    // cache's sets) do not stay in the first-level cache until the next row
    // comes back to them. Narrow strips keep each strip row's lines there.
    // A walk that runs mostly across the texture reads each line for many
    // pixels and does best with whole rows.
    const int32_t across = std::abs(static_cast<int32_t>(static_cast<int16_t>(w.du)));
    const int32_t down = std::abs(static_cast<int32_t>(static_cast<int16_t>(w.dv)));
    if (5 * down > 8 * across)
        RotoZoomStrips<64>(destination, texture, w);
    else
        RotoZoomStrips<320>(destination, texture, w);
#else
    uint32_t u0 = w.u0, v0 = w.v0;
    for (int y = 0; y < 200; ++y, u0 += w.rowU, v0 += w.rowV) {
        uint8_t* out = destination + y * 320;
        uint32_t u = u0, v = v0;
        for (int x = 0; x < 320; ++x, u += w.du, v += w.dv)
            out[x] = texture[((u >> 8) & 0xFF) | (v & 0xFF00)];
    }
#endif
}
