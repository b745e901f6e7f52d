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

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "gfx/cpu.h"

#if TELVO_X86
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 headers pass uninitialised vectors to the builtins
// of unmasked operations, and warn about themselves.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

// The fast forms. The running sum of the plain form is a chain of dependent
// additions, one per byte; here the window sums come from differences of a
// prefix sum, sum(j) = S(j + h) - S(j - h), which can be formed many at a
// time. All forms give the same bytes.
namespace {

#if TELVO_X86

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
// leaving 16 bits. Chunks keep the prefix in the first-level cache, and let
// blank stretches of the layer be passed over.
//
// The prefix is kept as two arrays, for the even and the odd positions, so
// that it can be formed from pairs of bytes without shuffling them into
// order; windows of an even length (r >= 2) then take both ends from the
// same array.
constexpr int kChunk = 4096;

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
#if TELVO_X86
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
#if TELVO_X86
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

#if TELVO_X86

// --- AVX2 and AVX-512. Both take the same three roads:
//  - exponent 1: the mean of two bytes, a vector of bytes at a time;
//  - exponents 2 to 8: a prefix of 16-bit words over a chunk of the layer,
//    allowed to wrap, since a window of up to 256 bytes sums to less than
//    2^16 and a difference of two wrapped prefixes is then still exact;
//  - exponents 9 and more (windows of 512 bytes and wider): the frame in
//    blocks of 256 bytes, each with a 16-bit prefix of its own (exact, as a
//    block sums to at most 65280) and the 32-bit total of the blocks before
//    it. The window of any exponent from 9 on is a whole number of blocks
//    wide, so both of its ends fall at the same place in their blocks as the
//    position itself, and for all positions of a block the blocks' part of
//    the sum is one number. A block whose windows together hold less than a
//    mean of 6 is passed over: most of a page that is fading out.

constexpr int kBlock = 256;
constexpr int kBlocks = kBytes / kBlock;  // 250; block 250 would begin at the frame's end
static_assert(kBlocks * kBlock == kBytes && kFirst % 64 == 0 && kEnd % 64 == 0);

// What the positions of one block need from the blocks their windows end in.
struct WideBlock {
    int start;             // the block's first byte in the frame
    int first, end;        // offsets of the positions drawn, within the block
    const uint16_t* high;  // 16-bit prefix of the block the windows end in
    const uint16_t* low;   // ... and of the one they begin in
    int32_t blocks;        // the sum of the whole blocks between
};

// Scratch space for the wide windows: each block's 16-bit prefix (one word
// more for the last block's total), the running total of the blocks, and
// the blocks that may be drawn.
struct WideSums {
    alignas(64) uint16_t within[kBytes + 64];
    int32_t before[kBlocks + 1];
    WideBlock plan[kBlocks];
    int planned;
};
WideSums& Wide() {
    static thread_local auto sums = std::make_unique<WideSums>();
    return *sums;
}

// Fills in the plan from `within` and `before`.
void PlanWideBlocks(WideSums& w, int32_t r) {
    alignas(64) static const uint16_t kNothing[kBlock] = {};
    const int span = (1 << (r - 1)) / kBlock;  // h, in blocks
    const int64_t visible = int64_t{6} << r;   // the smallest sum with a mean above 5
    w.planned = 0;
    for (int c = kFirst / kBlock; c * kBlock < kEnd; ++c) {
        const int high = c + span, low = c - span;
        // Bytes before the frame count as 0; those past it add nothing to
        // the frame's total.
        const int32_t highBlocks = w.before[std::min(high, kBlocks)];
        const int32_t lowBlocks = low < 0 ? 0 : w.before[low];
        if (w.before[std::min(high + 1, kBlocks)] - lowBlocks < visible) continue;
        WideBlock& b = w.plan[w.planned++];
        b.start = c * kBlock;
        b.first = std::max(b.start, static_cast<int>(kFirst)) - b.start;
        b.end = std::min(b.start + kBlock, static_cast<int>(kEnd)) - b.start;
        b.high = high >= kBlocks ? kNothing : w.within + high * kBlock;
        b.low = low < 0 ? kNothing : w.within + low * kBlock;
        b.blocks = highBlocks - lowBlocks;
    }
}

// ---------------- AVX2

// The running total of the 16 words of x: word i becomes words 0..i added.
TELVO_AVX2 inline __m256i ScanWords(__m256i x) {
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 2));
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 4));
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 8));
    // The low lane's total, to every word of the high lane.
    const __m256i totals = _mm256_shuffle_epi8(x, _mm256_set1_epi16(0x0F0E));
    return _mm256_add_epi16(x, _mm256_permute2x128_si256(totals, totals, 0x08));
}

// prefix[0] = 0, prefix[k + 1] = bytes 0..k added modulo 2^16, for k below
// `count` (a multiple of 16). Returns whether any byte was not 0.
TELVO_AVX2 bool PrefixWordsAvx2(const uint8_t* bytes, int count, uint16_t* prefix) {
    const __m256i lastWord = _mm256_set1_epi16(0x0F0E);
    __m256i carry = _mm256_setzero_si256();  // the running total, in every word
    __m128i any = _mm_setzero_si128();
    prefix[0] = 0;
    for (int k = 0; k < count; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        __m256i x = carry;
        // Blank stretches, most of a text layer, leave the total as it is.
        if (!_mm_testz_si128(b, b)) {
            any = _mm_or_si128(any, b);
            x = _mm256_add_epi16(ScanWords(_mm256_cvtepu8_epi16(b)), carry);
            carry = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, lastWord), 0xFF);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix + k + 1), x);
    }
    return !_mm_testz_si128(any, any);
}

// Lays 32 means over 32 destination bytes: a mean above 5 replaces the byte.
TELVO_AVX2 inline void Lay32(uint8_t* out, __m256i v) {
    const __m256i keep =
        _mm256_cmpeq_epi8(_mm256_subs_epu8(v, _mm256_set1_epi8(5)), _mm256_setzero_si256());
    if (_mm256_movemask_epi8(keep) == -1) return;
    __m256i* at = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(at, _mm256_blendv_epi8(v, _mm256_loadu_si256(at), keep));
}

// The means of 16 positions from two prefixes 2h apart.
TELVO_AVX2 inline __m256i Means16(const uint16_t* low, int twoH, __m128i shift) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + twoH));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low));
    return _mm256_srl_epi16(_mm256_sub_epi16(a, b), shift);
}

TELVO_AVX2 void BlurPairsAvx2(uint8_t* destination, const uint8_t* source) {
    const __m256i one = _mm256_set1_epi8(1);
    for (int j = kFirst; j < kEnd; j += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + j - 1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + j));
        // The rounded-up average less the bit that rounded it up.
        Lay32(destination + j, _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                                               _mm256_and_si256(_mm256_xor_si256(a, b), one)));
    }
}

TELVO_AVX2 void BlurNarrowAvx2(uint8_t* destination, const uint8_t* source, int32_t r) {
    const int h = 1 << (r - 1);
    alignas(32) uint16_t prefix[kChunk + 2 * 128 + 32];
    const __m128i shift = _mm_cvtsi32_si128(r);
    for (int j0 = kFirst; j0 < kEnd; j0 += kChunk) {
        const int n = std::min(kChunk, static_cast<int>(kEnd) - j0);  // a multiple of 64
        // The chunk's windows cover source bytes j0 - h .. j0 + n + h - 1;
        // rounded up to whole vectors this stays inside the frame (the last
        // chunk's reach ends at 63839).
        if (!PrefixWordsAvx2(source + j0 - h, (n + 2 * h + 15) & ~15, prefix)) continue;
        // Position j0 + i sees prefix[i + 2h] - prefix[i].
        for (int i = 0; i < n; i += 32) {
            const __m256i a = Means16(prefix + i, 2 * h, shift);
            const __m256i b = Means16(prefix + i + 16, 2 * h, shift);
            Lay32(destination + j0 + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
        }
    }
}

// The means of 8 positions of a wide window, in 32-bit lanes.
TELVO_AVX2 inline __m256i WideMeans8(const WideBlock& b, int t, __m256i blocks, __m128i shift) {
    const __m256i high =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.high + t)));
    const __m256i low =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.low + t)));
    return _mm256_srl_epi32(_mm256_add_epi32(blocks, _mm256_sub_epi32(high, low)), shift);
}

TELVO_AVX2 void BlurWideAvx2(uint8_t* destination, const uint8_t* source, int32_t r) {
    WideSums& w = Wide();
    w.before[0] = 0;
    for (int b = 0; b < kBlocks; ++b) {
        PrefixWordsAvx2(source + b * kBlock, kBlock, w.within + b * kBlock);
        w.before[b + 1] = w.before[b] + w.within[(b + 1) * kBlock];
    }
    PlanWideBlocks(w, r);
    const __m128i shift = _mm_cvtsi32_si128(r);
    // packus works within lanes: this puts the four groups of eight back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int k = 0; k < w.planned; ++k) {
        const WideBlock& b = w.plan[k];
        const __m256i blocks = _mm256_set1_epi32(b.blocks);
        for (int t = b.first; t < b.end; t += 32) {
            const __m256i words = _mm256_packus_epi32(WideMeans8(b, t, blocks, shift),
                                                      WideMeans8(b, t + 8, blocks, shift));
            const __m256i words2 = _mm256_packus_epi32(WideMeans8(b, t + 16, blocks, shift),
                                                       WideMeans8(b, t + 24, blocks, shift));
            Lay32(destination + b.start + t,
                  _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words2), order));
        }
    }
}

// ---------------- AVX-512

// The running total of the 32 words of x.
TELVO_AVX512 inline __m512i ScanWords(__m512i x) {
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 2));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 4));
    x = _mm512_add_epi16(x, _mm512_bslli_epi128(x, 8));
    // Each 128-bit lane holds its own running total; add the totals of the
    // lanes below it: t moved up one lane, plus that moved up one and two.
    const __m512i zero = _mm512_setzero_si512();
    const __m512i totals = _mm512_shuffle_epi8(x, _mm512_set1_epi16(0x0F0E));
    const __m512i up1 = _mm512_alignr_epi64(totals, zero, 6);
    const __m512i below = _mm512_add_epi16(
        up1,
        _mm512_add_epi16(_mm512_alignr_epi64(up1, zero, 6), _mm512_alignr_epi64(up1, zero, 4)));
    return _mm512_add_epi16(x, below);
}

// As PrefixWordsAvx2, `count` a multiple of 32.
TELVO_AVX512 bool PrefixWordsAvx512(const uint8_t* bytes, int count, uint16_t* prefix) {
    const __m512i lastWord = _mm512_set1_epi16(31);
    __m512i carry = _mm512_setzero_si512();
    __m256i any = _mm256_setzero_si256();
    prefix[0] = 0;
    for (int k = 0; k < count; k += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k));
        __m512i x = carry;
        if (!_mm256_testz_si256(b, b)) {
            any = _mm256_or_si256(any, b);
            x = _mm512_add_epi16(ScanWords(_mm512_cvtepu8_epi16(b)), carry);
            carry = _mm512_permutexvar_epi16(lastWord, x);
        }
        _mm512_storeu_si512(prefix + k + 1, x);
    }
    return !_mm256_testz_si256(any, any);
}

TELVO_AVX512 inline void Lay64(uint8_t* out, __m512i v) {
    const __mmask64 draw = _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(5));
    if (draw) _mm512_mask_storeu_epi8(out, draw, v);
}

TELVO_AVX512 void BlurPairsAvx512(uint8_t* destination, const uint8_t* source) {
    const __m512i one = _mm512_set1_epi8(1);
    for (int j = kFirst; j < kEnd; j += 64) {
        const __m512i a = _mm512_loadu_si512(source + j - 1);
        const __m512i b = _mm512_loadu_si512(source + j);
        Lay64(destination + j, _mm512_sub_epi8(_mm512_avg_epu8(a, b),
                                               _mm512_and_si512(_mm512_xor_si512(a, b), one)));
    }
}

TELVO_AVX512 inline __m512i Means32(const uint16_t* low, int twoH, __m128i shift) {
    return _mm512_srl_epi16(
        _mm512_sub_epi16(_mm512_loadu_si512(low + twoH), _mm512_loadu_si512(low)), shift);
}

TELVO_AVX512 void BlurNarrowAvx512(uint8_t* destination, const uint8_t* source, int32_t r) {
    const int h = 1 << (r - 1);
    alignas(64) uint16_t prefix[kChunk + 2 * 128 + 64];
    const __m128i shift = _mm_cvtsi32_si128(r);
    // The low byte of every word of two vectors, in order.
    alignas(64) uint8_t lowBytes[64];
    for (int k = 0; k < 64; ++k) lowBytes[k] = static_cast<uint8_t>(2 * k);
    const __m512i pick = _mm512_load_si512(lowBytes);
    for (int j0 = kFirst; j0 < kEnd; j0 += kChunk) {
        const int n = std::min(kChunk, static_cast<int>(kEnd) - j0);
        if (!PrefixWordsAvx512(source + j0 - h, (n + 2 * h + 31) & ~31, prefix)) continue;
        for (int i = 0; i < n; i += 64)
            Lay64(destination + j0 + i,
                  _mm512_permutex2var_epi8(Means32(prefix + i, 2 * h, shift), pick,
                                           Means32(prefix + i + 32, 2 * h, shift)));
    }
}

TELVO_AVX512 inline __m128i WideMeans16(const WideBlock& b, int t, __m512i blocks, __m128i shift) {
    const __m512i high =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.high + t)));
    const __m512i low =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.low + t)));
    return _mm512_cvtepi32_epi8(
        _mm512_srl_epi32(_mm512_add_epi32(blocks, _mm512_sub_epi32(high, low)), shift));
}

TELVO_AVX512 void BlurWideAvx512(uint8_t* destination, const uint8_t* source, int32_t r) {
    WideSums& w = Wide();
    w.before[0] = 0;
    for (int b = 0; b < kBlocks; ++b) {
        PrefixWordsAvx512(source + b * kBlock, kBlock, w.within + b * kBlock);
        w.before[b + 1] = w.before[b] + w.within[(b + 1) * kBlock];
    }
    PlanWideBlocks(w, r);
    const __m128i shift = _mm_cvtsi32_si128(r);
    for (int k = 0; k < w.planned; ++k) {
        const WideBlock& b = w.plan[k];
        const __m512i blocks = _mm512_set1_epi32(b.blocks);
        for (int t = b.first; t < b.end; t += 64) {
            __m512i v = _mm512_castsi128_si512(WideMeans16(b, t, blocks, shift));
            v = _mm512_inserti32x4(v, WideMeans16(b, t + 16, blocks, shift), 1);
            v = _mm512_inserti32x4(v, WideMeans16(b, t + 32, blocks, shift), 2);
            v = _mm512_inserti32x4(v, WideMeans16(b, t + 48, blocks, shift), 3);
            Lay64(destination + b.start + t, v);
        }
    }
}

#endif

}  // namespace

void BlurOverlayOn(gfx::VectorPath path, uint8_t* destination, const uint8_t* source,
                   int32_t r) {
    if (r <= 0 || r > kWidestVisible) return;
    switch (path) {
#if TELVO_X86
        case gfx::VectorPath::Sse2:
            if (r >= 10) return BlurWide(destination, source, r, true);
            return r == 1 ? BlurPairsSse2(destination, source)
                          : BlurNarrowSse2(destination, source, r);
        case gfx::VectorPath::Avx2:
            if (r >= 9) return BlurWideAvx2(destination, source, r);
            return r == 1 ? BlurPairsAvx2(destination, source)
                          : BlurNarrowAvx2(destination, source, r);
        case gfx::VectorPath::Avx512:
            if (r >= 9) return BlurWideAvx512(destination, source, r);
            return r == 1 ? BlurPairsAvx512(destination, source)
                          : BlurNarrowAvx512(destination, source, r);
#endif
        default:
            if (r >= 10) return BlurWide(destination, source, r, false);
            return BlurOverlayPlain(destination, source, r);
    }
}

void BlurOverlay(uint8_t* destination, const uint8_t* source, int32_t r) {
    BlurOverlayOn(gfx::BestVectorPath(), destination, source, r);
}
