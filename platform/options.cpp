/*
 * Turns the command line into `Options`, checking every value, and matches file names against DOS
 * wildcard masks. One table, `kOptions`, drives both the name lookup in `ParseOptions` and the
 * lines `PrintHelp` prints. Each name then has its own branch that stores the value, so repeatable
 * options append and the rest keep the last one given. `ParseOptions` returns -1 when the program
 * should go on, and otherwise the exit status to end with.
 */
#include "platform/options.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {
// A Flag takes no value; a Value takes the text after '=' or else the next argument.
enum class Kind { Flag, Value };
struct OptionSpec {
    const char* name;
    Kind kind;
    const char* argument;
    const char* help;
};
// A name added here also needs its own branch in `ParseOptions`; without one it is accepted and
// then ignored.
const OptionSpec kOptions[] = {
    {"--help", Kind::Flag, "", "this text"},
    {"--headless", Kind::Flag, "", "no window; the screen memory and the DAC are still kept"},
    {"--virtual-clock", Kind::Flag, "",
     "a clock that moves only with the program: the same run every time, as fast as it can go"},
    {"--sound", Kind::Value, "auto|none|NAME", "the sound device, without the set-up screen"},
    {"--key", Kind::Value, "REFRESH:CODE",
     "deliver scan code CODE at that refresh (repeatable; refresh 1 is the first after the "
     "music's timer starts)"},
    {"--screenshot", Kind::Value, "REFRESH:FILE.png",
     "save what the screen shows at that refresh, 320 x 200 (repeatable)"},
    {"--trace", Kind::Value, "FILE", "one CSV line per refresh"},
    {"--record", Kind::Value, "FILE",
     "record the show: FILE.wav for the sound alone, any other name for a video (needs ffmpeg)"},
    {"--monitor", Kind::Flag, "", "show the debug monitor from the start"},
    {"--data", Kind::Value, "DIR", "the run directory with the data files (default: here)"},
};

void PrintHelp() {
    printf("usage: telvo-invite [options]\n\n"
           "Without options the invitation runs as it always did. Keys: Esc ends it, L loads\n"
           "another background, keypad - and + move the music, Backspace freezes while held,\n"
           "Alt+Enter or F11 toggles full screen.\n\noptions:\n");
    for (const auto& o : kOptions) {
        std::string left = std::string(o.name) + (o.kind == Kind::Value ? " " : "") + o.argument;
        // Value options show their argument after a space, e.g. "--key REFRESH:CODE", padded to 28
        // columns so the help texts line up.
        printf("  %-28s %s\n", left.c_str(), o.help);
    }
}

int Fail(const char* what, const char* value) {
    fprintf(stderr, "telvo-invite: %s: %s (see --help)\n", what, value);
    // Every bad argument ends the parse with status 64 (the usage error of sysexits).
    return 64;
}

bool ParseNumber(const std::string& text, int64_t& value, int64_t low, int64_t high) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts "0x1C" as 28 and reads a leading zero as octal ("034" is also 28). Resetting
    // errno lets an overflow show as ERANGE, and the `*end` test rejects trailing text such as
    // "12a".
    long long v = strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != 0 || v < low || v > high) return false;
    value = v;
    return true;
}

bool OnPath(const char* program) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    // `<=` keeps a trailing ':' as one last, empty entry, and empty entries mean the current
    // directory: "/usr/bin:" tries /usr/bin/ffmpeg, then ./ffmpeg.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (dir.empty()) dir = ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Only `s` is lowered, so `suffix` must be written in lower case; "SHOW.WAV" then matches ".wav".
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}
}  // namespace

int ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        size_t eq = arg.find('=');
        // Only "--name=value" is split, at the first '='. A flag written with '=' drops its value,
        // so "--headless=no" still sets headless.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const OptionSpec* option = nullptr;
        for (const auto& o : kOptions)
            if (arg == o.name) option = &o;
        if (!option) return Fail("unknown option", argv[i]);
        // With '=' the value may be empty ("--trace=") and is not taken from the next argument.
        if (option->kind == Kind::Value && eq == std::string::npos) {
            if (i + 1 >= argc) return Fail("missing value for", option->name);
            value = argv[++i];
        }
        if (arg == "--help") {
            PrintHelp();
            return 0;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--virtual-clock") {
            options.virtualClock = true;
        } else if (arg == "--monitor") {
            options.monitor = true;
        } else if (arg == "--sound") {
            if (value.empty()) return Fail("--sound takes auto, none or a device name", "''");
            options.sound = value;
        } else if (arg == "--key" || arg == "--screenshot") {
            size_t colon = value.find(':');
            int64_t refresh = 0;
            // The refresh must be a whole number from 0 to 2^40, and the text after the first
            // colon is the code or file name.
            if (colon == std::string::npos ||
                !ParseNumber(value.substr(0, colon), refresh, 0, INT64_C(1) << 40))
                return Fail(arg == "--key" ? "--key takes REFRESH:CODE" : "--screenshot takes REFRESH:FILE.png",
                            value.c_str());
            std::string rest = value.substr(colon + 1);
            if (arg == "--key") {
                int64_t code = 0;
                if (!ParseNumber(rest, code, 0, 255)) return Fail("a scan code is 0 to 255", value.c_str());
                options.keys.push_back({refresh, static_cast<uint8_t>(code)});
            } else {
                if (rest.empty()) return Fail("--screenshot needs a file name", value.c_str());
                options.screenshots.push_back({refresh, rest});
            }
        } else if (arg == "--trace") {
            options.trace = value;
        } else if (arg == "--record") {
            if (value.empty()) return Fail("--record needs a file name", "''");
            options.record = value;
        } else if (arg == "--data") {
            options.data = value;
        }
    }
    // Scripted keys in the order of their refreshes; keys of one refresh in
    // the order given.
    std::stable_sort(options.keys.begin(), options.keys.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.refresh < b.refresh; });
    // A name ending in .wav, in any case, is written as sound alone, so only the video path needs
    // ffmpeg on PATH.
    if (!options.record.empty() && !EndsWithNoCase(options.record, ".wav") && !OnPath("ffmpeg")) {
        fprintf(stderr,
                "telvo-invite: cannot record %s: ffmpeg is not installed (apt-get install ffmpeg), "
                "or record the sound alone with a .wav name\n",
                options.record.c_str());
        return 1;
    }
    // -1 is the only result that lets the program run.
    return -1;
}

namespace {
// '*' matches any run of characters, including none; '?' matches any one character; letters
// compare without case. Each '*' tries every tail of `name`, the empty one last.
bool Match(const char* mask, const char* name) {
    for (;; ++mask, ++name) {
        if (*mask == '*') {
            while (*mask == '*') ++mask;
            if (!*mask) return true;
            for (; *name; ++name)
                if (Match(mask, name)) return true;
            return Match(mask, name);
        }
        if (!*mask) return !*name;
        if (!*name) return false;
        if (*mask != '?' && toupper(static_cast<unsigned char>(*mask)) !=
                                toupper(static_cast<unsigned char>(*name)))
            return false;
    }
}
}  // namespace

bool DosMaskMatches(const std::string& mask, const std::string& name) {
    // Only the part after the last directory separator is a pattern.
    size_t cut = mask.find_last_of("\\/:");
    // "C:\DATA\*.PCX" leaves the pattern "*.PCX".
    std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
    if (Match(pattern.c_str(), name.c_str())) return true;
    // DOS gave every name an extension, if an empty one: "README" matches
    // "*.*" and "README.*".
    if (name.find('.') == std::string::npos) return Match(pattern.c_str(), (name + ".").c_str());
    return false;
}

}  // namespace platform
