// What a back end supplies to the platform's core.
//
// The core (this folder) stands in for the PC once: the clock and its timer
// events, the key line, the screen memory and the DAC, the text screens, the
// sound's way from the mixer to the device and the recorder, the run and its
// exit. A back end is a folder beside it that gives the core a display, a
// sound device, a pace and a process; the operating system's parts (signals,
// the terminal, files, child processes) are a folder of their own, declared
// in platform/os.h. A new back end (another presenter, another system) is a
// new folder with these functions, and nothing else moves: CMake takes the
// core, one back end's folder and one system's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::backend {

// ---------------------------------------------------------------- display
// Opens the display on the calling (platform) thread: the window, or the
// page's canvas. False, after one line on standard error saying why and what
// to do instead, when no window can be shown (no display, or only a stand-in
// that shows nothing and was not asked for by name); the run then ends with
// kUnavailableStatus before anything runs, never as a show nobody sees. A
// display lost later ends the run through Exit(kDisplayLostStatus).
bool DisplayStart();
// The platform thread's loop: shows the newest complete frame and the
// monitor at the display's refresh and turns input into key bytes for the
// key line (KeyLinePush, KeyLineClose in platform/key_line.h) until the
// process ends. Returns at once where the program itself runs on the
// platform thread (the page).
void DisplayLoop();
// Requests from any thread, carried out by the loop: the graphics picture
// shown (mode 13h) or hidden (text mode), and the monitor shown.
void DisplaySetGraphics(bool visible);
void DisplayShowMonitor();
// Called by Exit() on any thread before the process ends: the windows go.
void DisplayStop();

// ---------------------------------------------------------------- sound device
// The playback devices, by name, the system's default first. When there is
// none, `whyNone` (if given) gets the reason in a few words.
std::vector<std::string> AudioDeviceNames(std::string* whyNone);
// Opens a device ("" = the default) for signed 16-bit stereo at the format's
// rate, converting to the format's channels and bits. Sets `latency` to the
// time from a write to its being heard. False after one line on standard
// error; the show then goes on silently with the same timing.
bool AudioDeviceOpen(const std::string& name, const AudioFormat& format, Time& latency);
// One tick of sound, interleaved signed 16-bit stereo frames at the mixing
// rate, queued for the device. Never waits: a full queue drops the excess.
void AudioDeviceWrite(const int16_t* stereo, int frames);
// How much sound waits for the device, in nanoseconds; -1 without a device
// (or with one that went away). The music follows it to the device's clock.
Time AudioDeviceQueued();
// Takes the newest `frames` written back out of the queue, as far as the
// device has not taken them yet; returns how many. Without a device, all.
int64_t AudioDeviceTakeBack(int64_t frames);
// Closes the device (any thread; the timer is stopped or gives up).
void AudioDeviceClose();

// ---------------------------------------------------------------- pacing
// Whether the program's timer runs on the program's own thread, as a
// virtual clock kept to real time (the page, which has one thread); false
// where a timer thread runs the real clock (the desktop).
bool ClockIsPaced();
// A virtual clock that keeps to real time (the page, whose program and
// timer share one thread): every advance first waits here until the sound
// being heard has caught up, and may move `to` on to where real time
// already is; returns the time to advance to. A desktop's virtual clock
// runs as fast as the program goes and returns `to`.
Time PaceVirtualClock(Time to);
// On such a clock, waits about `duration` for a person (a key byte reaching
// the key line), giving the host its turn; false when there is nobody to
// wait for (the desktop's virtual clock, a scripted page).
bool AwaitPerson(Time duration);
// The program stood still for `duration` (a freeze) on such a clock: the
// time is stepped over, not caught up.
void LoseTime(Time duration);

// ---------------------------------------------------------------- process
// Runs `program` as the program's "CPU" and then Exit(0): on a thread of
// its own where the platform thread has a display loop to run, or on the
// calling thread (the page).
void StartProgram(void (*program)());
// Exit() was called a second time while the first is still on its way:
// waits for the end (threads), or ends at once (the page).
[[noreturn]] void ExitAgain(int status);
// The last step of Exit(): the process ends with `status` (the page shows
// its end screen).
[[noreturn]] void EndProcess(int status);

}  // namespace platform::backend
