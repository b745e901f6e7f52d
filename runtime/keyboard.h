// The framework's keyboard and timer interrupts.
#pragma once
#include <atomic>
#include <cstdint>

// The last byte from the keyboard; consumers write 0 to consume a key.
extern std::atomic<uint8_t> LastScanCode;
extern uint8_t KeyTable[256];
extern uint8_t KeyboardInstalled;
extern uint8_t TimerInstalled;
extern std::atomic<uint32_t> TickCounting;
extern std::atomic<uint32_t> Ticks;
extern uint32_t Frames;

// Scan codes the program gives a meaning.
enum ScanCode : uint8_t {
    kScanEsc = 1,
    kScanBackspace = 14,
    kScanEnter = 28,
    kScanL = 38,
    kScanUp = 72,
    kScanKeypadMinus = 74,
    kScanKeypadPlus = 78,
    kScanDown = 80,
};

void InstallKeyboard();
void RestoreKeyboard();
void InstallTimer();
void RestoreTimer();
void StartTickCount();
void StopTickCount();
void ResetCounters();

// The interrupt handlers, one byte / one tick per call.
void KeyboardHandler(uint8_t byte);
void KeyboardHandlerPlain(uint8_t byte);
void TimerHandler();
