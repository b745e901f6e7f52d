// The debug console: text written into the monochrome monitor's cells while
// the graphics run on the other screen.
#include "runtime/debugcon.h"

#include <cstdint>

#include "platform/platform.h"
#include "runtime/sequence.h"

namespace {
constexpr int kCells = kConsoleColumns * kConsoleRows;
}

uint8_t* DebugConsole() { return platform::MonitorCells(); }

// Only the character bytes are written, so text takes the attribute already in
// its cells. Text runs on past column 79 into the next row. It stops at the
// last cell, and cells before the first are skipped: the monitor memory is all
// there is, and writing beyond it would overwrite whatever lies next to it.
//
// Every call costs its fixed time, written or not, so that a loop that polls
// and prints lets the clock move the same way whatever HerculesEnabled says.
void DebugPrint(int column, int row, const char* text) {
    platform::Charge(platform::Cost::DebugPrint);
    if (HerculesEnabled == 0) return;
    uint8_t* cells = DebugConsole();
    long cell = static_cast<long>(row) * kConsoleColumns + column;
    for (const char* p = text; *p != '\0' && cell < kCells; ++p, ++cell)
        if (cell >= 0) cells[cell * 2] = static_cast<uint8_t>(*p);
}

void ClearDebugConsole() {
    uint8_t* cells = DebugConsole();
    for (int cell = 0; cell < kCells; ++cell) {
        cells[cell * 2] = 0x20;
        cells[cell * 2 + 1] = 0x07;
    }
}
