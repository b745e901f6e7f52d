// The platform's core: the command line, DOS masks, code page 437 text,
// the CRC of the trace, the virtual clock and its timer, and the way out on
// a signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "studio/progress.h"
#include "studio/trace.h"
#include "studio/options.h"
#include "platform/platform.h"
#include "platform/video_memory.h"
#include "virtual_platform.h"
#include "program_runner.h"

namespace {

// Puts the program name in front as argv[0], as main would get it; `args` is taken by value so
// `a.data()` yields writable pointers into a copy that outlives the call. In these tests -1 means
// the run goes on and 64 means the command line was refused.
int Parse(std::vector<std::string> args, studio::Options& options) {
    args.insert(args.begin(), "telvo-invite");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return studio::ParseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(Options, ParsesTheRunWithoutAPerson) {
    studio::Options o;
    // Keys come both as "--key x" and as "--key=x"; every option here is a known one, so parsing
    // lets the run go on.
    ASSERT_EQ(Parse({"--headless", "--virtual-clock", "--sound", "none", "--key", "30:1", "--key", "10:38",
                     "--key=10:166", "--screenshot", "5:a.png", "--trace", "t.csv", "--record", "x.WAV",
                     "--monitor", "--data", "dir"},
                    o),
              -1);
    EXPECT_TRUE(o.headless && o.virtualClock && o.monitor);
    EXPECT_EQ(o.sound, "none");
    // Keys in the order of their refreshes, keys of one refresh as given.
    ASSERT_EQ(o.keys.size(), 3u);
    // Worked order: 30:1, 10:38 and 10:166 sort by refresh to 10:38, 10:166, 30:1, so the two keys
    // of refresh 10 keep the order they were given in.
    EXPECT_EQ(o.keys[0].refresh, 10);
    EXPECT_EQ(o.keys[0].code, 38);
    EXPECT_EQ(o.keys[1].code, 166);
    EXPECT_EQ(o.keys[2].refresh, 30);
    ASSERT_EQ(o.screenshots.size(), 1u);
    EXPECT_EQ(o.screenshots[0].file, "a.png");
    EXPECT_EQ(o.trace, "t.csv");
    EXPECT_EQ(o.record, "x.WAV");
    EXPECT_EQ(o.data, "dir");
}

TEST(Options, RefusesWhatItCannotUse) {
    // Each list is a whole command line on its own: 256 is out of a byte's range, and numbers take
    // no sign, space or hex prefix.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"--key"}, {"--key", "12"}, {"--key", "12:256"}, {"--key", "x:1"},
        {"--key", "-1:1"}, {"--screenshot", "12:"}, {"--sound", ""}, {"--record", ""},
        // A flag takes no value, and a value option no empty one.
        {"--headless=no"}, {"--virtual-clock=0"}, {"--monitor=yes"}, {"--trace="}, {"--data="},
        {"--key", "+5:1"}, {"--key", " 5:1"}, {"--key", "5:0x1"},
        // The recording's options fit together, or not at all.
        {"--length", "0"}, {"--length", "1.5"}, {"--length", "pos:256"}, {"--length", "pos:"},
        {"--compact"}, {"--record", "a.wav", "--fps60"}, {"--record", "a.mp4", "--scale", "9"},
        {"--record", "a.mp4", "--scale", "0"}, {"--record", "a.mp4", "--lossless"},
        {"--record", "a.mkv", "--compact", "--lossless"}, {"--record", "a.webm"},
    };
    for (const auto& args : bad) {
        studio::Options o;
        std::string shown;
        // Joins the arguments so that a failing expectation names its command line.
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(Parse(args, o), 64) << shown;
    }
}

TEST(Options, NumbersAreDecimalAndLengthsBecomeRefreshes) {
    struct Case {
        std::vector<std::string> args;
        int64_t keyRefresh, lengthRefreshes;
        int lengthPosition;
    };
    // -1 means the length was not given. "010" reads as ten, not as octal eight. Seconds come out
    // as whole refreshes: 1 s is 69.8, giving 70, and 300 s is 20941.9, giving 20942.
    const Case cases[] = {
        {{"--key", "010:1"}, 10, -1, -1},
        {{"--key", "0:1", "--length", "1"}, 0, 70, -1},        // 69.8 refreshes make a second
        {{"--key", "7:1", "--length", "300"}, 7, 20942, -1},   // the whole show
        {{"--key", "7:1", "--length", "pos:012"}, 7, -1, 12},
    };
    for (const Case& c : cases) {
        studio::Options o;
        ASSERT_EQ(Parse(c.args, o), -1) << c.args[1];
        ASSERT_EQ(o.keys.size(), 1u);
        EXPECT_EQ(o.keys[0].refresh, c.keyRefresh) << c.args[1];
        EXPECT_EQ(o.lengthRefreshes, c.lengthRefreshes) << c.args[1];
        EXPECT_EQ(o.lengthPosition, c.lengthPosition) << c.args[1];
    }
    studio::Options o;
    // An upper-case extension still counts as Matroska, which takes --lossless, --scale and
    // --fps60 together.
    ASSERT_EQ(Parse({"--record", "a.MKV", "--lossless", "--scale", "3", "--fps60"}, o), -1);
    EXPECT_EQ(o.videoForm, studio::VideoForm::Lossless);
    EXPECT_EQ(o.videoScale, 3);
    EXPECT_TRUE(o.video60);
}

TEST(Options, RecordingsAreKnownByTheirExtension) {
    using studio::RecordKind;
    // Only the last path part's extension counts: "dir.v2/show" has none and is Mp4, as is the
    // bare ".mp4"; an empty name means no recording.
    const std::pair<const char*, RecordKind> cases[] = {
        {"", RecordKind::None},          {"a.wav", RecordKind::Wav},       {"a.WAV", RecordKind::Wav},
        {"a.mp4", RecordKind::Mp4},      {"dir.v2/show", RecordKind::Mp4}, {".mp4", RecordKind::Mp4},
        {"a.mov", RecordKind::QuickTime}, {"a.mkv", RecordKind::Matroska}, {"a.webm", RecordKind::Unknown},
    };
    for (const auto& [file, kind] : cases) EXPECT_EQ(studio::RecordKindOf(file), kind) << file;
}

TEST(Options, HelpListsEveryOption) {
    auto dir = runner::MakeRunDir("help");
    // --help wins over the run; the runner's own options are parsed first.
    auto r = runner::Run(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"--headless", "--virtual-clock", "--sound", "--key", "--screenshot", "--trace",
                             "--record", "--monitor", "--data", "--help", "--length", "--compact",
                             "--lossless", "--scale", "--fps60"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    // Words for a newcomer, and where relative output names lead.
    EXPECT_EQ(r.out.find("DAC"), std::string::npos);
    EXPECT_NE(r.out.find("relative paths are resolved against\nthe folder the program was started in"),
              std::string::npos)
        << r.out;
    // Every option's text starts in one column, and no line is wider than a
    // terminal.
    std::set<size_t> columns;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // For each option line, skips past the option's name to the first double space; the first
        // non-blank after that is where the option's text begins. A set holding one column means
        // every text is aligned.
        if (line.rfind("  --", 0) == 0) columns.insert(line.find_first_not_of(' ', line.find("  ", 2)));
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_EQ(columns.size(), 1u);
}

TEST(Progress, SaysHowFarHowLongAndWhatIsLeft) {
    studio::Options none, seconds, position;
    // 20942 refreshes is 300 s, so refresh 10471 is half of it: 50%, 2:30 of the show, and 60 s
    // elapsed leaves about 60 s.
    seconds.lengthRefreshes = 20942;  // 300 s
    position.lengthPosition = 12;
    struct Case {
        const studio::Options* options;
        int64_t refresh;
        int position, row;
        double elapsed;
        const char* line;
    };
    // Without a length there is no percentage or time left. A refresh past the length, as with
    // 30000 here, shows 100% and 0:00 left. With a position length the row counts as well:
    // position 2, row 63 of 12 positions gives 24%.
    const Case cases[] = {
        {&none, 4189, 3, 0, 30, "recording: 1:00 of the show, 0:30 elapsed"},
        {&seconds, 10471, 9, 0, 60, "recording:  50%, 2:30 of the show, 1:00 elapsed, about 1:00 left"},
        {&seconds, 0, 0, 0, 0.2, "recording:   0%, 0:00 of the show, 0:00 elapsed"},
        {&position, 1000, 6, 0, 20, "recording:  50%, 0:14 of the show, 0:20 elapsed, about 0:20 left"},
        {&position, 1000, 2, 63, 20, "recording:  24%, 0:14 of the show, 0:20 elapsed, about 1:00 left"},
        {&seconds, 30000, 0, 0, 100, "recording: 100%, 7:10 of the show, 1:40 elapsed, about 0:00 left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(studio::ProgressLine(*c.options, c.refresh, c.position, c.row, c.elapsed), c.line);
}

TEST(DosMask, MatchesAsDosDid) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.PCX", "FONDO.PCX", true},      {"*.PCX", "fondo.pcx", true},
        {"*.PCX", "FONDO.PCXX", false},    {"*.PCX", "PCX", false},
        {"C:\\IMG\\*.PCX", "A.PCX", true}, {"?.PCX", "A.PCX", true},
        {"?.PCX", "AB.PCX", false},        {"*.*", "README", true},
        {"README.*", "README", true},      {"*", "ANY.THING", true},
        {"LOGO?.PCX", "LOGO1.PCX", true},  {"*1.PCX", "LOGO1.PCX", true},
    };
    // The match ignores case, and a drive or folder in front of the mask is ignored. "*.*" and
    // "README.*" still match a name that has no dot.
    for (const auto& c : cases)
        EXPECT_EQ(platform::DosMaskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

TEST(Text, CodePage437ReachesTheTerminalAsUtf8) {
    // Cp437String converts exactly the given number of bytes; ASCII passes through unchanged,
    // while bytes from 0x80 up and glyph-bearing control codes become multi-byte UTF-8.
    EXPECT_EQ(platform::Cp437String("\xFE Loading\n", 10), "\xE2\x96\xA0 Loading\n");
    EXPECT_EQ(platform::Cp437String("\xC4\xDB\xA4\xAD", 4), "─█ñ¡");
    EXPECT_STREQ(platform::Cp437GlyphUtf8(0x1A), "→");
    EXPECT_STREQ(platform::Cp437ToUtf8('A'), "A");
}

TEST(Crc, IsTheUsualCrc32) {
    const char* text = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789". Empty input, even through a
    // null pointer, gives 0.
    EXPECT_EQ(studio::Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(studio::Crc32(nullptr, 0), 0u);
}

// The virtual clock, with hooks that record what the timer did.
std::vector<std::pair<char, platform::Time>> g_events;
void Retrace() { g_events.push_back({'r', platform::Now()}); }
int MusicTick(platform::Time heardAt) {
    g_events.push_back({'m', heardAt});
    // The returned sample count sets when the next tick comes: 441 at 44100 Hz puts ticks 10 ms
    // apart.
    return 441;  // 10 ms at 44100 Hz
}
std::vector<uint8_t> g_keys;
void Keyboard(uint8_t byte) { g_keys.push_back(byte); }

TEST(VirtualClock, RunsTheTimersInTimeOrderAndDeliversScriptedKeys) {
    studio::Options o = testsupport::VirtualOptions();
    o.keys = {{0, 5}, {2, 6}, {2, 7}};
    studio::Init(o);
    platform::SetKeyboardVector(Keyboard);
    platform::SetRetraceHook(Retrace);
    // A key due at refresh 0 is delivered as soon as the handler is installed; keys 6 and 7 wait
    // for refresh 2.
    EXPECT_EQ(g_keys, (std::vector<uint8_t>{5}));  // refresh 0: at once
    platform::SetMusicHook(MusicTick, 44100);
    platform::Time start = platform::Now();
    platform::AdvanceVirtualClock(start + platform::RefreshTime(2));
    EXPECT_EQ(platform::RefreshCount(), 2);
    EXPECT_EQ(g_keys, (std::vector<uint8_t>{5, 6, 7}));
    // 28.65 ms: music ticks at 0, 10 and 20 ms, retraces at 14.33 and 28.65.
    std::string order;
    for (auto& e : g_events) order += e.first;
    // Over 28.65 ms the hooks run at 0 (m), 10 (m), 14.33 (r), 20 (m) and 28.65 (r). The tick at
    // 30 ms lies past the end and does not run.
    EXPECT_EQ(order, "mmrmr");
    EXPECT_EQ(g_events[1].second - g_events[0].second, 10'000'000);
    // 17093 / 1193180 s is 14.3256 ms, truncated to whole nanoseconds.
    EXPECT_EQ(platform::RefreshTime(1), 14'325'583);  // 17093 / 1193180 s, in ns
    // A presented frame takes the rest of its refresh.
    std::vector<uint8_t> frame(64000, 3);
    // Presenting a frame moves the virtual clock to the end of the current refresh, so the count
    // goes from 2 to 3 and the time lands exactly on a refresh boundary.
    platform::PresentScreen(frame.data());
    EXPECT_EQ(platform::RefreshCount(), 3);
    EXPECT_EQ(platform::Now(), start + platform::RefreshTime(3));
    platform::SetRetraceHook(nullptr);
    platform::SetMusicHook(nullptr, 0);
    size_t seen = g_events.size();
    // Advancing five more refreshes with no hooks set must log nothing.
    platform::AdvanceVirtualClock(platform::Now() + platform::RefreshTime(5));
    EXPECT_EQ(g_events.size(), seen) << "no timer work after the hooks are gone";
}

TEST(ScreenMemory, ACopyIsTakenWithEveryChangeAndOnlyThen) {
    // The displays and the trace look again at the picture only when its
    // serial has moved: a change it missed would leave them showing, or
    // summing, the old one.
    studio::Init(testsupport::VirtualOptions());
    // A 320×200 frame of 64000 bytes and a 256-colour palette of 3 × 256 = 768 bytes.
    std::vector<uint8_t> frame(64000, 9), palette(768, 20), copy(64000), dac(768);
    platform::PresentScreen(frame.data());
    platform::UploadDac(palette.data());
    struct Step {
        const char* what;
        int frameByte, paletteByte;  // -1: unchanged
        uint8_t value;
        bool moves;
    };
    const Step steps[] = {
        {"the same frame again", -1, -1, 0, false},
        {"the first pixel", 0, -1, 1, true},
        {"the last pixel", 63999, -1, 2, true},
        {"the same palette again", -1, -1, 0, false},
        {"the last colour", -1, 767, 21, true},
        {"bits the DAC does not keep", -1, 0, 20 | 64, false},
    };
    // CopyScreen updates `seen` to the current serial. Starting from 0, the first call takes a
    // copy.
    uint64_t seen = 0;
    ASSERT_TRUE(platform::CopyScreen(seen, copy.data(), dac.data()));
    // Each step changes at most one byte and presents both frame and palette again. The last step
    // writes 20 | 64 = 84 where 20 already was: the DAC keeps only the low six bits, so 84 & 63 =
    // 20 and the serial stays put.
    for (const Step& step : steps) {
        if (step.frameByte >= 0) frame[step.frameByte] = step.value;
        if (step.paletteByte >= 0) palette[step.paletteByte] = step.value;
        platform::PresentScreen(frame.data());
        platform::UploadDac(palette.data());
        // A copy not taken leaves the reader's buffer as it was.
        std::fill(copy.begin(), copy.end(), 0xEE);
        EXPECT_EQ(platform::CopyScreen(seen, copy.data(), dac.data()), step.moves) << step.what;
        // When no copy is taken, the 0xEE fill must survive, proving that CopyScreen never wrote
        // into the buffer.
        EXPECT_EQ(copy, step.moves ? frame : std::vector<uint8_t>(64000, 0xEE)) << step.what;
    }
}

TEST(Exit, ASignalEndsARunAtOnce) {
    auto dir = runner::MakeRunDir("signal");
    std::string program = TELVO_PROGRAM;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execl(program.c_str(), program.c_str(), "--headless", "--sound", "none", "--data", dir.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails; the status 99 stands apart from the program's own statuses.
        _exit(99);
    }
    // The 700 ms wait gives the program time to start before SIGTERM is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Ended through its own way out (not killed by the signal), with the
    // signal's status.
    ASSERT_TRUE(WIFEXITED(status));
    // 128 + 15 = 143. The program caught the signal and left through its own exit rather than
    // dying from it.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
