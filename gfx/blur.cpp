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

#include "gfx/blur_forms.h"
#include "gfx/cpu.h"

#if TELVO_X86
#include <immintrin.h>
#elif TELVO_SSE2
#include <emmintrin.h>
#endif

using blur::kBytes;
using blur::kChunk;
using blur::kEnd;
using blur::kFirst;
using blur::kWidestVisible;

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

// The fast forms. The running sum of the plain form is a chain of dependent
// additions, one per byte; here the window sums come from differences of a
// prefix sum, sum(j) = S(j + h) - S(j - h), which can be formed many at a
// time. All forms give the same bytes. The SSE2 forms are here; the AVX2
// and AVX-512 forms, written once over the width of a vector, are in
// blur_avx.cpp.
namespace {

#if TELVO_SSE2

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

// Lays 16 means over 16 destination bytes: a mean above 5 replaces the
// byte. Where none does (most of a layer is blank) the bytes are not touched.
inline void Lay16(uint8_t* out, __m128i v) {
    const __m128i keep = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(5)), _mm_setzero_si128());
    if (_mm_movemask_epi8(keep) == 0xFFFF) return;
    Store(out, _mm_or_si128(_mm_and_si128(keep, Load(out)), _mm_andnot_si128(keep, v)));
}

// Exponent 1, the sharp text that a page shows for most of its time: the
// mean of two bytes a and b rounded down is (a & b) + ((a ^ b) >> 1), formed
// sixteen bytes at a time without leaving 8 bits.
void BlurPairsSse2(uint8_t* destination, const uint8_t* source) {
    const __m128i low7 = _mm_set1_epi8(0x7F);
    for (int64_t j = kFirst; j < kEnd; j += 16) {
        const __m128i a = Load(source + j - 1), b = Load(source + j);
        const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(a, b), 1), low7);
        Lay16(destination + j, _mm_add_epi8(_mm_and_si128(a, b), half));
    }
}

// --- exponents 2 to 9: a chunk of positions at a time, prefixes in 16 bits.
//
// The prefix is allowed to wrap: a difference of two wrapped prefixes is
// still exact as long as the window sum itself fits in 16 bits, which holds
// up to a window of 256 bytes (256 x 255 = 65280). A window of 512 bytes of
// any value is taken as its two halves of 256, and their mean formed without
// leaving 16 bits.
//
// The prefix is kept as two arrays, for the even and the odd positions, so
// that it can be formed from pairs of bytes without shuffling them into
// order; windows of an even length (r >= 2) then take both ends from the
// same array.
struct SplitPrefix {
    // even[m] = bytes 0 .. 2m added (S(2m + 1)), odd[m] = bytes 0 .. 2m + 1
    // (S(2m + 2)), modulo 2^16. odd[-1] = S(0) = 0 is kept before odd[0].
    alignas(16) uint16_t evenStore[kChunk / 2 + 256 + 16];
    alignas(16) uint16_t oddStore[8 + kChunk / 2 + 256 + 16];
    uint16_t* even = evenStore;
    uint16_t* odd = oddStore + 8;
};

// Fills the split prefix of `count` bytes (a multiple of 16).
void PrefixSums16(const uint8_t* bytes, int count, SplitPrefix& prefix) {
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    __m128i carry = _mm_setzero_si128();  // the running total, in every lane
    prefix.odd[-1] = 0;
    for (int k = 0; k < count; k += 16) {
        const __m128i x = Load(bytes + k);
        // Blank blocks, most of a text layer, leave the total as it is.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF) {
            _mm_store_si128(reinterpret_cast<__m128i*>(prefix.odd + k / 2), carry);
            _mm_store_si128(reinterpret_cast<__m128i*>(prefix.even + k / 2), carry);
            continue;
        }
        const __m128i second = _mm_srli_epi16(x, 8);  // bytes 2m + 1
        __m128i pairs = _mm_add_epi16(_mm_and_si128(x, lowByte), second);
        // The running total of the eight pairs: within each half of the
        // register by 64-bit shifts, then the low half's total into the high.
        pairs = _mm_add_epi16(pairs, _mm_slli_epi64(pairs, 16));
        pairs = _mm_add_epi16(pairs, _mm_slli_epi64(pairs, 32));
        pairs = _mm_add_epi16(pairs, _mm_slli_si128(_mm_shufflelo_epi16(pairs, 0xFF), 8));
        const __m128i odds = _mm_add_epi16(pairs, carry);
        _mm_store_si128(reinterpret_cast<__m128i*>(prefix.odd + k / 2), odds);
        _mm_store_si128(reinterpret_cast<__m128i*>(prefix.even + k / 2),
                        _mm_sub_epi16(odds, second));
        // The chain from one block to the next is this one addition.
        carry = _mm_add_epi16(carry, LastLane16(pairs));
    }
}

// Exponents 2 to 9.
void BlurNarrowSse2(uint8_t* destination, const uint8_t* source, int32_t r) {
    const int h = 1 << (r - 1);
    const int half = h / 2;  // h counted in pairs
    SplitPrefix prefix;
    const __m128i shift = _mm_cvtsi32_si128(r);
    const __m128i shiftHalves = _mm_cvtsi32_si128(8);
    const __m128i one = _mm_set1_epi16(1);
    for (int j0 = kFirst; j0 < kEnd; j0 += kChunk) {
        const int n = kEnd - j0 < kChunk ? kEnd - j0 : kChunk;  // a multiple of 16
        // The chunk's windows cover source bytes j0 - h .. j0 + n + h - 1, all
        // inside the frame for r <= 9. Rounded up to whole blocks of 16 this
        // reaches at most 15 bytes further: still inside (the last chunk's
        // windows end at 63935).
        const uint8_t* base = source + j0 - h;
        const int span = (n + 2 * h + 15) & ~15;
        // Where the source under a whole chunk is blank every mean is 0 and
        // nothing is written.
        __m128i any = _mm_setzero_si128();
        for (int k = 0; k < span; k += 16) any = _mm_or_si128(any, Load(base + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) continue;
        PrefixSums16(base, span, prefix);
        // Position j0 + 2m + e (e = 0, 1) sees the prefix difference
        // S(2m + e + 2h) - S(2m + e): odd[m + h - 1] - odd[m - 1] for the even
        // positions, even[m + h] - even[m] for the odd ones. Sixteen
        // positions are eight pairs m.
        uint8_t* out = destination + j0;
        // Means of the eight even and the eight odd positions, as bytes side
        // by side in their order.
        auto interleave = [](__m128i evenMeans, __m128i oddMeans) {
            return _mm_or_si128(evenMeans, _mm_slli_epi16(oddMeans, 8));
        };
        // A window of 512 bytes below 128 each sums to less than 2^16 and
        // needs no halves; the text shades (7 to 31) always are.
        const bool fits16 = r < 9 || _mm_movemask_epi8(any) == 0;
        if (fits16) {
            for (int i = 0; i < n; i += 16) {
                const int m = i / 2;
                const __m128i e =
                    _mm_sub_epi16(Load(prefix.odd + m + h - 1), Load(prefix.odd + m - 1));
                const __m128i o = _mm_sub_epi16(Load(prefix.even + m + h), Load(prefix.even + m));
                Lay16(out + i, interleave(_mm_srl_epi16(e, shift), _mm_srl_epi16(o, shift)));
            }
        } else {
            // Two halves a and b of 256 bytes: (a + b) >> 9 is
            // ((a + b) >> 1) >> 8, and (a + b) >> 1 is their rounded-up
            // average less the bit that rounded it up, (a ^ b) & 1.
            auto mean8 = [&](const uint16_t* p) {
                const __m128i mid = Load(p + half);
                const __m128i a = _mm_sub_epi16(mid, Load(p));
                const __m128i b = _mm_sub_epi16(Load(p + h), mid);
                const __m128i sum = _mm_sub_epi16(_mm_avg_epu16(a, b),
                                                  _mm_and_si128(_mm_xor_si128(a, b), one));
                return _mm_srl_epi16(sum, shiftHalves);
            };
            for (int i = 0; i < n; i += 16) {
                const int m = i / 2;
                Lay16(out + i, interleave(mean8(prefix.odd + m - 1), mean8(prefix.even + m)));
            }
        }
    }
}

#endif

// --- exponents 10 and more: one prefix over the whole frame, in 32 bits,
// with the indices that fall outside the frame held at its ends (bytes
// outside count as 0). Only the fade-out of a page comes here.

// prefix[0] = 0, prefix[k + 1] = prefix[k] + source[k], for k < 64000;
// with SSE2 where `vector` says so, in plain code otherwise (the plain path
// is the one other processors take, and is tested here as such).
void PrefixSums32(const uint8_t* source, int32_t* prefix, bool vector) {
    prefix[0] = 0;
#if TELVO_SSE2
    if (vector) {
        static_assert(kBytes % 16 == 0);
        const __m128i zero = _mm_setzero_si128();
        __m128i carry = zero;
        for (int64_t k = 0; k < kBytes; k += 16) {
            const __m128i x = Load(source + k);
            // Sixteen bytes add up to at most 4080: their own prefix fits 16 bits.
            const __m128i lo = PrefixOfLanes16(_mm_unpacklo_epi8(x, zero));
            const __m128i hi =
                _mm_add_epi16(PrefixOfLanes16(_mm_unpackhi_epi8(x, zero)), LastLane16(lo));
            const __m128i p3 = _mm_unpackhi_epi16(hi, zero);
            Store(prefix + k + 1, _mm_add_epi32(_mm_unpacklo_epi16(lo, zero), carry));
            Store(prefix + k + 5, _mm_add_epi32(_mm_unpackhi_epi16(lo, zero), carry));
            Store(prefix + k + 9, _mm_add_epi32(_mm_unpacklo_epi16(hi, zero), carry));
            Store(prefix + k + 13, _mm_add_epi32(p3, carry));
            carry = _mm_add_epi32(carry, _mm_shuffle_epi32(p3, 0xFF));
        }
        return;
    }
#endif
    (void)vector;
    for (int64_t k = 0; k < kBytes; ++k) prefix[k + 1] = prefix[k] + source[k];
}

// Positions from..to-1, whose windows either all begin before the frame
// (kLowOutside) or all inside it, and all end past it (kHighOutside) or
// inside it.
template <bool kLowOutside, bool kHighOutside>
void LayWide(uint8_t* destination, const int32_t* prefix, int64_t h, int32_t r, int64_t from,
             int64_t to, bool vector) {
    int64_t j = from;
#if TELVO_SSE2
    const __m128i shift = _mm_cvtsi32_si128(r);
    const __m128i total = _mm_set1_epi32(prefix[kBytes]);
    auto mean4 = [&](int64_t at) {
        const __m128i high = kHighOutside ? total : Load(prefix + at + h);
        const __m128i low = kLowOutside ? _mm_setzero_si128() : Load(prefix + at - h);
        // The sums are not negative: a logical shift is the arithmetic one.
        return _mm_srl_epi32(_mm_sub_epi32(high, low), shift);
    };
    for (; vector && j + 16 <= to; j += 16)
        Lay16(destination + j, _mm_packus_epi16(_mm_packs_epi32(mean4(j), mean4(j + 4)),
                                                _mm_packs_epi32(mean4(j + 8), mean4(j + 12))));
#endif
    (void)vector;
    for (; j < to; ++j) {
        const int32_t high = kHighOutside ? prefix[kBytes] : prefix[j + h];
        const int32_t low = kLowOutside ? 0 : prefix[j - h];
        const int32_t v = (high - low) >> r;
        if (v > 5) destination[j] = static_cast<uint8_t>(v);
    }
}

void BlurWide(uint8_t* destination, const uint8_t* source, int32_t r, bool vector) {
    static thread_local std::vector<int32_t> prefix(kBytes + 1);
    PrefixSums32(source, prefix.data(), vector);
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
            LayWide<true, true>(destination, prefix.data(), h, r, from, to, vector);
        else if (lowOutside)
            LayWide<true, false>(destination, prefix.data(), h, r, from, to, vector);
        else if (highOutside)
            LayWide<false, true>(destination, prefix.data(), h, r, from, to, vector);
        else
            LayWide<false, false>(destination, prefix.data(), h, r, from, to, vector);
    }
}

}  // namespace

void BlurOverlayOn(gfx::VectorPath path, uint8_t* destination, const uint8_t* source,
                   int32_t r) {
    if (r <= 0 || r > kWidestVisible) return;
    switch (path) {
#if TELVO_SSE2
        case gfx::VectorPath::Sse2:
            if (r >= 10) return BlurWide(destination, source, r, true);
            return r == 1 ? BlurPairsSse2(destination, source)
                          : BlurNarrowSse2(destination, source, r);
#endif
#if TELVO_X86
        case gfx::VectorPath::Avx2:
            return blur::BlurAvx2(destination, source, r);
        case gfx::VectorPath::Avx512:
            return blur::BlurAvx512(destination, source, r);
#endif
        default:
            if (r >= 10) return BlurWide(destination, source, r, false);
            return BlurOverlayPlain(destination, source, r);
    }
}

void BlurOverlay(uint8_t* destination, const uint8_t* source, int32_t r) {
    BlurOverlayOn(gfx::BestVectorPath(), destination, source, r);
}
