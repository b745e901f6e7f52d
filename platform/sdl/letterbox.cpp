#include "platform/sdl/letterbox.h"

#include <cstdint>

namespace platform {

ViewRect LetterboxRect(int outputW, int outputH, int aspectW, int aspectH) {
    ViewRect r;
    if (outputW <= 0 || outputH <= 0 || aspectW <= 0 || aspectH <= 0) return r;
    // Compared in 64 bits: a 16k display times a large aspect term overflows 32.
    const int64_t wideBy = int64_t(outputW) * aspectH;
    const int64_t tallBy = int64_t(outputH) * aspectW;
    if (wideBy > tallBy) {
        // Wider than the picture: full height, bars left and right.
        r.h = outputH;
        r.w = static_cast<int>((tallBy + aspectH / 2) / aspectH);
    } else {
        // Taller (or exact): full width, bars above and below.
        r.w = outputW;
        r.h = static_cast<int>((wideBy + aspectW / 2) / aspectW);
    }
    if (r.w > outputW) r.w = outputW;
    if (r.h > outputH) r.h = outputH;
    r.x = (outputW - r.w) / 2;
    r.y = (outputH - r.h) / 2;
    return r;
}

}  // namespace platform
