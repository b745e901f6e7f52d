// The text blur: a text layer laid over a frame through a horizontal box
// blur. Both buffers are taken as one line of 64000 bytes, so a window that
// passes a row's end runs on into the next row.
//
// Position j (rows 1 to 198 only) sees the 2^r source bytes j - h .. j + h - 1,
// h = 2^(r - 1); where their mean rounded down is above 5 it replaces the
// destination byte. Windows of exponent 1 to 9 lie wholly inside the frame.
// Two cases the show can produce lie outside that range and are defined
// here, so that nothing outside the two 64000-byte buffers is ever read or
// written:
//  - r >= 10: source bytes beyond either end of the frame count as 0. The
//    windows keep widening and the means keep falling, so the text fades to
//    nothing as a page leaves;
//  - r <= 0: there is no window at all, and the destination is left as it is.
#include "gfx/blur.h"

#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t kFirst = 320;    // first position written (row 1)
constexpr int64_t kEnd = 63680;    // one past the last (row 198)
constexpr int64_t kBytes = 64000;

// The largest sum a window can hold is all 64000 bytes at 255, below 2^24;
// from r = 24 on no mean can reach 6 (and a shift that wide is not defined).
constexpr int32_t kWidestVisible = 23;

}  // namespace

// The running sum, a byte at a time: the reference for the fast form.
void BlurOverlayPlain(uint8_t* destination, const uint8_t* source, int32_t r) {
    if (r <= 0 || r > kWidestVisible) return;
    const int64_t h = int64_t{1} << (r - 1);
    auto at = [source](int64_t k) -> int64_t { return k >= 0 && k < kBytes ? source[k] : 0; };
    int64_t sum = 0;
    for (int64_t k = kFirst - h; k < kFirst + h; ++k) sum += at(k);
    for (int64_t j = kFirst; j < kEnd; ++j) {
        const int64_t v = sum >> r;
        if (v > 5) destination[j] = static_cast<uint8_t>(v);
        sum += at(j + h) - at(j - h);
    }
}

// The fast form. The running sum of the plain form is a chain of dependent
// additions, one per byte; here the window sums come from differences of a
// prefix sum, sum(j) = S(j + h) - S(j - h), which can be formed many at a
// time. Both forms give the same bytes.
namespace {

#if defined(__SSE2__)

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The running total of the eight 16-bit lanes, lane by lane:
// lane i becomes lanes 0..i added.
inline __m128i PrefixOfLanes16(__m128i x) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// The last 16-bit lane, in every lane.
inline __m128i LastLane16(__m128i x) {
    const __m128i high = _mm_shufflehi_epi16(x, 0xFF);
    return _mm_unpackhi_epi64(high, high);
}

// Lays 16 means (two vectors of eight 16-bit values, 0..255) over 16
// destination bytes: a mean above 5 replaces the byte.
inline void Lay16(uint8_t* out, __m128i meanLo, __m128i meanHi) {
    const __m128i v = _mm_packus_epi16(meanLo, meanHi);
    const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(5)), _mm_setzero_si128());
    Store(out, _mm_or_si128(_mm_and_si128(keep, Load(out)), _mm_andnot_si128(keep, v)));
}

// --- exponents 1 to 9: a chunk of positions at a time, prefixes in 16 bits.
//
// The prefix is allowed to wrap: a difference of two wrapped prefixes is
// still exact as long as the window sum itself fits in 16 bits, which holds
// up to a window of 256 bytes (256 x 255 = 65280). The window of 512 is
// taken as its two halves of 256, and their mean formed without leaving 16
// bits. Chunks keep the prefix in the first-level cache.
constexpr int kChunk = 1024;

// prefix[0] = 0, prefix[k + 1] = prefix[k] + bytes[k] modulo 2^16, for k <
// count (a multiple of 16).
void PrefixSums16(const uint8_t* bytes, int count, uint16_t* prefix) {
    const __m128i zero = _mm_setzero_si128();
    __m128i carry = zero;  // the running total, in every lane
    prefix[0] = 0;
    for (int k = 0; k < count; k += 16) {
        const __m128i x = Load(bytes + k);
        const __m128i lo = PrefixOfLanes16(_mm_unpacklo_epi8(x, zero));
        const __m128i hi = _mm_add_epi16(PrefixOfLanes16(_mm_unpackhi_epi8(x, zero)), LastLane16(lo));
        Store(prefix + k + 1, _mm_add_epi16(lo, carry));
        Store(prefix + k + 9, _mm_add_epi16(hi, carry));
        // The chain from one block to the next is this one addition.
        carry = _mm_add_epi16(carry, LastLane16(hi));
    }
}

void BlurNarrow(uint8_t* destination, const uint8_t* source, int32_t r) {
    const int h = 1 << (r - 1);
    alignas(16) uint16_t prefix[kChunk + 512 + 32];
    const __m128i shift = _mm_cvtsi32_si128(r < 9 ? r : 8);
    const __m128i one = _mm_set1_epi16(1);
    for (int j0 = kFirst; j0 < kEnd; j0 += kChunk) {
        const int n = kEnd - j0 < kChunk ? kEnd - j0 : kChunk;  // a multiple of 16
        // The chunk's windows cover source bytes j0 - h .. j0 + n + h - 1, all
        // inside the frame for r <= 9. Rounded up to whole blocks of 16 this
        // reaches at most 15 bytes further: still inside (the last chunk's
        // windows end at 63935).
        const uint8_t* base = source + j0 - h;
        const int span = (n + 2 * h + 15) & ~15;
        // Text covers a small part of the layer: where the source under a
        // whole chunk is blank every mean is 0 and nothing is written.
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < span; k += 16) any = _mm_or_si128(any, Load(base + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) continue;
        PrefixSums16(base, span, prefix);
        uint8_t* out = destination + j0;
        if (r < 9) {
            // prefix[i + 2h] - prefix[i] is the window of position j0 + i.
            for (int i = 0; i < n; i += 16) {
                const __m128i lo = _mm_sub_epi16(Load(prefix + i + 2 * h), Load(prefix + i));
                const __m128i hi = _mm_sub_epi16(Load(prefix + i + 8 + 2 * h), Load(prefix + i + 8));
                Lay16(out + i, _mm_srl_epi16(lo, shift), _mm_srl_epi16(hi, shift));
            }
        } else {
            // Two halves a and b of 256 bytes: (a + b) >> 9 is
            // ((a >> 1) + (b >> 1) + (a & b & 1)) >> 8.
            auto mean8 = [&](int i) {
                const __m128i mid = Load(prefix + i + 256);
                const __m128i a = _mm_sub_epi16(mid, Load(prefix + i));
                const __m128i b = _mm_sub_epi16(Load(prefix + i + 512), mid);
                const __m128i half = _mm_add_epi16(
                    _mm_add_epi16(_mm_srli_epi16(a, 1), _mm_srli_epi16(b, 1)),
                    _mm_and_si128(_mm_and_si128(a, b), one));
                return _mm_srl_epi16(half, shift);
            };
            for (int i = 0; i < n; i += 16) Lay16(out + i, mean8(i), mean8(i + 8));
        }
    }
}

#endif

// --- exponents 10 and more: one prefix over the whole frame, in 32 bits,
// with the indices that fall outside the frame held at its ends (bytes
// outside count as 0). Only the fade-out of a page comes here.

// prefix[0] = 0, prefix[k + 1] = prefix[k] + source[k], for k < 64000.
void PrefixSums32(const uint8_t* source, int32_t* prefix) {
    prefix[0] = 0;
#if defined(__SSE2__)
    static_assert(kBytes % 16 == 0);
    const __m128i zero = _mm_setzero_si128();
    __m128i carry = zero;
    for (int64_t k = 0; k < kBytes; k += 16) {
        const __m128i x = Load(source + k);
        // Sixteen bytes add up to at most 4080: their own prefix fits 16 bits.
        const __m128i lo = PrefixOfLanes16(_mm_unpacklo_epi8(x, zero));
        const __m128i hi = _mm_add_epi16(PrefixOfLanes16(_mm_unpackhi_epi8(x, zero)), LastLane16(lo));
        const __m128i p3 = _mm_unpackhi_epi16(hi, zero);
        Store(prefix + k + 1, _mm_add_epi32(_mm_unpacklo_epi16(lo, zero), carry));
        Store(prefix + k + 5, _mm_add_epi32(_mm_unpackhi_epi16(lo, zero), carry));
        Store(prefix + k + 9, _mm_add_epi32(_mm_unpacklo_epi16(hi, zero), carry));
        Store(prefix + k + 13, _mm_add_epi32(p3, carry));
        carry = _mm_add_epi32(carry, _mm_shuffle_epi32(p3, 0xFF));
    }
#else
    for (int64_t k = 0; k < kBytes; ++k) prefix[k + 1] = prefix[k] + source[k];
#endif
}

// Positions from..to-1, whose windows either all begin before the frame
// (kLowOutside) or all inside it, and all end past it (kHighOutside) or
// inside it.
template <bool kLowOutside, bool kHighOutside>
void LayWide(uint8_t* destination, const int32_t* prefix, int64_t h, int32_t r, int64_t from,
             int64_t to) {
    int64_t j = from;
#if defined(__SSE2__)
    const __m128i shift = _mm_cvtsi32_si128(r);
    const __m128i total = _mm_set1_epi32(prefix[kBytes]);
    auto mean4 = [&](int64_t at) {
        const __m128i high = kHighOutside ? total : Load(prefix + at + h);
        const __m128i low = kLowOutside ? _mm_setzero_si128() : Load(prefix + at - h);
        // The sums are not negative: a logical shift is the arithmetic one.
        return _mm_srl_epi32(_mm_sub_epi32(high, low), shift);
    };
    for (; j + 16 <= to; j += 16)
        Lay16(destination + j, _mm_packs_epi32(mean4(j), mean4(j + 4)),
              _mm_packs_epi32(mean4(j + 8), mean4(j + 12)));
#endif
    for (; j < to; ++j) {
        const int32_t high = kHighOutside ? prefix[kBytes] : prefix[j + h];
        const int32_t low = kLowOutside ? 0 : prefix[j - h];
        const int32_t v = (high - low) >> r;
        if (v > 5) destination[j] = static_cast<uint8_t>(v);
    }
}

void BlurWide(uint8_t* destination, const uint8_t* source, int32_t r) {
    static thread_local std::vector<int32_t> prefix(kBytes + 1);
    PrefixSums32(source, prefix.data());
    const int64_t h = int64_t{1} << (r - 1);
    // The positions fall into stretches where each end of the window is
    // either inside the frame or beyond it for the whole stretch.
    int64_t cuts[] = {kFirst, h, kBytes - h + 1, kEnd};
    for (int64_t& c : cuts) c = c < kFirst ? kFirst : (c > kEnd ? kEnd : c);
    if (cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
    for (int s = 0; s < 3; ++s) {
        const int64_t from = cuts[s], to = cuts[s + 1];
        if (from >= to) continue;
        const bool lowOutside = from - h < 0, highOutside = from + h > kBytes;
        if (lowOutside && highOutside)
            LayWide<true, true>(destination, prefix.data(), h, r, from, to);
        else if (lowOutside)
            LayWide<true, false>(destination, prefix.data(), h, r, from, to);
        else if (highOutside)
            LayWide<false, true>(destination, prefix.data(), h, r, from, to);
        else
            LayWide<false, false>(destination, prefix.data(), h, r, from, to);
    }
}

}  // namespace

void BlurOverlay(uint8_t* destination, const uint8_t* source, int32_t r) {
    if (r <= 0 || r > kWidestVisible) return;
    if (r >= 10) {
        BlurWide(destination, source, r);
        return;
    }
#if defined(__SSE2__)
    BlurNarrow(destination, source, r);
#else
    BlurOverlayPlain(destination, source, r);
#endif
}
