// The start and end sequences: what they write with Verbose on and off, what
// they install and give back, the run report, and the forced exits.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "runtime/debugcon.h"
#include "runtime/keyboard.h"
#include "runtime/pool.h"
#include "runtime/sequence.h"
#include "runtime_test_support.h"

namespace {

using runtimetest::kMark;

// Each banner is compared byte for byte against captured output, so its leading spaces and its two
// newlines are part of the expectation.
const std::string kInitBanner = "                          TELVO Init Sequence\n\n";
const std::string kEndBanner = "                              TELVO EndSequence\n\n";

// This stands for a vector installed before the framework starts. Tests check that the end
// sequence puts it back.
void SomebodyElsesHandler(uint8_t) {}

class SequenceTest : public ::testing::Test {
protected:
    // The foreign handler is installed before each test, so restoring the keyboard vector has a
    // value to check against.
    void SetUp() override {
        runtimetest::InitPlatformOnce();
        runtimetest::ResetFramework();
        platform::SetKeyboardVector(SomebodyElsesHandler);
    }
    // Vectors and timer are cleared after each test, so later tests do not start with this test's
    // handlers still in place.
    void TearDown() override {
        platform::SetKeyboardVector(nullptr);
        platform::SetFrameworkTimer(nullptr, 65536);
        runtimetest::ResetFramework();
    }
};

// Each console cell is two bytes, a character then an attribute. The console counts as clear only
// when every cell is a space (0x20) with attribute 0x07.
bool ConsoleIsClear() {
    for (int cell = 0; cell < kConsoleColumns * kConsoleRows; ++cell)
        if (DebugConsole()[cell * 2] != 0x20 || DebugConsole()[cell * 2 + 1] != 0x07) return false;
    return true;
}

TEST_F(SequenceTest, InitSequenceFollowsTheOptions) {
    struct Case {
        const char* label;
        uint8_t mode, timer, hercules, verbose;
        std::string output;
        platform::KeyboardVector vector;
        uint8_t keyboardInstalled, timerInstalled;
        bool consoleCleared;
    };
    // Mode 1 installs KeyboardHandler and mode 2 installs KeyboardHandlerPlain. Mode 4 marks the
    // keyboard installed but leaves the foreign vector in place, and mode 0 installs nothing. The
    // console is cleared only in the cases with hercules at 1. Verbose at 0 silences the banner
    // and every line.
    const Case cases[] = {
        {"initial options", 1, 1, 1, 1,
         kInitBanner + kMark + " New keyboard vector... \n" + kMark + " New timer vector... \n" + kMark +
             " Clearing hercules screen...\n",
         KeyboardHandler, 1, 1, true},
        {"as the show sets them", 1, 0, 1, 0, "", KeyboardHandler, 1, 0, true},
        {"plain handler, quiet", 2, 1, 0, 0, "", KeyboardHandlerPlain, 1, 1, false},
        {"table only", 4, 0, 0, 1, kInitBanner + kMark + " New keyboard vector... \n", SomebodyElsesHandler, 1, 0,
         false},
        {"nothing at all", 0, 0, 0, 1, kInitBanner, SomebodyElsesHandler, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from fresh framework state with the foreign vector back in place, so
        // earlier cases do not leak into it.
        runtimetest::ResetFramework();
        platform::SetKeyboardVector(SomebodyElsesHandler);
        KeyboardHandlerMode = c.mode;
        TimerEnabled = c.timer;
        HerculesEnabled = c.hercules;
        Verbose = c.verbose;
        // Filling the console with 'q' means a clear console can only come from this run of
        // InitSequence.
        std::memset(DebugConsole(), 'q', kConsoleColumns * kConsoleRows * 2);
        // Blocks taken before the start are forgotten by it.
        int unrelated = 0;
        // Slot 7 is given a fake block. The start must null both of its pointers but keep its size
        // of 55.
        G_BUFFER.allocated[7] = &unrelated;
        G_BUFFER.aligned[7] = &unrelated;
        G_BUFFER.size[7] = 55;

        std::string output = runtimetest::CaptureStdout(InitSequence);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(platform::GetKeyboardVector(), c.vector);
        EXPECT_EQ(KeyboardInstalled, c.keyboardInstalled);
        EXPECT_EQ(TimerInstalled, c.timerInstalled);
        EXPECT_EQ(ConsoleIsClear(), c.consoleCleared);
        EXPECT_EQ(G_BUFFER.allocated[7], nullptr);
        EXPECT_EQ(G_BUFFER.aligned[7], nullptr);
        EXPECT_EQ(G_BUFFER.size[7], 55);

        // The end runs quietly, so its output is not compared. It must still hand the keyboard
        // back and clear both installed flags before the next case.
        Verbose = 0;
        runtimetest::CaptureStdout([] { EndSequence(0); });
        EXPECT_EQ(platform::GetKeyboardVector(), SomebodyElsesHandler);
        EXPECT_EQ(KeyboardInstalled, 0);
        EXPECT_EQ(TimerInstalled, 0);
    }
}

TEST_F(SequenceTest, EndSequence0WithVerboseOffStillSaysNormalExitAndReturns) {
    Verbose = 0;
    TimerEnabled = 0;
    runtimetest::CaptureStdout(InitSequence);
    void* block = nullptr;
    runtimetest::CaptureStdout([&] { block = PoolAlloc(100); });
    // The first allocation after the start lands in slot 0, which is the slot checked at the end.
    ASSERT_EQ(G_BUFFER.aligned[0], block);

    // The flag is set only if EndSequence(0) returns to its caller instead of ending the process.
    bool returned = false;
    std::string output = runtimetest::CaptureStdout([&] {
        EndSequence(0);
        returned = true;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(output, kMark + " Normal exit... \n");
    EXPECT_EQ(platform::GetKeyboardVector(), SomebodyElsesHandler);
    EXPECT_EQ(KeyboardInstalled, 0);
    EXPECT_EQ(G_BUFFER.allocated[0], nullptr) << "the block went back to the system";
}

TEST_F(SequenceTest, EndSequence0WithVerboseOnReportsEveryStep) {
    // ResetFramework leaves every option at 1, so both vectors are installed and Verbose reports
    // each step.
    runtimetest::CaptureStdout(InitSequence);  // keyboard and timer, no tick counting
    runtimetest::CaptureStdout([] {
        PoolAlloc(1000);
        PoolAllocSegment(500);
    });
    std::string output = runtimetest::CaptureStdout([] { EndSequence(0); });
    // 1000 + 500 = 1500 bytes, and 1500 / 1024 truncates to 1k.
    EXPECT_EQ(output, kEndBanner + kMark + " Restore old keyboard vector ... \n" + kMark +
                          " Restore old timer vector ...\n" + kMark + " Restore original memory... \n" + kMark +
                          " 1500 (1k) bytes used (max)\n" + kMark + " Normal exit... \n");
    EXPECT_EQ(TimerInstalled, 0);
}

TEST_F(SequenceTest, RunReportFollowsTicksAndFrames) {
    struct Case {
        const char* label;
        uint32_t ticks, frames;
        int32_t bytesMax;
        std::string report;  // between the timer line and the memory line
        std::string memory;
    };
    // The numbers imply 1820 ticks a second: 3640 ticks give 2 seconds and 100 frames give 50 fps.
    // For the last case, 607 / 1820 = 0.333516 s and 7 / 0.333516 = 20.988468 fps. Kilobytes are
    // truncated, so 1023 bytes is 0k and 70000 bytes is 68k. Zero ticks print no report even with
    // 50 frames counted.
    const Case cases[] = {
        {"no ticks", 0, 50, 0, "", kMark + " 0 (0k) bytes used (max)\n"},
        {"ticks, no frames", 3640, 0, 1023, kMark + " Time : 2.000000 seconds, 3640 ticks\n",
         kMark + " 1023 (0k) bytes used (max)\n"},
        {"ticks and frames", 3640, 100, 2048,
         kMark + " Fps achieved: 50.000000 (100 frames in 2.000000 seconds, 3640 ticks)\n",
         kMark + " 2048 (2k) bytes used (max)\n"},
        {"a third of a second", 607, 7, 70000,
         kMark + " Fps achieved: 20.988468 (7 frames in 0.333516 seconds, 607 ticks)\n",
         kMark + " 70000 (68k) bytes used (max)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        runtimetest::ResetFramework();
        // Only the timer flag is set, without InitSequence, so the timer line appears and the
        // keyboard line does not.
        TimerInstalled = 1;
        Ticks = c.ticks;
        Frames = c.frames;
        PoolBytesMax = c.bytesMax;
        std::string output = runtimetest::CaptureStdout([] { EndSequence(0); });
        EXPECT_EQ(output, kEndBanner + kMark + " Restore old timer vector ...\n" + c.report + kMark +
                              " Restore original memory... \n" + c.memory + kMark + " Normal exit... \n");
        EXPECT_EQ(TimerInstalled, 0);
    }
}

TEST_F(SequenceTest, RunReportNeedsVerbose) {
    // With Verbose off, the run report is dropped along with the other lines, even though ticks
    // and frames are set.
    Verbose = 0;
    TimerInstalled = 1;
    Ticks = 3640;
    Frames = 100;
    std::string output = runtimetest::CaptureStdout([] { EndSequence(0); });
    EXPECT_EQ(output, kMark + " Normal exit... \n");
}

TEST_F(SequenceTest, EndSequenceAfterAnInitThatInstalledNothingTouchesNoVector) {
    KeyboardHandlerMode = 0;
    TimerEnabled = 0;
    Verbose = 0;
    runtimetest::CaptureStdout(InitSequence);
    platform::KeyboardVector later = [](uint8_t) {};
    // Because the start installed no keyboard handler, the end must leave this later vector alone
    // rather than restore an older one.
    platform::SetKeyboardVector(later);  // set by someone after the start
    runtimetest::CaptureStdout([] { EndSequence(0); });
    EXPECT_EQ(platform::GetKeyboardVector(), later);
}

// The hook reports, on standard output, what it finds when it is called: the
// keyboard given back and the pool released before it, nothing after it.
void ReportingHook() {
    platform::ConsolePrintf("[hook: keyboard %s, pool %s]\n",
                            platform::GetKeyboardVector() == SomebodyElsesHandler ? "restored" : "still ours",
                            G_BUFFER.allocated[0] == nullptr ? "released" : "held");
}

// A nonzero code makes EndSequence end the process, so each case runs in a forked child and the
// parent reads its status and output.
TEST_F(SequenceTest, ForcedExitsEndTheProcessWithTheirCode) {
    struct Case {
        const char* label;
        int code;
        uint8_t verbose;
        void (*hook)();
        std::string output;
    };
    const std::string hookLine = "[hook: keyboard restored, pool released]\n";
    // Verbose forced exits show no timer line because TimerEnabled is 0, and they show no "Normal
    // exit" line. The 64 bytes come from PoolAllocQuiet. The hook line comes after the Forced EXIT
    // line. Code 255 with no hook and Verbose off writes nothing at all.
    const Case cases[] = {
        {"the show's end", 255, 0, nullptr, ""},
        {"the show's end, player hooked", 255, 0, ReportingHook, hookLine},
        {"read error, quiet", 7, 0, ReportingHook, hookLine},
        {"no free slot, verbose", 3, 1, ReportingHook,
         kMark + " Restore old keyboard vector ... \n" + kMark + " Restore original memory... \n" + kMark +
             " 64 (0k) bytes used (max)\n" + kMark + " Forced EXIT(3)!!! (press key)\n" + hookLine},
        {"the show's end, verbose", 255, 1, nullptr,
         kMark + " Restore old keyboard vector ... \n" + kMark + " Restore original memory... \n" + kMark +
             " 64 (0k) bytes used (max)\n" + kMark + " Forced EXIT(255)!!! (press key)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Verbose is off through the start and the allocation, so only the end sequence's own
        // lines reach the pipe.
        runtimetest::ChildResult child = runtimetest::RunInChild([&c] {
            Verbose = 0;
            TimerEnabled = 0;
            InitSequence();
            PoolAllocQuiet(64);
            Verbose = c.verbose;
            ForcedExitHook = c.hook;
            EndSequence(c.code);
        });
        // A body that returned would exit with kReturnedStatus (99). Matching c.code shows that
        // EndSequence itself ended the child.
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, c.code);
        EXPECT_EQ(child.output, c.output);
    }
}

}  // namespace
