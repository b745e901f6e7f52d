// The start and end sequences that bracket a run, and the framework's four
// option bytes.
//
// InitSequence empties the pool and takes the interrupts over; EndSequence
// gives them back, reports, releases every pool block and then returns (code
// 0) or ends the process with its code. The fatal failures of the pool and
// the loader end here too, after their own message.
#include "runtime/sequence.h"

#include <cstdint>

#include "platform/platform.h"
#include "runtime/debugcon.h"
#include "runtime/keyboard.h"
#include "runtime/pool.h"

uint8_t KeyboardHandlerMode = 1;
uint8_t TimerEnabled = 1;
uint8_t HerculesEnabled = 1;
uint8_t Verbose = 1;

void (*ForcedExitHook)() = nullptr;

namespace {

constexpr uint8_t kBannerAttribute = 0x2F;  // bright white on green
constexpr double kSecondsPerTick = 0.0005494505494505495;  // 1/1820 s

// The banner stands in the green top row of a freshly cleared text screen.
void Banner(const char* text) {
    platform::ColourTopRow(kBannerAttribute);
    if (Verbose != 0) platform::ConsolePrintf("%s\n\n", text);
}

// Only once the timer is back in its old place is Ticks still.
void ReportTicks() {
    uint32_t ticks = Ticks.load(std::memory_order_relaxed);
    double seconds = ticks * kSecondsPerTick;
    if (Frames != 0 && ticks != 0)
        platform::ConsolePrintf("\xFE Fps achieved: %f (%u frames in %f seconds, %u ticks)\n",
                                static_cast<double>(FramesPerSecond()), Frames, seconds, ticks);
    else if (ticks != 0)
        platform::ConsolePrintf("\xFE Time : %f seconds, %u ticks\n", seconds, ticks);
}

}  // namespace

void SetTextMode80x28() { platform::SetTextMode80x28(); }

void InitSequence() {
    if (Verbose != 0) SetTextMode80x28();
    PoolEmpty();
    if (Verbose != 0) Banner("                          TELVO Init Sequence");
    if (KeyboardHandlerMode != 0) {
        if (Verbose != 0) platform::ConsolePrintf("\xFE New keyboard vector... \n");
        InstallKeyboard();
    }
    if (TimerEnabled != 0) {
        if (Verbose != 0) platform::ConsolePrintf("\xFE New timer vector... \n");
        InstallTimer();
    }
    if (HerculesEnabled != 0) {
        if (Verbose != 0) platform::ConsolePrintf("\xFE Clearing hercules screen...\n");
        ClearDebugConsole();
    }
}

// What is restored follows the installed flags, not the options, which the
// program may have changed since InitSequence.
void EndSequence(int code) {
    if (code == 0) {
        SetTextMode80x28();
        Banner("                              TELVO EndSequence");
    }
    if (KeyboardInstalled != 0) {
        if (Verbose != 0) platform::ConsolePrintf("\xFE Restore old keyboard vector ... \n");
        RestoreKeyboard();
    }
    if (TimerInstalled != 0) {
        if (Verbose != 0) platform::ConsolePrintf("\xFE Restore old timer vector ...\n");
        RestoreTimer();
        if (Verbose != 0) ReportTicks();
    }
    if (Verbose != 0) platform::ConsolePrintf("\xFE Restore original memory... \n");
    PoolRelease();
    if (Verbose != 0) platform::ConsolePrintf("\xFE %d (%dk) bytes used (max)\n", PoolBytesMax, PoolBytesMax / 1024);
    if (code == 0) {
        platform::ConsolePrintf("\xFE Normal exit... \n");
        return;
    }
    if (Verbose != 0) {
        platform::ConsolePrintf("\xFE Forced EXIT(%d)!!! (press key)\n", code);
        // The system's keyboard input works again: the keyboard vector is
        // back in its old place.
        platform::WaitKey();
    }
    // Whoever runs the music shuts it down now, so no sound outlives the
    // process's last message.
    if (ForcedExitHook != nullptr) ForcedExitHook();
    platform::Exit(code);
}
