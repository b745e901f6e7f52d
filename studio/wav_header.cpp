// The header of a WAV file of 16-bit stereo PCM.
#include "studio/wav_header.h"

#include <cstring>

namespace studio {

namespace {
void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// The canonical 44-byte header; the sizes are written again at the end. A
// WAV cannot say more than 4 GiB, so longer sound (over six hours at
// 44100 Hz) keeps the largest sizes it can say.
void WavHeader(uint8_t* h, int rate, uint64_t frames) {
    const uint64_t dataBytes64 = frames * 4;
    const uint32_t dataBytes =
        dataBytes64 > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes64);
    memcpy(h, "RIFF", 4);
    PutLe(h + 4, 36 + dataBytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLe(h + 16, 16, 4);               // the format chunk's size
    PutLe(h + 20, 1, 2);                // PCM
    PutLe(h + 22, 2, 2);                // stereo
    PutLe(h + 24, static_cast<uint32_t>(rate), 4);
    PutLe(h + 28, static_cast<uint32_t>(rate) * 4, 4);  // bytes a second
    PutLe(h + 32, 4, 2);                // bytes a frame
    PutLe(h + 34, 16, 2);               // bits a sample
    memcpy(h + 36, "data", 4);
    PutLe(h + 40, dataBytes, 4);
}

}  // namespace studio
