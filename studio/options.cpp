/*
 * Reads the command line into Options, checking it against one table of option specs that also
 * produces the --help text. ParseOptions accepts "--name VALUE" or "--name=VALUE" and checks each
 * value as it goes. Once every argument is read, it sorts the scripted keys, checks the recording
 * options together and, for a video recording, looks for ffmpeg. It returns -1 when the program
 * should go on, or else an exit status. RecordKindOf chooses the recording's kind from the file's
 * extension, and SettingsOf passes the platform its part of the options.
 */
#include "studio/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os.h"

namespace studio {

using platform::kPitHz;
using platform::kRefreshPitTicks;
using platform::kUsageStatus;

namespace {
// A Flag must not have a value. A Value must have a non-empty one, given inline or as the next
// argument.
enum class Kind { Flag, Value };
// The heading of --help under which an option is listed.
enum class Group { Watch, Record, Test };
struct OptionSpec {
    const char* name;
    Kind kind;
    const char* argument;
    Group group;
    const char* help;
};
// These are the only names ParseOptions accepts, and each must match exactly. Their order here is
// the order in which --help lists them within a group.
const OptionSpec kOptions[] = {
    {"--sound", Kind::Value, "auto|none|NAME", Group::Watch,
     "play on this sound device without asking first (none: silent)"},
    {"--monitor", Kind::Flag, "", Group::Watch,
     "open the debug monitor window (music position, keys) from the start"},
    {"--data", Kind::Value, "DIR", Group::Watch,
     "the folder with the music, fonts and pictures (default: the current one)"},
    {"--record", Kind::Value, "FILE", Group::Record,
     "record the show: FILE.mp4 (also .mkv, .mov) a video with sound, needs ffmpeg; FILE.wav the "
     "sound alone"},
    {"--length", Kind::Value, "SECONDS|pos:N", Group::Record,
     "end the show after SECONDS, or when the music first reaches song position N"},
    {"--compact", Kind::Flag, "", Group::Record, "a small video for passing around"},
    {"--lossless", Kind::Flag, "", Group::Record,
     "every pixel and sound sample as made, for archiving (FILE.mkv; large)"},
    {"--scale", Kind::Value, "N", Group::Record,
     "the video N x 320 by N x 240 pixels, 1 to 8 (default 2; 1 when lossless)"},
    {"--fps60", Kind::Flag, "", Group::Record,
     "60 frames a second instead of the screen's 69.8, for sites that refuse 70"},
    {"--headless", Kind::Flag, "", Group::Test, "no window (the show runs all the same)"},
    {"--virtual-clock", Kind::Flag, "", Group::Test,
     "a clock that moves only with the program: the same run every time, as fast as it can go"},
    {"--key", Kind::Value, "REFRESH:CODE", Group::Test,
     "press a key at that refresh: a PC scan code, 1 = Esc, 38 = L, code + 128 = its release "
     "(repeatable)"},
    {"--screenshot", Kind::Value, "REFRESH:FILE.png", Group::Test,
     "save what the screen shows at that refresh, 320 x 200 (repeatable)"},
    {"--trace", Kind::Value, "FILE", Group::Test,
     "write one CSV line per refresh: counters, song position and row, checksums"},
    {"--help", Kind::Flag, "", Group::Test, "this text"},
};

// Prints the fixed usage text, then each group's options in two aligned columns.
void PrintHelp() {
    printf("usage: telvo-invite [options]\n\n"
           "Shows the invitation: a title sequence, then pages of text over a turning\n"
           "background, all in time with the music. Without options it runs as it always\n"
           "did; started in a terminal, it first asks which sound device to play on.\n\n"
           "Keys: Esc ends the show, L loads another background picture, keypad - and +\n"
           "move the music back or on, Backspace freezes everything while held, Alt+Enter\n"
           "or F11 switches full screen.\n");
    const struct {
        Group group;
        const char* title;
    } groups[] = {{Group::Watch, "Watching"},
                  {Group::Record, "Recording"},
                  {Group::Test, "Running without a person (tests, pictures)"}};
    // The widest left column, e.g. "--screenshot REFRESH:FILE.png" at 12 + 1 + 16 = 29 characters,
    // so every help text starts in the same column.
    size_t width = 0;
    for (const auto& o : kOptions)
        width = std::max(width, strlen(o.name) + (o.kind == Kind::Value ? 1 + strlen(o.argument) : 0));
    for (const auto& g : groups) {
        printf("\n%s:\n", g.title);
        for (const auto& o : kOptions) {
            if (o.group != g.group) continue;
            std::string left = std::string(o.name) + (o.kind == Kind::Value ? " " : "") + o.argument;
            // The text wrapped at word ends to fit 80 columns, each line in
            // the same column.
            const size_t column = 2 + width + 2, room = 79 - column;
            std::string text = o.help;
            bool first = true;
            while (!text.empty()) {
                size_t cut = text.size();
                if (cut > room) {
                    // Cuts at the last space at or before room, so a line holds at most room
                    // characters. With no usable space, the text is cut hard at room.
                    cut = text.rfind(' ', room);
                    if (cut == std::string::npos || cut == 0) cut = room;
                }
                printf("  %-*s  %s\n", static_cast<int>(width), first ? left.c_str() : "",
                       text.substr(0, cut).c_str());
                // When the rest fit whole, cut equals the size, and text[cut] is the terminating
                // null. Everything is then erased and the loop ends. A space at the cut is
                // dropped, so the next line does not start with a blank.
                text.erase(0, text[cut] == ' ' ? cut + 1 : cut);
                first = false;
            }
        }
    }
    printf("\nA refresh is one picture of the screen, about 69.8 a second, counted from 0\n"
           "when the music's timer starts (before the data files load). Output files\n"
           "(--record, --trace, --screenshot) given as relative paths are resolved against\n"
           "the folder the program was started in, also with --data. The show ends with\n"
           "status 255; 64 means the command line could not be used, 69 that ffmpeg is\n"
           "not installed for a video --record, 74 that an output could not be made.\n");
}

// Prints the message with the offending value and returns the usage status, which ParseOptions
// returns as is.
int Fail(const char* what, const std::string& value) {
    fprintf(stderr, "telvo-invite: %s: %s (see --help)\n", what, value.c_str());
    return kUsageStatus;
}

// Decimal digits only: a leading zero is no octal, and no sign or blank is
// taken.
bool ParseNumber(const std::string& text, int64_t& value, int64_t low, int64_t high) {
    // Eighteen digits at most, so v * 10 + digit cannot overflow int64_t. An empty text is
    // refused.
    if (text.empty() || text.size() > 18) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Both bounds are inclusive. On failure value is left as it was.
    if (v < low || v > high) return false;
    value = v;
    return true;
}

// SECONDS or pos:N.
bool ParseLength(const std::string& value, Options& options) {
    int64_t n = 0;
    // A prefix test: "pos:" at index 0.
    if (value.rfind("pos:", 0) == 0) {
        if (!ParseNumber(value.substr(4), n, 0, 255)) return false;
        options.lengthPosition = static_cast<int>(n);
        return true;
    }
    // One second up to one week.
    if (!ParseNumber(value, n, 1, 7 * 24 * 3600)) return false;
    // The refresh at which that much of the show has been seen, rounded up.
    options.lengthRefreshes = (n * kPitHz + kRefreshPitTicks - 1) / kRefreshPitTicks;
    return true;
}

// What the recording options say together; "" when they fit.
std::string RecordingProblem(const Options& options, bool videoOptionGiven) {
    // The checks run in order, and the first that fails is reported. Without --record and without
    // video options, kind is None and every check passes.
    const RecordKind kind = RecordKindOf(options.record);
    if (videoOptionGiven && (options.record.empty() || kind == RecordKind::Wav))
        return "--compact, --lossless, --scale and --fps60 are for a video --record";
    if (kind == RecordKind::Unknown)
        return "--record makes FILE.mp4, FILE.mkv, FILE.mov or FILE.wav";
    if (options.videoForm == VideoForm::Lossless && kind != RecordKind::Matroska)
        return "a --lossless recording is a Matroska file: give it a .mkv name";
    return "";
}
}  // namespace

// Only the last component of the path is examined, and its extension is compared in lower case.
// "out/Show.MKV" gives Matroska, "show" and ".mp4" give Mp4, and "show.avi" gives Unknown.
RecordKind RecordKindOf(const std::string& file) {
    if (file.empty()) return RecordKind::None;
    const std::string name = std::filesystem::path(file).filename().string();
    const size_t dot = name.rfind('.');
    // No extension, or a name that is all extension (".mp4" is a hidden
    // file's name): the video in its most common container.
    if (dot == std::string::npos || dot == 0) return RecordKind::Mp4;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (extension == "wav") return RecordKind::Wav;
    if (extension == "mp4" || extension == "m4v") return RecordKind::Mp4;
    if (extension == "mov") return RecordKind::QuickTime;
    if (extension == "mkv") return RecordKind::Matroska;
    return RecordKind::Unknown;
}

// Returns -1 to run the show, 0 after --help, the usage status for a bad command line, or the
// unavailable status when ffmpeg is missing.
int ParseOptions(int argc, char** argv, Options& options) {
    bool videoOptionGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        size_t eq = arg.find('=');
        // Only an argument starting with "--" is split, at its first '='.
        // "--screenshot=10:a=b.png" therefore gives the value "10:a=b.png".
        const bool inline_value = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const OptionSpec* option = nullptr;
        for (const auto& o : kOptions)
            if (arg == o.name) option = &o;
        // Also refuses any argument that is not an option, such as a bare file name.
        if (!option) return Fail("unknown option", argv[i]);
        if (option->kind == Kind::Flag && inline_value)
            return Fail((arg + " takes no value").c_str(), argv[i]);
        if (option->kind == Kind::Value && !inline_value) {
            if (i + 1 >= argc) return Fail("missing value for", option->name);
            value = argv[++i];
        }
        // "--data=" and an empty next argument are both refused here.
        if (option->kind == Kind::Value && value.empty())
            return Fail((arg + " needs a value").c_str(), "''");
        if (arg == "--help") {
            // Returns at once: arguments after --help are not read, and nothing runs.
            PrintHelp();
            return 0;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--virtual-clock") {
            options.virtualClock = true;
        } else if (arg == "--monitor") {
            options.monitor = true;
        } else if (arg == "--sound") {
            // A repeated --sound, --trace, --record, --data or --scale keeps its last value.
            options.sound = value;
        } else if (arg == "--key" || arg == "--screenshot") {
            // Only the first colon separates the refresh, so the file name may hold colons of its
            // own: "5:C:\a.png" saves to "C:\a.png".
            size_t colon = value.find(':');
            int64_t refresh = 0;
            if (colon == std::string::npos ||
                !ParseNumber(value.substr(0, colon), refresh, 0, INT64_C(1) << 40))
                return Fail(arg == "--key" ? "--key takes REFRESH:CODE" : "--screenshot takes REFRESH:FILE.png",
                            value);
            std::string rest = value.substr(colon + 1);
            if (arg == "--key") {
                int64_t code = 0;
                if (!ParseNumber(rest, code, 0, 255)) return Fail("a scan code is 0 to 255", value);
                // Per the help text, a code of 128 or more is the release of the key 128 below it.
                options.keys.push_back({refresh, static_cast<uint8_t>(code)});
            } else {
                if (rest.empty()) return Fail("--screenshot needs a file name", value);
                options.screenshots.push_back({refresh, rest});
            }
        } else if (arg == "--trace") {
            options.trace = value;
        } else if (arg == "--record") {
            options.record = value;
        } else if (arg == "--data") {
            options.data = value;
        } else if (arg == "--length") {
            // pos:N and SECONDS set separate fields, so giving both forms keeps both.
            if (!ParseLength(value, options))
                return Fail("--length takes whole SECONDS (1 or more) or pos:N (0 to 255)", value);
        } else if (arg == "--compact" || arg == "--lossless") {
            const VideoForm form = arg == "--compact" ? VideoForm::Compact : VideoForm::Lossless;
            // Repeating the same form is allowed. Mixing the two forms is refused in either order.
            if (options.videoForm != VideoForm::Standard && options.videoForm != form)
                return Fail("choose one of", "--compact, --lossless");
            options.videoForm = form;
            videoOptionGiven = true;
        } else if (arg == "--scale") {
            int64_t scale = 0;
            if (!ParseNumber(value, scale, 1, 8)) return Fail("--scale takes 1 to 8", value);
            options.videoScale = static_cast<int>(scale);
            videoOptionGiven = true;
        } else if (arg == "--fps60") {
            options.video60 = true;
            videoOptionGiven = true;
        }
    }
    // Scripted keys in the order of their refreshes; keys of one refresh in
    // the order given.
    std::stable_sort(options.keys.begin(), options.keys.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.refresh < b.refresh; });
    // These are checked only after every argument is read, so the order of the options does not
    // matter.
    const std::string problem = RecordingProblem(options, videoOptionGiven);
    if (!problem.empty()) return Fail(problem.c_str(), options.record.empty() ? "''" : options.record);
    // A .wav recording needs no ffmpeg, so only a video recording looks for it.
    if (!options.record.empty() && RecordKindOf(options.record) != RecordKind::Wav &&
        platform::os::FindProgram("ffmpeg").empty()) {
        fprintf(stderr,
                "telvo-invite: cannot record %s: ffmpeg is not installed (apt-get install ffmpeg), "
                "or record the sound alone with a .wav name\n",
                options.record.c_str());
        return platform::kUnavailableStatus;
    }
    return -1;
}

// Copies only the five fields the platform takes. Recording, trace, length, screenshots and data
// are not part of Settings here.
platform::Settings SettingsOf(const Options& options) {
    platform::Settings settings;
    settings.headless = options.headless;
    settings.virtualClock = options.virtualClock;
    settings.monitor = options.monitor;
    settings.sound = options.sound;
    settings.keys = options.keys;
    return settings;
}

}  // namespace studio
