// The platform's core: the command line, DOS masks, code page 437 text,
// the CRC of the trace, the virtual clock and its timer, and the way out on
// a signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "virtual_platform.h"
#include "program_runner.h"

namespace {

int Parse(std::vector<std::string> args, platform::Options& options) {
    args.insert(args.begin(), "telvo-invite");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return platform::ParseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(Options, ParsesTheRunWithoutAPerson) {
    platform::Options o;
    ASSERT_EQ(Parse({"--headless", "--virtual-clock", "--sound", "none", "--key", "30:1", "--key", "10:38",
                     "--key=10:166", "--screenshot", "5:a.png", "--trace", "t.csv", "--record", "x.WAV",
                     "--monitor", "--data", "dir"},
                    o),
              -1);
    EXPECT_TRUE(o.headless && o.virtualClock && o.monitor);
    EXPECT_EQ(o.sound, "none");
    // Keys in the order of their refreshes, keys of one refresh as given.
    ASSERT_EQ(o.keys.size(), 3u);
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
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"--key"}, {"--key", "12"}, {"--key", "12:256"}, {"--key", "x:1"},
        {"--key", "-1:1"}, {"--screenshot", "12:"}, {"--sound", ""}, {"--record", ""},
    };
    for (const auto& args : bad) {
        platform::Options o;
        EXPECT_EQ(Parse(args, o), 64) << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
}

TEST(Options, HelpListsEveryOption) {
    auto dir = runner::MakeRunDir("help");
    // --help wins over the run; the runner's own options are parsed first.
    auto r = runner::Run(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"--headless", "--virtual-clock", "--sound", "--key", "--screenshot", "--trace",
                             "--record", "--monitor", "--data", "--help"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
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
    for (const auto& c : cases)
        EXPECT_EQ(platform::DosMaskMatches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

TEST(Text, CodePage437ReachesTheTerminalAsUtf8) {
    EXPECT_EQ(platform::Cp437String("\xFE Loading\n", 10), "\xE2\x96\xA0 Loading\n");
    EXPECT_EQ(platform::Cp437String("\xC4\xDB\xA4\xAD", 4), "─█ñ¡");
    EXPECT_STREQ(platform::Cp437GlyphUtf8(0x1A), "→");
    EXPECT_STREQ(platform::Cp437ToUtf8('A'), "A");
}

TEST(Crc, IsTheUsualCrc32) {
    const char* text = "123456789";
    EXPECT_EQ(platform::Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(platform::Crc32(nullptr, 0), 0u);
}

// The virtual clock, with hooks that record what the timer did.
std::vector<std::pair<char, platform::Time>> g_events;
void Retrace() { g_events.push_back({'r', platform::Now()}); }
int MusicTick(platform::Time heardAt) {
    g_events.push_back({'m', heardAt});
    return 441;  // 10 ms at 44100 Hz
}
std::vector<uint8_t> g_keys;
void Keyboard(uint8_t byte) { g_keys.push_back(byte); }

TEST(VirtualClock, RunsTheTimersInTimeOrderAndDeliversScriptedKeys) {
    platform::Options o = testsupport::VirtualOptions();
    o.keys = {{0, 5}, {2, 6}, {2, 7}};
    platform::Init(o);
    platform::SetKeyboardVector(Keyboard);
    platform::SetRetraceHook(Retrace);
    EXPECT_EQ(g_keys, (std::vector<uint8_t>{5}));  // refresh 0: at once
    platform::SetMusicHook(MusicTick, 44100);
    platform::Time start = platform::Now();
    platform::AdvanceVirtualClock(start + platform::RefreshTime(2));
    EXPECT_EQ(platform::RefreshCount(), 2);
    EXPECT_EQ(g_keys, (std::vector<uint8_t>{5, 6, 7}));
    // 28.65 ms: music ticks at 0, 10 and 20 ms, retraces at 14.33 and 28.65.
    std::string order;
    for (auto& e : g_events) order += e.first;
    EXPECT_EQ(order, "mmrmr");
    EXPECT_EQ(g_events[1].second - g_events[0].second, 10'000'000);
    EXPECT_EQ(platform::RefreshTime(1), 14'325'583);  // 17093 / 1193180 s, in ns
    // A presented frame takes the rest of its refresh.
    std::vector<uint8_t> frame(64000, 3);
    platform::PresentScreen(frame.data());
    EXPECT_EQ(platform::RefreshCount(), 3);
    EXPECT_EQ(platform::Now(), start + platform::RefreshTime(3));
    platform::SetRetraceHook(nullptr);
    platform::SetMusicHook(nullptr, 0);
    size_t seen = g_events.size();
    platform::AdvanceVirtualClock(platform::Now() + platform::RefreshTime(5));
    EXPECT_EQ(g_events.size(), seen) << "no timer work after the hooks are gone";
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
        _exit(99);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Ended through its own way out (not killed by the signal), with the
    // signal's status.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
