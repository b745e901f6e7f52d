// The keyboard handlers, the Backspace freeze, the install modes and the
// framework's tick counter.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "runtime/keyboard.h"
#include "runtime/sequence.h"
#include "runtime_test_support.h"

namespace {

// What the keyboard gives while the freeze test holds Backspace down: another
// key pressed and released, Backspace's own typematic repeat, and at last its
// release. WaitKeyboardByte hands these out in order.
const std::vector<platform::KeyEvent> kKeysDuringFreeze = {
    {1'000'000, 0x1E}, {1'000'000, 0x9E}, {1'000'000, 14}, {1'000'000, 142}};

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtimetest::InitPlatformOnce(kKeysDuringFreeze);
        runtimetest::ResetFramework();
        platform::SetKeyboardVector(nullptr);
    }
    void TearDown() override {
        platform::SetKeyboardVector(nullptr);
        platform::SetFrameworkTimer(nullptr, 65536);
        runtimetest::ResetFramework();
    }
};

void Feed(void (*handler)(uint8_t), const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) handler(byte);
}

TEST_F(KeyboardTest, HandlersRecordMakeBreakAndPrefixBytes) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        uint8_t last;
        std::vector<int> down;  // KeyTable entries that must be 1; all others 0
    };
    const Case cases[] = {
        {"make", {30}, 30, {30}},
        {"make and break", {30, 158}, 158, {158}},
        {"two keys, one released", {30, 31, 158}, 158, {31, 158}},
        {"released twice, pressed again", {30, 158, 30}, 30, {30, 158}},
        // The prefix looks like a break code: it clears 0x60 and marks 0xE0.
        {"grey cursor down", {0xE0, 80}, 80, {80, 0xE0}},
        {"grey cursor down and up", {0xE0, 80, 0xE0, 0xD0}, 0xD0, {0xD0, 0xE0}},
        {"prefix clears 0x60", {0x60, 0xE0}, 0xE0, {0xE0}},
        {"pause prefix", {0xE1}, 0xE1, {0xE1}},
        {"Esc", {1, 129}, 129, {129}},
    };
    for (auto handler : {KeyboardHandler, KeyboardHandlerPlain}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            runtimetest::ResetFramework();
            Feed(handler, c.bytes);
            EXPECT_EQ(LastScanCode.load(), c.last);
            std::vector<int> down;
            for (int k = 0; k < 256; ++k)
                if (KeyTable[k] != 0) down.push_back(k);
            EXPECT_EQ(down, c.down);
        }
    }
}

TEST_F(KeyboardTest, AConsumerClearsTheByteAndTheNextKeyReplacesIt) {
    KeyboardHandler(38);
    EXPECT_EQ(LastScanCode.load(), 38);
    LastScanCode = 0;  // the show consumes the key
    EXPECT_EQ(LastScanCode.load(), 0);
    EXPECT_EQ(KeyTable[38], 1);  // the table keeps the key's state
    KeyboardHandler(166);
    EXPECT_EQ(LastScanCode.load(), 166);
    EXPECT_EQ(KeyTable[38], 0);
}

// The one test that takes the platform's key script. Backspace holds the
// handler until its release comes from the keyboard; nothing that comes
// meanwhile is recorded, and the release is.
TEST_F(KeyboardTest, BackspaceFreezesUntilItsReleaseArrivesThroughThePlatform) {
    KeyboardInstalled = 0;
    InstallKeyboard();  // mode 1: the handler with the freeze
    platform::KeyboardVector vector = platform::GetKeyboardVector();
    ASSERT_EQ(vector, KeyboardHandler);
    vector(14);  // as the keyboard interrupt delivers it
    EXPECT_EQ(LastScanCode.load(), 142);
    EXPECT_EQ(KeyTable[14], 0);
    EXPECT_EQ(KeyTable[142], 1);
    EXPECT_EQ(KeyTable[0x1E], 0);
    EXPECT_EQ(KeyTable[0x9E], 0);

    // The script is used up: a virtual keyboard with nobody at it releases
    // Backspace at once.
    vector(14);
    EXPECT_EQ(LastScanCode.load(), 142);

    // The plain handler has no freeze key.
    KeyboardHandlerPlain(14);
    EXPECT_EQ(LastScanCode.load(), 14);
    EXPECT_EQ(KeyTable[14], 1);
    RestoreKeyboard();
}

void SomebodyElsesHandler(uint8_t) {}

TEST_F(KeyboardTest, InstallModesChooseTheVectorAndRestoreGivesTheOldOneBack) {
    struct Case {
        uint8_t mode;
        platform::KeyboardVector installed;  // the vector while installed
        bool clearsTable;
    };
    const Case cases[] = {
        {1, KeyboardHandler, false},
        {2, KeyboardHandlerPlain, true},
        {4, SomebodyElsesHandler, true},  // no handler: the old vector stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        runtimetest::ResetFramework();
        KeyboardHandlerMode = c.mode;
        platform::SetKeyboardVector(SomebodyElsesHandler);
        KeyTable[5] = 1;
        KeyTable[200] = 1;
        InstallKeyboard();
        EXPECT_EQ(KeyboardInstalled, 1);
        EXPECT_EQ(platform::GetKeyboardVector(), c.installed);
        EXPECT_EQ(KeyTable[5], c.clearsTable ? 0 : 1);
        EXPECT_EQ(KeyTable[200], c.clearsTable ? 0 : 1);
        RestoreKeyboard();
        EXPECT_EQ(KeyboardInstalled, 0);
        EXPECT_EQ(platform::GetKeyboardVector(), SomebodyElsesHandler);
    }
}

TEST_F(KeyboardTest, InitSequenceInstallsNothingInMode0) {
    KeyboardHandlerMode = 0;
    TimerEnabled = 0;
    HerculesEnabled = 0;
    Verbose = 0;
    platform::SetKeyboardVector(SomebodyElsesHandler);
    InitSequence();
    EXPECT_EQ(KeyboardInstalled, 0);
    EXPECT_EQ(platform::GetKeyboardVector(), SomebodyElsesHandler);
}

// Virtual time passes in the platform's fixed steps; this many key polls make
// exactly one second.
constexpr int kPollsPerSecond = 20000;

void SpendOneSecond() {
    for (int i = 0; i < kPollsPerSecond; ++i) platform::Charge(platform::Cost::KeyPoll);
}

TEST_F(KeyboardTest, TheTimerCountsAtAbout1821TicksASecondOnlyWhileCounting) {
    platform::Time start = platform::Now();
    SpendOneSecond();
    ASSERT_EQ(platform::Now() - start, 1'000'000'000) << "the key poll's cost changed; adjust kPollsPerSecond";

    InstallTimer();
    EXPECT_EQ(TimerInstalled, 1);
    SpendOneSecond();
    EXPECT_EQ(Ticks.load(), 0u) << "no counting before StartTickCount";

    StartTickCount();
    SpendOneSecond();
    // 1193180 / 655 = 1821.6 a second.
    EXPECT_GE(Ticks.load(), 1821u);
    EXPECT_LE(Ticks.load(), 1822u);

    StopTickCount();
    uint32_t stopped = Ticks.load();
    SpendOneSecond();
    EXPECT_EQ(Ticks.load(), stopped);

    StartTickCount();
    RestoreTimer();
    EXPECT_EQ(TimerInstalled, 0);
    SpendOneSecond();
    EXPECT_EQ(Ticks.load(), stopped) << "a restored timer counts nothing";

    Frames = 12;
    ResetCounters();
    EXPECT_EQ(Ticks.load(), 0u);
    EXPECT_EQ(Frames, 0u);
}

}  // namespace
