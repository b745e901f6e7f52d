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

#include "gfx/cpu.h"
#include "gfx/vga.h"

#if TELVO_X86
#include <immintrin.h>
#elif TELVO_SSE2
#include <emmintrin.h>
#endif
#if TELVO_SSE2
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

// The walk in its plain incremental form: the fallback where no vector
// instructions are known.
void RotoZoomRows(uint8_t* destination, const uint8_t* texture, const Walk& w) {
    uint32_t u0 = w.u0, v0 = w.v0;
    for (int y = 0; y < 200; ++y, u0 += w.rowU, v0 += w.rowV) {
        uint8_t* out = destination + y * 320;
        uint32_t u = u0, v = v0;
        for (int x = 0; x < 320; ++x, u += w.du, v += w.dv)
            out[x] = texture[((u >> 8) & 0xFF) | (v & 0xFF00)];
    }
}

#if TELVO_SSE2

// The vector forms take the frame in vertical strips, each strip top to
// bottom, each strip row in two passes. First the texel addresses of the
// strip row are formed many at a time in 16-bit lanes (only bits 0..15 of U
// and V matter, so 16-bit arithmetic selects the same texels); then each
// texel is read by its address. Forming the addresses one by one in scalar
// code costs more instructions per pixel than reading them back, and the
// processor's gathers are slower than the loads they stand for.
//
// The addresses of the next strip row are formed before those of this one
// are read: a narrow read of what a wide vector store has only just written
// waits for the store to reach the cache, and that wait cost more than the
// reads themselves.
//
// The paths differ in how many addresses one instruction forms, and in how
// the texels are put together: in a 64-bit register on SSE2; inserted into a
// vector register straight from memory where the processor has that, which
// saves a shift and an OR for each pixel.

using FormAddresses = void (*)(uint16_t* address, int count, uint32_t u0, uint32_t v0, uint32_t du,
                               uint32_t dv);
using LookUp = void (*)(uint8_t* out, const uint16_t* address, int count, const uint8_t* texture);

// The addresses of `count` pixels (a multiple of 32) from (u0, v0) on:
// bits 8..15 of U beside bits 8..15 of V.
inline void FormAddressesSse2(uint16_t* address, int count, uint32_t u0, uint32_t v0, uint32_t du,
                              uint32_t dv) {
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i u = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(u0)),
                              _mm_mullo_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(du))));
    __m128i v = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(v0)),
                              _mm_mullo_epi16(lane, _mm_set1_epi16(static_cast<int16_t>(dv))));
    const __m128i stepU = _mm_set1_epi16(static_cast<int16_t>(du * 8));
    const __m128i stepV = _mm_set1_epi16(static_cast<int16_t>(dv * 8));
    const __m128i rowByte = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    for (int x = 0; x < count; x += 8) {
        _mm_store_si128(reinterpret_cast<__m128i*>(address + x),
                        _mm_or_si128(_mm_srli_epi16(u, 8), _mm_and_si128(v, rowByte)));
        u = _mm_add_epi16(u, stepU);
        v = _mm_add_epi16(v, stepV);
    }
}

#if TELVO_X86
TELVO_AVX2 inline void FormAddressesAvx2(uint16_t* address, int count, uint32_t u0, uint32_t v0,
                                         uint32_t du, uint32_t dv) {
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i u =
        _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(u0)),
                         _mm256_mullo_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(du))));
    __m256i v =
        _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(v0)),
                         _mm256_mullo_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(dv))));
    const __m256i stepU = _mm256_set1_epi16(static_cast<int16_t>(du * 16));
    const __m256i stepV = _mm256_set1_epi16(static_cast<int16_t>(dv * 16));
    const __m256i rowByte = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    for (int x = 0; x < count; x += 16) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(address + x),
                           _mm256_or_si256(_mm256_srli_epi16(u, 8), _mm256_and_si256(v, rowByte)));
        u = _mm256_add_epi16(u, stepU);
        v = _mm256_add_epi16(v, stepV);
    }
}

TELVO_AVX512 inline void FormAddressesAvx512(uint16_t* address, int count, uint32_t u0, uint32_t v0,
                                             uint32_t du, uint32_t dv) {
    const __m512i lane =
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i u =
        _mm512_add_epi16(_mm512_set1_epi16(static_cast<int16_t>(u0)),
                         _mm512_mullo_epi16(lane, _mm512_set1_epi16(static_cast<int16_t>(du))));
    __m512i v =
        _mm512_add_epi16(_mm512_set1_epi16(static_cast<int16_t>(v0)),
                         _mm512_mullo_epi16(lane, _mm512_set1_epi16(static_cast<int16_t>(dv))));
    const __m512i stepU = _mm512_set1_epi16(static_cast<int16_t>(du * 32));
    const __m512i stepV = _mm512_set1_epi16(static_cast<int16_t>(dv * 32));
    const __m512i rowByte = _mm512_set1_epi16(static_cast<int16_t>(0xFF00));
    for (int x = 0; x < count; x += 32) {
        // (u >> 8) | (v & 0xFF00) in one three-input logic operation.
        _mm512_store_si512(address + x,
                           _mm512_ternarylogic_epi32(_mm512_srli_epi16(u, 8), v, rowByte, 0xF8));
        u = _mm512_add_epi16(u, stepU);
        v = _mm512_add_epi16(v, stepV);
    }
}
#endif

// The texels of `count` addresses (a multiple of 8), eight at a time, the
// first in the lowest byte.
void LookUpSse2(uint8_t* out, const uint16_t* address, int count, const uint8_t* texture) {
    for (int x = 0; x < count; x += 8) {
        const uint16_t* i = address + x;
        const uint64_t eight = uint64_t{texture[i[0]]} | uint64_t{texture[i[1]]} << 8 |
                               uint64_t{texture[i[2]]} << 16 | uint64_t{texture[i[3]]} << 24 |
                               uint64_t{texture[i[4]]} << 32 | uint64_t{texture[i[5]]} << 40 |
                               uint64_t{texture[i[6]]} << 48 | uint64_t{texture[i[7]]} << 56;
        std::memcpy(out + x, &eight, 8);
    }
}

#if TELVO_X86
// Sixteen at a time, the addresses read two at a time (AVX-512 has nothing
// better for this than AVX2).
TELVO_AVX2 inline void LookUpAvx2(uint8_t* out, const uint16_t* address, int count,
                                  const uint8_t* texture) {
    for (int x = 0; x < count; x += 16) {
        uint32_t i[8];
        std::memcpy(i, address + x, sizeof i);
        __m128i t = _mm_cvtsi32_si128(texture[i[0] & 0xFFFF]);
        t = _mm_insert_epi8(t, texture[i[0] >> 16], 1);
        t = _mm_insert_epi8(t, texture[i[1] & 0xFFFF], 2);
        t = _mm_insert_epi8(t, texture[i[1] >> 16], 3);
        t = _mm_insert_epi8(t, texture[i[2] & 0xFFFF], 4);
        t = _mm_insert_epi8(t, texture[i[2] >> 16], 5);
        t = _mm_insert_epi8(t, texture[i[3] & 0xFFFF], 6);
        t = _mm_insert_epi8(t, texture[i[3] >> 16], 7);
        t = _mm_insert_epi8(t, texture[i[4] & 0xFFFF], 8);
        t = _mm_insert_epi8(t, texture[i[4] >> 16], 9);
        t = _mm_insert_epi8(t, texture[i[5] & 0xFFFF], 10);
        t = _mm_insert_epi8(t, texture[i[5] >> 16], 11);
        t = _mm_insert_epi8(t, texture[i[6] & 0xFFFF], 12);
        t = _mm_insert_epi8(t, texture[i[6] >> 16], 13);
        t = _mm_insert_epi8(t, texture[i[7] & 0xFFFF], 14);
        t = _mm_insert_epi8(t, texture[i[7] >> 16], 15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), t);
    }
}
#endif

// A texture row is 256 bytes, so a walk that runs mostly down the texture
// meets a new cache line at nearly every pixel, and the lines of a whole
// screen row (up to 320 of them, 256 bytes apart, on a quarter of the
// cache's sets) do not stay in the first-level cache until the next row
// comes back to them. Narrow strips keep each strip row's lines there. A
// walk that runs mostly across the texture reads each line for many pixels
// and does best with whole rows.
int StripWidth(const Walk& w) {
    const int32_t across = std::abs(static_cast<int32_t>(static_cast<int16_t>(w.du)));
    const int32_t down = std::abs(static_cast<int32_t>(static_cast<int16_t>(w.dv)));
    return 5 * down > 8 * across ? 64 : 320;
}

// The walk strip by strip, for each path. Inlined into a function compiled
// for the path's instructions, the path's own steps are inlined into it.
template <FormAddresses kForm, LookUp kLookUp>
__attribute__((always_inline)) inline void RotoZoomStrips(uint8_t* destination,
                                                          const uint8_t* texture, const Walk& w) {
    const int strip = StripWidth(w);
    alignas(64) uint16_t address[2][320];
    for (int x0 = 0; x0 < 320; x0 += strip) {
        uint32_t u0 = w.u0 + static_cast<uint32_t>(x0) * w.du;
        uint32_t v0 = w.v0 + static_cast<uint32_t>(x0) * w.dv;
        kForm(address[0], strip, u0, v0, w.du, w.dv);
        for (int y = 0; y < 200; ++y) {
            u0 += w.rowU;
            v0 += w.rowV;
            if (y + 1 < 200) kForm(address[(y + 1) & 1], strip, u0, v0, w.du, w.dv);
            kLookUp(destination + y * 320 + x0, address[y & 1], strip, texture);
        }
    }
}

void RotoZoomSse2(uint8_t* destination, const uint8_t* texture, const Walk& w) {
    RotoZoomStrips<FormAddressesSse2, LookUpSse2>(destination, texture, w);
}
#if TELVO_X86
TELVO_AVX2 void RotoZoomAvx2(uint8_t* destination, const uint8_t* texture, const Walk& w) {
    RotoZoomStrips<FormAddressesAvx2, LookUpAvx2>(destination, texture, w);
}
TELVO_AVX512 void RotoZoomAvx512(uint8_t* destination, const uint8_t* texture, const Walk& w) {
    RotoZoomStrips<FormAddressesAvx512, LookUpAvx2>(destination, texture, w);
}
#endif

#endif

// A frame reads texels from all over the texture, in an order no prefetcher
// of the processor's can foresee. When other work since the last frame (the
// music, the text, the window) has pushed the texture out of the cache, each
// of those reads waits for memory, a few at a time, and the frame takes up
// to three times as long. Asked for at the start, line after line, the
// whole texture streams in side by side and is there before the walk needs
// it; when it is still in the cache the requests find it there and cost
// little. Into every level of the cache: the walk reads it at once.
void PrefetchTexture(const uint8_t* texture) {
    constexpr int kLine = 64;  // the smallest cache line of the processors we run on
    for (int k = 0; k < kTextureBytes; k += kLine) __builtin_prefetch(texture + k, 0, 3);
}

}  // namespace

void RotoZoomOn(gfx::VectorPath path, uint8_t* destination, const uint8_t* texture,
                int32_t a, int32_t cx, int32_t cy, int32_t p, int32_t q) {
    PrefetchTexture(texture);
    const Walk w = StartWalk(a, cx, cy, p, q);
    switch (path) {
#if TELVO_SSE2
        case gfx::VectorPath::Sse2:
            return RotoZoomSse2(destination, texture, w);
#endif
#if TELVO_X86
        case gfx::VectorPath::Avx2:
            return RotoZoomAvx2(destination, texture, w);
        case gfx::VectorPath::Avx512:
            return RotoZoomAvx512(destination, texture, w);
#endif
        default:
            return RotoZoomRows(destination, texture, w);
    }
}

void RotoZoom(uint8_t* destination, const uint8_t* texture, int32_t a, int32_t cx, int32_t cy,
              int32_t p, int32_t q) {
    RotoZoomOn(gfx::BestVectorPath(), destination, texture, a, cx, cy, p, q);
}
