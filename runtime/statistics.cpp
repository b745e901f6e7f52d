// The statistics block at the foot of the debug console: the group's logo,
// the timer ticks, the frames and the frame rate they give.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/debugcon.h"
#include "runtime/keyboard.h"
#include "runtime/sequence.h"

namespace {

// Ticks of the fast timer are counted as 1/1820 s each, the round figure the
// reports have always used, not the 1/1821.6 s the divisor gives.
constexpr double kSecondsPerTick = 0.0005494505494505495;

constexpr int kLogoRows = 4;
constexpr int kLogoColumns = 37;

// The logo drawn in a readable alphabet, one letter per block character:
// '#' full block, 'u' upper half, 'm' lower half, 'l' left half, 'r' right half.
constexpr const char* kLogoDrawing[kLogoRows] = {
    "####### ###### ##     ##   ## m#####m",
    "  r#l   ##mmm  ##     r#l r#l ##   ##",
    "  r#l   ##uuu  ##      ##m##  ##   ##",
    "  r#l   ###### ######   u#u   u#####u",
};

constexpr char BlockCharacter(char drawn) {
    switch (drawn) {
        case '#': return '\xDB';
        case 'm': return '\xDC';
        case 'l': return '\xDD';
        case 'r': return '\xDE';
        case 'u': return '\xDF';
        default: return ' ';
    }
}

using LogoRow = std::array<char, kLogoColumns + 1>;

constexpr LogoRow LogoLine(int row) {
    LogoRow line{};
    for (int i = 0; i < kLogoColumns; ++i) line[i] = BlockCharacter(kLogoDrawing[row][i]);
    line[kLogoColumns] = '\0';
    return line;
}

constexpr std::array<LogoRow, kLogoRows> kLogo = {LogoLine(0), LogoLine(1), LogoLine(2), LogoLine(3)};

constexpr const char* kYearMark = "1996 !";

void PrintRule(int row) {
    char line[kConsoleColumns + 1];
    std::memset(line, '\xC4', kConsoleColumns);
    line[kConsoleColumns] = '\0';
    DebugPrint(0, row, line);
}

}  // namespace

float FramesPerSecond() {
    return static_cast<float>(static_cast<double>(Frames) /
                              (static_cast<double>(Ticks.load(std::memory_order_relaxed)) * kSecondsPerTick));
}

void ShowStatistics() {
    ++Frames;
    if (HerculesEnabled == 0) return;

    uint32_t ticks = Ticks.load(std::memory_order_relaxed);
    double seconds = ticks * kSecondsPerTick;
    // Before the first tick there is no time to divide by: the rate shows 0
    // rather than an infinity that would not fit the column.
    double fps = ticks != 0 ? FramesPerSecond() : 0.0;

    // Each line is 79 characters while the counts fit their six columns;
    // larger counts run on into the next row like any other console text.
    char line[128];
    PrintRule(19);
    std::snprintf(line, sizeof line, "  %s  Hercules Ticks..................%6u", kLogo[0].data(), ticks);
    DebugPrint(0, 20, line);
    std::snprintf(line, sizeof line, "  %s   System  Frames.................%6u", kLogo[1].data(), Frames);
    DebugPrint(0, 21, line);
    std::snprintf(line, sizeof line, "  %s  \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 Seconds................%6.3f",
                  kLogo[2].data(), seconds);
    DebugPrint(0, 22, line);
    std::snprintf(line, sizeof line, "  %s   %s  Fps....................%6.3f", kLogo[3].data(), kYearMark, fps);
    DebugPrint(0, 23, line);
    PrintRule(24);
}
