// How a video recording is encoded: ffmpeg's command line for each form.
#pragma once
#include <string>
#include <vector>

#include "studio/options.h"

namespace studio {
// ffmpeg's arguments (without the program's name) for a video of `kind` in
// the form `options` ask for: the pictures (rgb24, 320 x 200, one a
// refresh) read from `pictures`, the sound (s16le stereo at `mixRate`) from
// `sound`, the video written to `output` (all three URLs).
std::vector<std::string> EncoderArguments(const Options& options, RecordKind kind, int mixRate,
                                          const std::string& pictures, const std::string& sound,
                                          const std::string& output);
}  // namespace studio
