// The debug console on the monochrome monitor: 80 x 25 cells.
#pragma once
#include <cstdint>

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

// The cell memory: (character, attribute) pairs, row-major.
uint8_t* DebugConsole();
void DebugPrint(int column, int row, const char* text);
void ShowStatistics();
float FramesPerSecond();
void ClearDebugConsole();
