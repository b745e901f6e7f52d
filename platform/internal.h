// What the pieces of the platform tell one another. Not for the rest of the
// program.
#pragma once
#include <cstdint>
#include <string>
#include "platform/platform.h"

namespace platform::detail {

// ---- window.cpp: the graphics window and the monitor window (SDL video).
// Runs on the platform (main) thread.
// Opens SDL video. False (with one line on standard error) when there is no
// display; the run then goes on headless.
bool WindowStart();
// Pumps SDL events and shows the newest complete frame at every refresh of
// the display until Exit() ends the process. Key events go to PushKeyByte;
// closing the graphics window releases the keys held and calls PushClose.
void WindowLoop();
// Requests from any thread; the loop carries them out.
void WindowSetVisible(bool visible);
void MonitorSetVisible();
// Called by Exit() on any thread before the process ends.
void WindowShutdown();

// ---- core: what the window loop reads.
// A consistent copy of the screen memory and the DAC as last presented /
// uploaded, and a number that changes whenever either changes.
uint64_t CopyScreen(uint8_t* frame64000, uint8_t* palette768);
// A copy of the monitor's 4000 cell bytes and whether it changed.
uint64_t CopyMonitor(uint8_t* cells4000);
// A scan code byte from the keyboard (window events): delivered to the
// installed keyboard vector, or to the system's input when there is none.
// Bytes reach the vector one at a time, and the byte after a key press not
// before the second refresh after it, so that every loop of the program,
// which looks at least once a refresh, sees each press.
void PushKeyByte(uint8_t byte);
// The window was closed, or the system asked the program to end: from now on
// Esc is held down (its make code repeating every other refresh) until the
// process ends, so that the show ends from any phase, the image browser
// included, however quick the close.
void PushClose();

// ---- record.cpp: --record FILE. .wav is sound alone; any other name is a
// video that ffmpeg encodes while the show runs (one frame per refresh at
// 1193180 / 17093 Hz, or 60 a second, with the sound).
// False, with a one-line message on standard error, when it cannot start
// (no ffmpeg on the PATH, a file that cannot be written).
bool RecordStart(const std::string& file, int mixRate);
// Once per refresh, and once per music tick. A recording that cannot be
// written any more ends the run (kOutputFailedStatus) after one line, and
// leaves no file behind.
void RecordFrame(const uint8_t* rgb320x200);
void RecordAudio(const int16_t* stereo, int frames);
// Finishes the file and gives it its name; called by Exit(). `interrupted`:
// the run ends on a signal, and the file says so. False (after one line,
// with nothing kept) when it could not be finished.
bool RecordFinish(bool interrupted = false);
// A second signal: stops ffmpeg and drops the unfinished file, taking no
// lock; the process ends right after.
void RecordAbandon();

// ---- outputs.cpp: the trace, the screenshots, the recording.
// Makes relative output names absolute against the current directory (the
// one the program was started in; --data changes it afterwards).
void ResolveOutputs(Options& options);
// Tries every output before the show starts: -1 when all can be written,
// else kUsageStatus after one line naming the file and the reason.
int CheckOutputs(const Options& options);
// "telvo-invite: cannot write WHAT FILE: WHY" on standard error.
void ReportOutputFailure(const char* what, const std::string& file, const std::string& why);
// Removes a half-written output if it is a regular file.
void RemoveBrokenOutput(const std::string& file);

// ---- progress.cpp: the recording's progress line, on a terminal only.
void StartProgress();
void ShowProgress(int64_t refresh, int position, int row);  // once per refresh
void EndProgress();  // ends the line
// The share of the run done (0..1 and beyond), -1 without --length; and the
// line itself, for `elapsedSeconds` of real time.
double ProgressShare(const Options& options, int64_t refresh, int position, int row);
std::string ProgressLine(const Options& options, int64_t refresh, int position, int row,
                         double elapsedSeconds);

// ---- audio.cpp: the sound device.
void AudioShutdown();  // called by Exit()
// Takes the newest `frames` sample frames written back out of what waits for
// the device, as far as it has not taken them yet; returns how many.
int64_t AudioTakeBack(int64_t frames);
// How much sound waits for the device, in nanoseconds; -1 without a device.
// The timer follows it, so that the music keeps to the device's clock.
Time AudioQueued();

// ---- setup_dialog.cpp: puts the terminal back if the set-up dialog had it
// in raw mode; called by Exit().
void TerminalRestore();

// ---- the monitor's code page 437 font, made at build time: CP437.FNT in the
// run directory, "CP437FNT", cell width (1 byte), cell height (1 byte), then
// 256 glyphs of height x width coverage bytes (0..255), row after row.
constexpr const char* kMonitorFontFile = "CP437.FNT";

}  // namespace platform::detail
