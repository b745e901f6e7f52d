// The debug console: text written into the monochrome monitor's cells while
// the graphics run on the other screen.
#include "runtime/debugcon.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "runtime/sequence.h"

namespace {
constexpr int kCells = kConsoleColumns * kConsoleRows;

// The monitor's window copies the cells at its own refresh, from its own
// thread, as the adapter read its memory while the CPU wrote it: byte by
// byte, each byte whole. A line may show half old, half new for a refresh.
void Put(uint8_t* cells, long offset, uint8_t value) {
    std::atomic_ref<uint8_t>(cells[offset]).store(value, std::memory_order_relaxed);
}
}  // namespace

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
        if (cell >= 0) Put(cells, cell * 2, static_cast<uint8_t>(*p));
}

void ClearDebugConsole() {
    uint8_t* cells = DebugConsole();
    for (int cell = 0; cell < kCells; ++cell) {
        Put(cells, cell * 2, 0x20);
        Put(cells, cell * 2 + 1, 0x07);
    }
}
