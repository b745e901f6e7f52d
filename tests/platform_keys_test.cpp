// How keys reach the program: scripted keys against the handler's
// installation and the refreshes, keys from the window one at a time with a
// press held for a refresh, a closed window holding Esc, the browser's quick
// Enter tap in real time, and the ending signals a program was started
// without. Also a screenshot due while the data still loads.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/key_line.h"
#include "platform/platform.h"
#include "program_runner.h"
#include "runtime/browser.h"
#include "runtime/keyboard.h"
#include "runtime_test_support.h"
#include "virtual_platform.h"

namespace {

// What the handler got, as "refresh:byte" words.
std::string g_log;
void LogKey(uint8_t byte) {
    g_log += (g_log.empty() ? "" : " ") + std::to_string(platform::RefreshCount()) + ":" + std::to_string(byte);
}
void NoRetrace() {}

struct ScriptCase {
    const char* name;
    std::vector<platform::KeyEvent> keys;
    // S starts the refresh count, H installs the handler, R runs one
    // refresh, C closes the window.
    const char* steps;
    const char* delivered;
};

class ScriptedKeys : public testing::TestWithParam<ScriptCase> {};

// Each case in a process of its own: the clock and the script are the
// process's.
TEST_P(ScriptedKeys, ReachTheHandlerOneAtATime) {
    const ScriptCase& c = GetParam();
    runtimetest::ChildResult child = runtimetest::RunInChild([&] {
        studio::Options options = testsupport::VirtualOptions();
        options.keys = c.keys;
        studio::Init(options);
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
                case 'S': platform::SetRetraceHook(NoRetrace); break;
                case 'H': platform::SetKeyboardVector(LogKey); break;
                case 'R': platform::WaitForNextRefresh(platform::RefreshCount()); break;
                case 'C': platform::KeyLineClose(); break;
            }
        }
        printf("%s", g_log.c_str());
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.output, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedKeys,
    testing::Values(
        ScriptCase{"OnTimeAsScriptedSeveralInOneRefresh", {{1, 38}, {1, 166}, {3, 1}}, "SHRRR", "1:38 1:166 3:1"},
        ScriptCase{"RefreshZeroAtOnceWhenAHandlerIsThere", {{0, 5}, {1, 133}}, "HSR", "0:5 1:133"},
        // Loading takes a while: the keys wait for the handler, then the
        // release follows its press two refreshes later.
        ScriptCase{"DueBeforeTheHandlerWaitForIt", {{2, 1}, {3, 129}}, "SRRRRHRRR", "4:1 6:129"},
        ScriptCase{"LateOnesKeepTheirOrderAheadOfLaterOnes", {{1, 38}, {2, 166}, {4, 1}}, "SRRRHRR",
                   "3:38 5:166 5:1"},
        // Closing the window holds Esc down: a press every other refresh,
        // once there is a handler to take it.
        ScriptCase{"AClosedWindowHoldsEsc", {}, "SHCRRRRR", "1:1 3:1 5:1"},
        ScriptCase{"AClosedWindowWaitsForTheHandler", {}, "SCRRHRRR", "3:1 5:1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refreshes count from the timer's start, before the data loads: a
// screenshot due meanwhile waits for the switch to mode 13h, which comes
// once everything is loaded, and shows the palette uploaded with it.
TEST(Screenshots, DueWhileTheDataLoadsWaitForTheShow) {
    const std::string file = testing::TempDir() + "early_" + std::to_string(getpid()) + ".png";
    unlink(file.c_str());
    runtimetest::ChildResult child = runtimetest::RunInChild([&] {
        studio::Options options = testsupport::VirtualOptions();
        options.screenshots = {{1, file}};
        studio::Init(options);
        platform::SetRetraceHook(NoRetrace);
        for (int i = 0; i < 3; ++i) platform::WaitForNextRefresh(platform::RefreshCount());
        printf("%s ", access(file.c_str(), F_OK) == 0 ? "taken-while-loading" : "waiting");
        uint8_t palette[768] = {};
        palette[0] = 63, palette[1] = 32, palette[2] = 0;  // colour 0 orange
        platform::SetGraphicsMode(true);
        platform::UploadDac(palette);
        platform::WaitForNextRefresh(platform::RefreshCount());
        printf("%s", access(file.c_str(), F_OK) == 0 ? "taken" : "missing");
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.output, "waiting taken");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ((std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3)), (std::vector<uint8_t>{255, 130, 0}));
    unlink(file.c_str());
}

// ---------------------------------------------------------------- a key held down

// A person holds a key for three seconds while the system repeats it at
// `hz`, then lets it go, on a paced clock (as the page's): the time of
// every push is exact. The program sees at most a press every other
// refresh; whatever the rate, the release comes at most two refreshes after
// it was pushed, and the key keeps repeating while held.
struct HeldCase {
    const char* name;
    int hz;
    std::vector<uint8_t> press, release;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldKeys : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldKeys, RepeatsMergeAndTheReleaseIsNeverLate) {
    const HeldCase& c = GetParam();
    runtimetest::ChildResult child = runtimetest::RunInChild([&] {
        studio::Options options;
        options.headless = true;
        options.sound = "none";
        studio::Init(options);
        platform::Clock::virtualMode = true;
        platform::SetRetraceHook(NoRetrace);
        platform::SetKeyboardVector(LogKey);
        constexpr platform::Time kHeld = 3'000'000'000;
        const platform::Time period = 1'000'000'000 / c.hz;
        platform::Time nextPress = 0;
        int64_t releasedAfter = -1;  // the last refresh run before the release was pushed
        for (int64_t n = 0; n < 1000 && g_log.find(":" + std::to_string(c.release.back())) == std::string::npos;
             ++n) {
            // What the person does before refresh n + 1.
            for (; nextPress < kHeld && nextPress < platform::RefreshTime(n + 1); nextPress += period)
                for (uint8_t byte : c.press) platform::KeyLinePush(byte);
            if (releasedAfter < 0 && kHeld < platform::RefreshTime(n + 1)) {
                releasedAfter = n;
                for (uint8_t byte : c.release) platform::KeyLinePush(byte);
            }
            platform::WaitForNextRefresh(n);
        }
        printf("%lld|%s", static_cast<long long>(releasedAfter), g_log.c_str());
    });
    ASSERT_TRUE(child.exited);
    long long releasedAfter = -1;
    int used = 0;
    ASSERT_EQ(sscanf(child.output.c_str(), "%lld|%n", &releasedAfter, &used), 1) << child.output;
    long refresh = -1, last = -1;
    int byte = 0, step = 0, presses = 0, released = -1;
    for (const char* p = child.output.c_str() + used; sscanf(p, "%ld:%d%n", &refresh, &byte, &step) == 2; p += step) {
        EXPECT_GE(refresh, last) << "out of order";
        last = refresh;
        if (byte == c.press.back()) ++presses;
        if (byte == c.release.back()) released = static_cast<int>(refresh);
    }
    ASSERT_GE(released, 0) << "the release never came";
    EXPECT_LE(released - releasedAfter, 2) << "the release came late";
    // Three seconds of repeats: all of them, or one every other refresh
    // (about 35 a second) when they come faster.
    const int expected = std::min(3 * c.hz, static_cast<int>(3 * platform::kPitHz / platform::kRefreshPitTicks / 2));
    EXPECT_GE(presses, expected - 2) << "repeats were lost";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, HeldKeys,
    testing::Values(HeldCase{"KeypadMinusAt25Hz", 25, {74}, {202}},
                    HeldCase{"KeypadMinusAt60Hz", 60, {74}, {202}},
                    HeldCase{"KeypadMinusAt120Hz", 120, {74}, {202}},
                    HeldCase{"CursorUpAt25Hz", 25, {0xE0, 0x48}, {0xE0, 0xC8}},
                    HeldCase{"CursorUpAt60Hz", 60, {0xE0, 0x48}, {0xE0, 0xC8}},
                    HeldCase{"CursorUpAt120Hz", 120, {0xE0, 0x48}, {0xE0, 0xC8}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- real time

// Keys from the window in a real run: the press and the release of a quick
// tap come in one go, but reach the handler at least a whole refresh apart.
// The browser, which polls, sees a tap of Enter and chooses.
TEST(WindowKeys, AQuickTapIsSeenByTheBrowser) {
    runtimetest::ChildResult child = runtimetest::RunInChild([] {
        runtimetest::ScratchDirectory directory;
        directory.Write("ONLY.PCX", "x");
        studio::Options options;
        options.headless = true;
        options.sound = "none";
        studio::Init(options);
        platform::SetRetraceHook(NoRetrace);
        KeyboardHandlerMode = 1;
        InstallKeyboard();
        std::atomic<bool> done{false};
        std::thread viewer([&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            platform::KeyLinePush(kScanEnter);
            platform::KeyLinePush(static_cast<uint8_t>(kScanEnter + 128));
            // Should the tap be missed, Esc ends the browser all the same.
            for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done) platform::KeyLinePush(kScanEsc);
        });
        std::optional<std::string> chosen = BrowseFiles("*.PCX");
        done = true;
        viewer.join();
        printf("%s", chosen ? chosen->c_str() : "(cancelled)");
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.output, "ONLY.PCX");
}

TEST(WindowKeys, APressAndItsReleaseComeAWholeRefreshApart) {
    runtimetest::ChildResult child = runtimetest::RunInChild([] {
        studio::Options options;
        options.headless = true;
        options.sound = "none";
        studio::Init(options);
        platform::SetRetraceHook(NoRetrace);
        platform::SetKeyboardVector(LogKey);
        // Esc, cursor up (0xE0 0x48) and their releases, all at once.
        for (uint8_t byte : {1, 129, 0xE0, 0x48, 0xE0, 0xC8}) platform::KeyLinePush(byte);
        // Six words, or what came within two seconds.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            platform::InterruptsOff off;
            if (std::count(g_log.begin(), g_log.end(), ':') == 6) break;
        }
        platform::DisableInterrupts();
        printf("%s", g_log.c_str());
    });
    ASSERT_TRUE(child.exited);
    // refresh:byte words, in the order pushed.
    std::vector<std::pair<long, int>> got;
    long refresh;
    int byte, used;
    for (const char* p = child.output.c_str(); sscanf(p, "%ld:%d%n", &refresh, &byte, &used) == 2; p += used)
        got.push_back({refresh, byte});
    ASSERT_EQ(got.size(), 6u) << child.output;
    std::vector<int> bytes;
    for (auto& g : got) bytes.push_back(g.second);
    EXPECT_EQ(bytes, (std::vector<int>{1, 129, 0xE0, 0x48, 0xE0, 0xC8}));
    EXPECT_GE(got[1].first, got[0].first + 2) << "Esc's release came within a refresh of its press";
    EXPECT_EQ(got[3].first, got[2].first) << "a prefix and its key come together";
    EXPECT_GE(got[4].first, got[3].first + 2) << "cursor up's release came within a refresh of its press";
}

// A real run, headless: an Esc scripted for refresh 2, due before the data
// is loaded and the keyboard handler installed, still ends the show.
TEST(WindowKeys, AnEarlyScriptedEscEndsARealRun) {
    auto dir = runner::MakeRunDir("early-esc");
    for (int run = 0; run < 3; ++run) {
        std::string program = TELVO_PROGRAM;
        auto started = std::chrono::steady_clock::now();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            // The second Esc ends a run that lost the first, after 20 s.
            execl(program.c_str(), program.c_str(), "--headless", "--sound", "none", "--data", dir.c_str(),
                  "--key", "2:1", "--key", "1400:1", static_cast<char*>(nullptr));
            _exit(99);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 255);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the first Esc was lost";
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- freeze

// A handler frozen on Backspace waits for a person's release. An exit() from
// another thread meanwhile (a library that lost its display calls one) still
// ends the process: nothing on the way out waits for the frozen handler.
TEST(Freeze, AnExitFromAnotherThreadEndsTheProcess) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::Settings settings;  // a real clock and a window: a person may come
        platform::Init(settings);
        std::atomic<bool> waiting{false};
        std::thread([&waiting] {
            waiting = true;
            platform::NextFrozenByte();
            _exit(98);  // no byte ever comes
        }).detach();
        while (!waiting) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::exit(3);
    }
    EXPECT_EQ(runner::WaitForEnd(pid, 30), 3);
}

// ---------------------------------------------------------------- signals

// A program started with a signal ignored (nohup, a background job) keeps
// ignoring it; the others still end the run through its own way out.
TEST(EndingSignals, OnesIgnoredAtTheStartStayIgnored) {
    auto dir = runner::MakeRunDir("nohup");
    for (int ignored : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(ignored));
        std::string program = TELVO_PROGRAM;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            signal(ignored, SIG_IGN);
            execl(program.c_str(), program.c_str(), "--headless", "--sound", "none", "--data", dir.c_str(),
                  static_cast<char*>(nullptr));
            _exit(99);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        kill(pid, ignored);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the ignored signal ended the run";
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
