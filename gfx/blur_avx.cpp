// The text blur's AVX2 and AVX-512 forms, written once over the width of a
// vector. Both take the same three roads:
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
#include "gfx/blur_forms.h"

#if TELVO_X86

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 headers pass uninitialised vectors to the builtins
// of unmasked operations, and warn about themselves.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace blur {

namespace {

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

// ---------------- the steps of each width
//
// The roads further down are written once, over kWidth, the width of a
// vector in bytes; these are the steps in which the widths differ, each
// declared once and then given for AVX2 (32 bytes) and AVX-512 (64 bytes)
// side by side.
// They take vectors only by reference: the roads that call them are
// compiled for no particular processor until they are inlined into a
// function that is, and a vector passed by value across such a call would
// not be passed the way the step expects.

template <int kWidth> struct VectorOf;
template <> struct VectorOf<32> { using Type = __m256i; };
template <> struct VectorOf<64> { using Type = __m512i; };
template <int kWidth> using Vector = typename VectorOf<kWidth>::Type;

// The bytes of half a vector, as the words of one; false, with nothing
// formed, where all of them are 0.
template <int kWidth> bool Widen(const uint8_t* bytes, Vector<kWidth>& words);
template <> TELVO_AVX2 inline bool Widen<32>(const uint8_t* bytes, __m256i& words) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    if (_mm_testz_si128(b, b)) return false;
    words = _mm256_cvtepu8_epi16(b);
    return true;
}
template <> TELVO_AVX512 inline bool Widen<64>(const uint8_t* bytes, __m512i& words) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    if (_mm256_testz_si256(b, b)) return false;
    words = _mm512_cvtepu8_epi16(b);
    return true;
}

// The running total of the words of x, from `carry` on: word i becomes
// carry and words 0..i added. Carry becomes the last of them, in every word.
template <int kWidth> void Scan(Vector<kWidth>& x, Vector<kWidth>& carry);
template <> TELVO_AVX2 inline void Scan<32>(__m256i& x, __m256i& carry) {
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 2));
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 4));
    x = _mm256_add_epi16(x, _mm256_bslli_epi128(x, 8));
    // The low lane's total, to every word of the high lane.
    const __m256i lastWord = _mm256_set1_epi16(0x0F0E);
    const __m256i totals = _mm256_shuffle_epi8(x, lastWord);
    const __m256i below = _mm256_permute2x128_si256(totals, totals, 0x08);
    x = _mm256_add_epi16(carry, _mm256_add_epi16(x, below));
    carry = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, lastWord), 0xFF);
}
template <> TELVO_AVX512 inline void Scan<64>(__m512i& x, __m512i& carry) {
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
    x = _mm512_add_epi16(carry, _mm512_add_epi16(x, below));
    carry = _mm512_permutexvar_epi16(_mm512_set1_epi16(31), x);
}

// Lays a vector of means over the destination bytes: a mean above 5
// replaces the byte. Where none does (most of a layer is blank) the bytes
// are not touched.
TELVO_AVX2 inline void Lay(uint8_t* out, __m256i v) {
    const __m256i keep =
        _mm256_cmpeq_epi8(_mm256_subs_epu8(v, _mm256_set1_epi8(5)), _mm256_setzero_si256());
    if (_mm256_movemask_epi8(keep) == -1) return;
    __m256i* at = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(at, _mm256_blendv_epi8(v, _mm256_loadu_si256(at), keep));
}
TELVO_AVX512 inline void Lay(uint8_t* out, __m512i v) {
    const __mmask64 draw = _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(5));
    if (draw) _mm512_mask_storeu_epi8(out, draw, v);
}

// Exponent 1: the means of the bytes at[k - 1] and at[k], rounded down,
// laid over out[k]. The mean is their rounded-up average less the bit that
// rounded it up.
template <int kWidth> void LayPairs(uint8_t* out, const uint8_t* at);
template <> TELVO_AVX2 inline void LayPairs<32>(uint8_t* out, const uint8_t* at) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    Lay(out, _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                             _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1))));
}
template <> TELVO_AVX512 inline void LayPairs<64>(uint8_t* out, const uint8_t* at) {
    const __m512i a = _mm512_loadu_si512(at - 1), b = _mm512_loadu_si512(at);
    Lay(out, _mm512_sub_epi8(_mm512_avg_epu8(a, b),
                             _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi8(1))));
}

// Exponents 2 to 8: the means of a vector of positions, position k seeing
// low[k + 2h] - low[k], laid over out[k].
TELVO_AVX2 inline __m256i Means16(const uint16_t* low, int twoH, __m128i shift) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + twoH));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low));
    return _mm256_srl_epi16(_mm256_sub_epi16(a, b), shift);
}
TELVO_AVX512 inline __m512i Means32(const uint16_t* low, int twoH, __m128i shift) {
    return _mm512_srl_epi16(
        _mm512_sub_epi16(_mm512_loadu_si512(low + twoH), _mm512_loadu_si512(low)), shift);
}
template <int kWidth> void LayNarrow(uint8_t* out, const uint16_t* low, int twoH, __m128i shift);
template <>
TELVO_AVX2 inline void LayNarrow<32>(uint8_t* out, const uint16_t* low, int twoH, __m128i shift) {
    // packus works within 128-bit lanes (the means are below 256, so its
    // saturation never acts): the permute puts the quarters back in order.
    const __m256i means =
        _mm256_packus_epi16(Means16(low, twoH, shift), Means16(low + 16, twoH, shift));
    Lay(out, _mm256_permute4x64_epi64(means, 0xD8));
}
// The low byte of every word of two vectors, in order.
alignas(64) constexpr auto kLowBytes = [] {
    std::array<uint8_t, 64> pick{};
    for (int k = 0; k < 64; ++k) pick[k] = static_cast<uint8_t>(2 * k);
    return pick;
}();
template <>
TELVO_AVX512 inline void LayNarrow<64>(uint8_t* out, const uint16_t* low, int twoH, __m128i shift) {
    Lay(out, _mm512_permutex2var_epi8(Means32(low, twoH, shift),
                                      _mm512_load_si512(kLowBytes.data()),
                                      Means32(low + 32, twoH, shift)));
}

// Exponents 9 and more: the means of a vector of block b's positions from
// t on, laid over out.
TELVO_AVX2 inline __m256i WideMeans8(const WideBlock& b, int t, __m256i blocks, __m128i shift) {
    const __m256i high =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.high + t)));
    const __m256i low =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b.low + t)));
    return _mm256_srl_epi32(_mm256_add_epi32(blocks, _mm256_sub_epi32(high, low)), shift);
}
TELVO_AVX512 inline __m128i WideMeans16(const WideBlock& b, int t, __m512i blocks, __m128i shift) {
    const __m512i high =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.high + t)));
    const __m512i low =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.low + t)));
    return _mm512_cvtepi32_epi8(
        _mm512_srl_epi32(_mm512_add_epi32(blocks, _mm512_sub_epi32(high, low)), shift));
}
template <int kWidth> void LayWide(uint8_t* out, const WideBlock& b, int t, __m128i shift);
template <>
TELVO_AVX2 inline void LayWide<32>(uint8_t* out, const WideBlock& b, int t, __m128i shift) {
    const __m256i blocks = _mm256_set1_epi32(b.blocks);
    const __m256i words = _mm256_packus_epi32(WideMeans8(b, t, blocks, shift),
                                              WideMeans8(b, t + 8, blocks, shift));
    const __m256i words2 = _mm256_packus_epi32(WideMeans8(b, t + 16, blocks, shift),
                                               WideMeans8(b, t + 24, blocks, shift));
    // packus works within lanes: this puts the four groups of eight back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    Lay(out, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words2), order));
}
template <>
TELVO_AVX512 inline void LayWide<64>(uint8_t* out, const WideBlock& b, int t, __m128i shift) {
    const __m512i blocks = _mm512_set1_epi32(b.blocks);
    __m512i v = _mm512_castsi128_si512(WideMeans16(b, t, blocks, shift));
    v = _mm512_inserti32x4(v, WideMeans16(b, t + 16, blocks, shift), 1);
    v = _mm512_inserti32x4(v, WideMeans16(b, t + 32, blocks, shift), 2);
    v = _mm512_inserti32x4(v, WideMeans16(b, t + 48, blocks, shift), 3);
    Lay(out, v);
}

// ---------------- the roads, once for both widths
//
// Each is inlined into a function compiled for the width's instructions,
// and the width's steps are inlined into that.

// prefix[0] = 0, prefix[k + 1] = bytes 0..k added modulo 2^16, for k below
// `count` (a multiple of half a vector). Returns whether any byte was not 0.
template <int kWidth>
__attribute__((always_inline)) inline bool PrefixWords(const uint8_t* bytes, int count,
                                                       uint16_t* prefix) {
    Vector<kWidth> carry{};  // the running total, in every word
    Vector<kWidth> words;
    bool any = false;
    prefix[0] = 0;
    for (int k = 0; k < count; k += kWidth / 2) {
        // Blank stretches, most of a text layer, leave the total as it is.
        if (Widen<kWidth>(bytes + k, words)) {
            any = true;
            Scan<kWidth>(words, carry);
            std::memcpy(prefix + k + 1, &words, kWidth);
        } else {
            std::memcpy(prefix + k + 1, &carry, kWidth);
        }
    }
    return any;
}

template <int kWidth>
__attribute__((always_inline)) inline void BlurPairs(uint8_t* destination, const uint8_t* source) {
    for (int j = kFirst; j < kEnd; j += kWidth) LayPairs<kWidth>(destination + j, source + j);
}

template <int kWidth>
__attribute__((always_inline)) inline void BlurNarrow(uint8_t* destination, const uint8_t* source,
                                                      int32_t r) {
    const int h = 1 << (r - 1);
    alignas(64) uint16_t prefix[kChunk + 2 * 128 + 64];
    const __m128i shift = _mm_cvtsi32_si128(r);
    for (int j0 = kFirst; j0 < kEnd; j0 += kChunk) {
        const int n = std::min(kChunk, static_cast<int>(kEnd) - j0);  // a multiple of 64
        // The chunk's windows cover source bytes j0 - h .. j0 + n + h - 1;
        // rounded up to whole half vectors this stays inside the frame (the
        // last chunk's reach ends at byte 63807 at the most).
        const int count = (n + 2 * h + kWidth / 2 - 1) & ~(kWidth / 2 - 1);
        if (!PrefixWords<kWidth>(source + j0 - h, count, prefix)) continue;
        for (int i = 0; i < n; i += kWidth)
            LayNarrow<kWidth>(destination + j0 + i, prefix + i, 2 * h, shift);
    }
}

template <int kWidth>
__attribute__((always_inline)) inline void BlurBlocks(uint8_t* destination, const uint8_t* source,
                                                      int32_t r) {
    WideSums& w = Wide();
    w.before[0] = 0;
    for (int b = 0; b < kBlocks; ++b) {
        PrefixWords<kWidth>(source + b * kBlock, kBlock, w.within + b * kBlock);
        w.before[b + 1] = w.before[b] + w.within[(b + 1) * kBlock];
    }
    PlanWideBlocks(w, r);
    const __m128i shift = _mm_cvtsi32_si128(r);
    for (int k = 0; k < w.planned; ++k) {
        const WideBlock& b = w.plan[k];
        for (int t = b.first; t < b.end; t += kWidth)
            LayWide<kWidth>(destination + b.start + t, b, t, shift);
    }
}

template <int kWidth>
__attribute__((always_inline)) inline void BlurVectors(uint8_t* destination,
                                                       const uint8_t* source, int32_t r) {
    if (r >= 9) return BlurBlocks<kWidth>(destination, source, r);
    if (r == 1) return BlurPairs<kWidth>(destination, source);
    BlurNarrow<kWidth>(destination, source, r);
}

}  // namespace

TELVO_AVX2 void BlurAvx2(uint8_t* destination, const uint8_t* source, int32_t r) {
    BlurVectors<32>(destination, source, r);
}
TELVO_AVX512 void BlurAvx512(uint8_t* destination, const uint8_t* source, int32_t r) {
    BlurVectors<64>(destination, source, r);
}

}  // namespace blur

#endif
