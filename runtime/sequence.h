// The start and end sequences that bracket a run, and the framework's
// option bytes.
#pragma once
#include <cstdint>

extern uint8_t KeyboardHandlerMode;  // 0 none, 1 with freeze, 2 plain, 4 table only
extern uint8_t TimerEnabled;
extern uint8_t HerculesEnabled;
extern uint8_t Verbose;

void InitSequence();
// Returns only for code 0.
void EndSequence(int code);
void SetTextMode80x28();

// Called by EndSequence with a non-zero code before the process ends, so
// that whoever owns a running subsystem (the module player) can shut it
// down. Null by default.
extern void (*ForcedExitHook)();
