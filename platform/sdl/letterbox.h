// Where a picture of a fixed shape goes in a window of any size.
#pragma once

namespace platform {

struct ViewRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// The largest rectangle of shape aspectW : aspectH that fits an output of
// outputW x outputH pixels, centred, with black bars on the two remaining
// sides. Empty for an empty output.
ViewRect LetterboxRect(int outputW, int outputH, int aspectW, int aspectH);

}  // namespace platform
