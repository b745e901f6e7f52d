// The command line: the program's camera and bench.
#pragma once
#include <string>
#include <vector>

#include "platform/platform.h"

namespace studio {

using platform::KeyEvent;
struct Screenshot {
    int64_t refresh;
    std::string file;
};
// How a video recording is encoded.
enum class VideoForm {
    Standard,  // crisp pixels at twice the size, for sites and ordinary players
    Compact,   // smaller, for passing around
    Lossless,  // every pixel and sample as made, for archiving (Matroska)
};
struct Options {
    bool headless = false;
    bool virtualClock = false;
    std::string sound;          // "" = ask in the set-up dialog, "auto", "none" or a device name
    std::vector<KeyEvent> keys;  // sorted by refresh, in the order given
    std::vector<Screenshot> screenshots;
    std::string trace;   // CSV file, one line per refresh
    std::string record;  // .wav = sound alone; .mp4, .mkv, .mov or no extension = video through ffmpeg
    bool monitor = false;
    std::string data;    // run directory; "" = current directory
    // --length: the run ends as after Esc (status 255) at this refresh, or
    // when the song first reaches this position; -1 = no end of its own.
    int64_t lengthRefreshes = -1;
    int lengthPosition = -1;
    // The video's form, its size (320 x 240 times videoScale; 0 = the
    // form's own) and 60 frames a second instead of the refresh rate.
    VideoForm videoForm = VideoForm::Standard;
    int videoScale = 0;
    bool video60 = false;
};

// Fills `options`. Returns -1 to run, or the exit status to end with at once
// (0 after --help, 64 after a bad option, with its one-line reason).
int ParseOptions(int argc, char** argv, Options& options);
// What the platform is told of them.
platform::Settings SettingsOf(const Options& options);
// What --record makes of a file name, by its extension (in any case).
enum class RecordKind { None, Wav, Mp4, QuickTime, Matroska, Unknown };
RecordKind RecordKindOf(const std::string& file);

}  // namespace studio
