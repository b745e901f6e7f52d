// The debug console: DebugPrint into the monitor cells, the clear, and the
// statistics block with its logo, counts and frame rate.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/debugcon.h"
#include "runtime/keyboard.h"
#include "runtime/sequence.h"
#include "runtime_test_support.h"

namespace {

// Number of character cells on the console. Each cell takes two bytes in DebugConsole(), the
// character first and the attribute second, so a full copy of the console is kCells * 2 bytes.
constexpr int kCells = kConsoleColumns * kConsoleRows;

class DebugConsoleTest : public ::testing::Test {
protected:
    // ResetFramework runs before ClearDebugConsole, so each test starts with zeroed counters and a
    // blank console. TearDown resets again so the globals left by one test do not reach the next
    // suite.
    void SetUp() override {
        runtimetest::InitPlatformOnce();
        runtimetest::ResetFramework();
        ClearDebugConsole();
    }
    void TearDown() override { runtimetest::ResetFramework(); }

    // The byte offset is twice the cell index row * kConsoleColumns + column. For (10, 10) with 80
    // columns that is cell 810 and byte 1620. Attribute reads the byte after it, 1621.
    static uint8_t Char(int column, int row) { return DebugConsole()[(row * kConsoleColumns + column) * 2]; }
    static uint8_t Attribute(int column, int row) {
        return DebugConsole()[(row * kConsoleColumns + column) * 2 + 1];
    }
    // The characters of `length` cells from (column, row), running on past
    // the row's end as the console does.
    static std::string Text(int column, int row, int length) {
        std::string text;
        // The bound is a cell index, not a column, so the text runs on into the next row. The
        // caller keeps the range inside kCells.
        for (int cell = row * kConsoleColumns + column; cell < row * kConsoleColumns + column + length; ++cell)
            text += static_cast<char>(DebugConsole()[cell * 2]);
        return text;
    }
    // Copies characters and attributes alike, so a before/after comparison catches a change to
    // either.
    static std::vector<uint8_t> Snapshot() { return {DebugConsole(), DebugConsole() + kCells * 2}; }
};

TEST_F(DebugConsoleTest, ClearFillsEveryCellWithBlankOnNormalAttribute) {
    // The console is filled with 0x5A first, so any cell the clear skips stays visibly different
    // from a blank.
    std::memset(DebugConsole(), 0x5A, kCells * 2);
    ClearDebugConsole();
    for (int cell = 0; cell < kCells; ++cell) {
        ASSERT_EQ(DebugConsole()[cell * 2], 0x20) << cell;
        ASSERT_EQ(DebugConsole()[cell * 2 + 1], 0x07) << cell;
    }
}

TEST_F(DebugConsoleTest, PrintWritesCharactersRunningOnPastColumn79) {
    struct Case {
        const char* label;
        int column, row;
        const char* text;
        int firstCell;        // where the text must stand
        std::string written;  // what must stand there
    };
    // The last two cases trace the cut. (78, 24) is cell 24 * 80 + 78 = 1998 = kCells - 2, which
    // leaves room for "PQ" only. (-2, 0) is cell -2, so "ab" falls before cell 0 and "cd" lands at
    // cells 0 and 1.
    const Case cases[] = {
        {"plain", 10, 10, "12345", 10 * 80 + 10, "12345"},
        {"column 78, four characters", 78, 3, "ABCD", 3 * 80 + 78, "ABCD"},
        {"origin", 0, 0, "X", 0, "X"},
        {"last cell", 79, 24, "Z", kCells - 1, "Z"},
        {"CP437 bytes unchanged", 60, 0, "\xD5\xCD\xB5\x1A\x1B\xFE", 60, "\xD5\xCD\xB5\x1A\x1B\xFE"},
        // Beyond the monitor's memory nothing is written: the text is cut at
        // its last cell, and cells before its first are skipped.
        {"running past the last cell", 78, 24, "PQRS", kCells - 2, "PQ"},
        {"starting before the first cell", -2, 0, "abcd", 0, "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The console is cleared for each case so text from the previous case cannot match by
        // accident.
        ClearDebugConsole();
        DebugPrint(c.column, c.row, c.text);
        // The expected image is all blanks with the written text spliced in at firstCell. It is
        // compared against the whole console, so a stray write anywhere fails the case.
        std::string expected(kCells, ' ');
        expected.replace(c.firstCell, c.written.size(), c.written);
        EXPECT_EQ(Text(0, 0, kCells), expected);
    }
}

TEST_F(DebugConsoleTest, EmptyTextWritesNothing) {
    std::vector<uint8_t> before = Snapshot();
    DebugPrint(5, 5, "");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(DebugConsoleTest, PrintNeverTouchesAttributes) {
    // Each attribute gets the pattern cell * 7, cut to 8 bits by the cast. After all the printing,
    // each attribute must still hold it.
    for (int cell = 0; cell < kCells; ++cell) DebugConsole()[cell * 2 + 1] = static_cast<uint8_t>(cell * 7);
    std::string line(200, 'x');
    // Each 200-character line starts at (row, row) and spans several rows. The one from (24, 24)
    // runs past the last cell, and together with the "12" at (78, 24) it exercises the cut.
    for (int row = 0; row < kConsoleRows; row += 2) DebugPrint(row, row, line.c_str());
    DebugPrint(78, 24, "12");
    ShowStatistics();
    for (int cell = 0; cell < kCells; ++cell)
        ASSERT_EQ(DebugConsole()[cell * 2 + 1], static_cast<uint8_t>(cell * 7)) << cell;
    // This shows the prints did write characters, so the attribute check above is not met by a
    // console that nothing touched.
    EXPECT_EQ(Char(0, 0), 'x');
}

TEST_F(DebugConsoleTest, WithHerculesOffNothingIsWrittenButFramesAreCounted) {
    // With HerculesEnabled at 0, neither call changes a byte, but ShowStatistics still counts the
    // frame: 41 becomes 42.
    HerculesEnabled = 0;
    std::vector<uint8_t> before = Snapshot();
    DebugPrint(0, 0, "hidden");
    Ticks = 1820;
    Frames = 41;
    ShowStatistics();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Frames, 42u);
}

// The rate is Frames divided by Ticks / 1820 seconds. For example, 100 frames in 3640 ticks is 2
// s, which gives 50.
TEST_F(DebugConsoleTest, FramesPerSecondDividesFramesBySecondsOf1820Ticks) {
    struct Case {
        uint32_t frames, ticks;
        float fps;
    };
    // The seven-frames case computes its expectation with the tick length 1/1820 s. The two large
    // cases show that full 32-bit counts neither wrap nor go negative. Equal counts give one frame
    // per tick, 1820 fps. 2^31 frames in one second stays 2147483648.
    const Case cases[] = {
        {70, 1820, 70.0f},
        {100, 3640, 50.0f},
        {7, 3, static_cast<float>(7.0 / (3 * 0.0005494505494505495))},
        // Both counts are unsigned 32-bit values.
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1820.0f},
        {0x80000000u, 1820, 2147483648.0f},
    };
    for (const Case& c : cases) {
        Frames = c.frames;
        Ticks = c.ticks;
        EXPECT_FLOAT_EQ(FramesPerSecond(), c.fps) << c.frames << " frames, " << c.ticks << " ticks";
    }
}

// The block letter alphabet of the logo.
bool IsBlockOrBlank(uint8_t c) { return c == 0x20 || c == 0xDB || c == 0xDC || c == 0xDD || c == 0xDE || c == 0xDF; }

// 3640 ticks is 2.000 seconds. ShowStatistics counts 99 up to 100 frames, so Fps reads 100 / 2 =
// 50.000. The figures are right-aligned, ending at column 78, and column 79 stays blank.
TEST_F(DebugConsoleTest, StatisticsBlockStandsInRows19To24) {
    Ticks = 3640;  // two seconds of 1/1820 s
    Frames = 99;
    ShowStatistics();
    EXPECT_EQ(Frames, 100u);

    const std::string rule(80, '\xC4');
    EXPECT_EQ(Text(0, 19, 80), rule);
    EXPECT_EQ(Text(0, 24, 80), rule);
    EXPECT_EQ(Text(0, 20, 80).substr(39), "  Hercules Ticks..................  3640 ");
    EXPECT_EQ(Text(0, 21, 80).substr(39), "   System  Frames.................   100 ");
    EXPECT_EQ(Text(0, 22, 80).substr(39), "  \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 Seconds................ 2.000 ");
    // Columns 42 to 47 of row 23 hold the year mark. Only its first and last cells are checked for
    // being non-blank; its content is not compared.
    std::string row23 = Text(0, 23, 80).substr(39);
    EXPECT_EQ(row23.substr(0, 3), "   ");
    EXPECT_EQ(row23.substr(9), "  Fps....................50.000 ");
    EXPECT_NE(row23[3], ' ') << "the year mark fills columns 42 to 47";
    EXPECT_NE(row23[8], ' ') << "the year mark fills columns 42 to 47";

    // The logo: columns 2 to 38 of rows 20 to 23, block characters only, with
    // something drawn in each row and in its first and last columns.
    for (int row = 20; row <= 23; ++row) {
        // Columns 0 and 1 are blank in each logo row. `drawn` requires at least one non-blank
        // character between columns 2 and 38.
        EXPECT_EQ(Text(0, row, 2), "  ");
        bool drawn = false;
        for (int column = 2; column <= 38; ++column) {
            EXPECT_TRUE(IsBlockOrBlank(Char(column, row))) << column << "," << row;
            drawn |= Char(column, row) != ' ';
        }
        EXPECT_TRUE(drawn) << row;
    }
    // Some row must draw in column 2 and some row in column 38, which pins the logo to exactly
    // those bounds.
    bool left = false, right = false;
    for (int row = 20; row <= 23; ++row) {
        left |= Char(2, row) != ' ';
        right |= Char(38, row) != ' ';
    }
    EXPECT_TRUE(left && right) << "the logo is 37 columns wide";

    // Rows 0 to 18 are left alone.
    EXPECT_EQ(Text(0, 0, 19 * 80), std::string(19 * 80, ' '));
}

// With no ticks counted, Seconds shows 0.000 and Fps shows 0.000 rather than the result of a
// division by zero. Frames reads 1 because this call counted itself. substr(73, 6) covers columns
// 73 to 78.
TEST_F(DebugConsoleTest, StatisticsBeforeTheFirstTickShowARateOfZero) {
    ShowStatistics();
    EXPECT_EQ(Text(0, 20, 80).substr(73, 6), "     0");
    EXPECT_EQ(Text(0, 21, 80).substr(73, 6), "     1");
    EXPECT_EQ(Text(0, 22, 80).substr(73, 6), " 0.000");
    EXPECT_EQ(Text(0, 23, 80).substr(73, 6), " 0.000");
}

}  // namespace
