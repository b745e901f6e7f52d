// The PC the intro was written for, stood in for on today's machines.
//
// Everything that knows SDL, threads, clocks, signals, the terminal or the
// operating system lives behind this header. The rest of the program sees
// the same pieces the DOS program saw: screen memory and a DAC, a monochrome
// text screen, a keyboard interrupt, a timer interrupt, a sound device, the
// interrupt flag, standard output and process exit.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


namespace platform {

// ---------------------------------------------------------------- the run
// A scripted key: the scan code byte `code` at refresh `refresh`, counted
// from the first retrace callback.
struct KeyEvent {
    int64_t refresh;
    uint8_t code;
};
// How the PC is to be stood in for, set once before the program starts.
struct Settings {
    bool headless = false;      // no window: the screen memory and the DAC are still kept
    bool virtualClock = false;  // the clock moves only with the program
    bool monitor = false;       // the monitor's window from the start
    std::string sound;          // "" = ask in the set-up dialog, "auto", "none" or a device name
    std::vector<KeyEvent> keys;  // sorted by refresh, in the order given
};
const Settings& GetSettings();

// Exit statuses of the platform's own: a command line that cannot be used
// (nothing has run), a program or a display the run needs that is not
// there (an encoder for a video, a window asked for that cannot be shown: a
// show nobody sees is no show; nothing has run), an output (trace,
// screenshot, recording) that could not be written while the show ran, and
// the display lost while the show ran, which ends it as a closed terminal
// does (128 + SIGHUP, its recording finished shorter).
constexpr int kUsageStatus = 64;
constexpr int kUnavailableStatus = 69;
constexpr int kOutputFailedStatus = 74;
constexpr int kDisplayLostStatus = 129;

// Starts the window (unless headless) and runs `program` as the program's
// "CPU"; the calling thread becomes the platform's. Returns only through
// Exit().
[[noreturn]] void Run(const Settings& settings, void (*program)());

// Sets the platform up on the calling thread without a window and without a
// program thread, for the tests: the caller is the program's thread.
void Init(const Settings& settings);

// Ends the process with `status` from any thread: the outputs are finished,
// the audio device is closed, the windows go, the terminal is restored,
// standard output is flushed.
[[noreturn]] void Exit(int status);

// ---------------------------------------------------------------- time
// All time is in nanoseconds of one clock, real (steady) or virtual.
using Time = int64_t;
constexpr int64_t kPitHz = 1193180;      // the PC's interval timer clock
constexpr int64_t kRefreshPitTicks = 17093;  // one refresh, about 69.8 Hz
Time Now();
// The time of refresh n (n = 0 is the first retrace after SyncToRetrace).
Time RefreshTime(int64_t n);

// Costs, in virtual runs, of the program's calls into the platform. In real
// runs the same calls are free, except that a poll that keeps finding nothing
// new sleeps until the next timer event instead of spinning.
enum class Cost { StatusRead, DebugPrint, PaletteUpload, KeyPoll };
// Called by the program's thread at every poll point.
void Charge(Cost cost);

// ---------------------------------------------------------------- interrupt flag
// One recursive lock stands for the CPU's interrupt flag. Interrupt handlers
// (keyboard byte, timer tick, retrace callback) run holding it.
void DisableInterrupts();
void EnableInterrupts();
struct InterruptsOff {
    InterruptsOff() { DisableInterrupts(); }
    ~InterruptsOff() { EnableInterrupts(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// ---------------------------------------------------------------- console
// Standard output. Text is code page 437 and reaches the terminal as UTF-8.
void ConsoleWrite(const char* cp437, size_t length);
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleVPrintf(const char* format, va_list args);
// Standard error, for the module player's reports (also CP437 -> UTF-8).
void ErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ConsoleIsTerminal();
// The text modes. On a terminal the 80 x 28 mode clears it; text mode hides
// the graphics window.
void SetTextMode80x28();
void SetTextMode3();
// Colours the top row of the text screen (attribute 0x2F: bright white on
// green) until the next line end, where standard output is a terminal.
void ColourTopRow(uint8_t attribute);
// The CP437 -> UTF-8 mapping used for all text (exposed for the tests and
// the monitor font).
const char* Cp437ToUtf8(uint8_t code);
// The same, but with the PC's glyphs for the control codes (smileys, arrows),
// as the monitor draws them.
const char* Cp437GlyphUtf8(uint8_t code);
std::string Cp437String(const char* cp437, size_t length);

// ---------------------------------------------------------------- the system's keyboard
// One key press through the system's ordinary input (the terminal, or the
// window while no keyboard handler is installed). Returns at once when there
// is no person to press one (no terminal, headless, virtual clock).
void WaitKey();

// ---------------------------------------------------------------- the terminal
// For full-screen text dialogs (the sound set-up). Whether there is a person
// at a terminal to ask: standard input and output are terminals and the
// clock is real.
bool TerminalIsInteractive();
// Keys one at a time without echo (Ctrl+C still signals). False when
// standard input is no terminal. `fullScreen`: the dialog draws over the
// whole terminal, which TerminalRestore then clears and gives its cursor
// back. Exit() restores the terminal too, from any thread.
bool TerminalRaw(bool fullScreen);
void TerminalRestore();
// Bytes straight to the terminal (UTF-8 and escapes), unbuffered.
void TerminalWrite(const std::string& text);
// Whether a byte is typed within `milliseconds`; then the byte (false at
// the end of input).
bool TerminalByteWaiting(int milliseconds);
bool TerminalReadByte(uint8_t& byte);
// Waits until a byte is typed (or the input ends): true. False when the
// terminal was taken back meanwhile (the program went on after Ctrl+Z, or
// the terminal changed size): a full-screen dialog draws itself again.
bool TerminalAwaitByte();
// The terminal's size (80 x 25 when it cannot say).
void TerminalSize(int& rows, int& columns);

// ---------------------------------------------------------------- keyboard interrupt
// The installed handler gets every scan code set 1 byte, one call per byte,
// holding the interrupt lock. nullptr: no handler (the bytes go to the
// system's ordinary input).
using KeyboardVector = void (*)(uint8_t byte);
KeyboardVector GetKeyboardVector();
void SetKeyboardVector(KeyboardVector handler);
// Called by a handler that must not return before the next byte (the
// Backspace freeze): waits for the keyboard's next byte, still holding the
// interrupt lock, and returns it. Nothing else of the program runs meanwhile.
uint8_t WaitKeyboardByte();

// ---------------------------------------------------------------- timer interrupt
// The module player's timer. Both hooks run on the timer's context holding
// the interrupt lock.
//  - retrace: once per refresh, from SetRetraceHook until it is set to null.
//  - music: one music tick. `heardAt` is the time at which the tick's first
//    sample reaches the listener. The hook renders the tick's audio with
//    AudioWrite and returns its length in sample frames at the mixing rate
//    (> 0). The next tick is heard that many frames later. In real runs the
//    hook is called ahead of heardAt by the audio latency, so the audio can
//    be queued in time; in virtual runs it is called at heardAt exactly.
using RetraceHook = void (*)();
using MusicHook = int (*)(Time heardAt);
// Called by the music hook's owner holding the interrupt lock: takes back the
// newest `frames` sample frames of music mixed but not yet played, so that the
// music can go another way from there (a jump due at the end of the row being
// heard, which the mixing has already passed). Returns how many were taken
// back (fewer where the device has them already); the next tick is heard
// that much earlier.
int64_t RewindMusic(int64_t frames);
void SetRetraceHook(RetraceHook hook);  // starts (or stops, with null) the refresh count
void SetMusicHook(MusicHook hook, int mixRate);  // null stops the music ticks
// The module player has loaded a song of `positions` song positions (for
// the run's watcher, which may end the run at a position).
void SongLoaded(int positions);
// The framework's own timer (tick counting for the statistics): the hook is
// called at kPitHz / divisor times a second, holding the interrupt lock.
// Null removes it.
using FrameworkTimerHook = void (*)();
void SetFrameworkTimer(FrameworkTimerHook hook, int64_t divisor);
// Refreshes seen since the first SetRetraceHook.
int64_t RefreshCount();

// ---------------------------------------------------------------- sound device
struct AudioFormat {
    int rate = 44100;
    int channels = 2;  // 1 or 2
    int bits = 16;     // 8 or 16
};
// The playback devices SDL knows of, by name. When there is none, `whyNone`
// (if given) gets the reason in a few words.
std::vector<std::string> AudioDeviceNames(std::string* whyNone = nullptr);
// Opens a device ("" = the system's default). False when it cannot be opened
// (one line has been written on standard error); the show then goes on
// silently with the same timing.
bool AudioOpen(const std::string& name, const AudioFormat& format);
void AudioClose();
// Audio latency of the open device, in nanoseconds (0 without a device).
Time AudioLatency();
// For the tests: the latency a device would have, without one (virtual runs
// included). Ignored while a device is open.
void FakeAudioLatency(Time latency);
// One music tick of interleaved signed 16-bit stereo frames at the mixing
// rate. Goes to the device (converted to its format), to the recording, or
// nowhere.
void AudioWrite(const int16_t* stereo, int frames);
// Every AudioWrite also goes to the sink while one is set (the tests listen
// to the mixed sound here). Null removes it.
using AudioSink = void (*)(const int16_t* stereo, int frames);
void SetAudioSink(AudioSink sink);

// ---------------------------------------------------------------- screen
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = 64000;
// Mode 13h shows the window, text mode hides it (no window when headless).
void SetGraphicsMode(bool on);
// Copies a finished frame to the screen memory. In real runs waits for the
// next refresh if a frame has already been presented in this one; in virtual
// runs the clock moves to the next refresh.
void PresentScreen(const uint8_t* frame);
// Loads all 256 DAC entries (6-bit values) at once.
void UploadDac(const uint8_t* palette768);
// Copies of the screen memory and the DAC as they are now.
void ReadScreen(uint8_t* frame64000);
void ReadDac(uint8_t* palette768);
// The program's values for each line of the trace: FrameCounter, Position,
// Row, FlashActive and LastScanCode, read at the refresh, after its retrace
// callback.
using TraceProbe = void (*)(int64_t fields[5]);
void SetTraceProbe(TraceProbe probe);

// ---------------------------------------------------------------- monochrome monitor
// 80 x 25 cells of (character, attribute), 4000 bytes. While the monitor's
// window may be showing, write them one byte at a time through
// std::atomic_ref: the window reads them the same way from its own thread.
uint8_t* MonitorCells();
// Shows the monitor window (no-op when headless).
void ShowMonitor();

// ---------------------------------------------------------------- files
// Entries of a directory whose names match a DOS mask (case-insensitively),
// in the order the system gives them, directories included.
std::vector<std::string> FindFiles(const std::string& directory, const std::string& mask);
// DOS file masks: * and ? over the whole name, case-insensitively. A name
// without a dot matches "NAME.*" and "*.*" as DOS did.
bool DosMaskMatches(const std::string& mask, const std::string& name);
// What a name stands for, asked before it is opened. DOS had plain files
// only; here a name may also be a FIFO or a device, whose opening or reading
// can wait for ever (a FIFO's open waits for a writer), so a file the program
// reads is opened only when it is Plain. Missing also stands for a name
// whose kind cannot be told (a folder on its way that cannot be searched).
enum class FileKind { Missing, Plain, Folder, Other };
FileKind KindOfFile(const std::string& name);

}  // namespace platform
