// What the text blur's forms share: the part of the frame they write, and
// the forms that live in a file of their own.
#pragma once
#include <cstdint>

#include "gfx/cpu.h"

namespace blur {

constexpr int64_t kFirst = 320;  // first position written (row 1)
constexpr int64_t kEnd = 63680;  // one past the last (row 198)
constexpr int64_t kBytes = 64000;

// The largest sum a window can hold is all 64000 bytes at 255, below 2^24;
// from r = 24 on no mean can reach 6 (and a shift that wide is not defined).
constexpr int32_t kWidestVisible = 23;

// The vector forms take the narrower windows a chunk of positions at a
// time: chunks keep the prefix in the first-level cache, and let blank
// stretches of the layer be passed over.
constexpr int kChunk = 4096;

#if TELVO_X86
// The AVX2 and AVX-512 forms (blur_avx.cpp), for r from 1 to
// kWidestVisible, called only where gfx::CanRun says the path runs.
TELVO_AVX2 void BlurAvx2(uint8_t* destination, const uint8_t* source, int32_t r);
TELVO_AVX512 void BlurAvx512(uint8_t* destination, const uint8_t* source, int32_t r);
#endif

}  // namespace blur
