// The header of a WAV file of 16-bit stereo PCM, for the recordings.
#pragma once
#include <cstdint>

namespace studio {
constexpr int kWavHeaderBytes = 44;
// The 44 bytes for `frames` sample frames at `rate`.
void WavHeader(uint8_t* header, int rate, uint64_t frames);
}  // namespace studio
