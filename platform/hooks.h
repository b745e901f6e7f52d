// What a watcher of the run hooks into: the program's camera and bench
// (the trace, the screenshots, the recording, the end by --length) and the
// tests. It sees only what the program sees of the PC, and these moments.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// Called after every refresh's retrace callback, holding the interrupt lock.
using RefreshObserver = void (*)(int64_t refresh);
void SetRefreshObserver(RefreshObserver observer);

// Called when the music starts ticking, holding the interrupt lock, with the
// mixing rate.
using MusicStartObserver = void (*)(int mixRate);
void SetMusicStartObserver(MusicStartObserver observer);

// Called on the program's thread when the module player has loaded a song,
// with its length in song positions: what a watcher asks of the song (an end
// at a position) can be weighed before the song plays.
using SongObserver = void (*)(int positions);
void SetSongObserver(SongObserver observer);

// Every tick of music on its way to the device, and what a jump takes back
// of it: `takeBack` drops the newest `frames` written. A recording keeps
// what is heard.
struct AudioTap {
    void (*write)(const int16_t* stereo, int frames) = nullptr;
    void (*takeBack)(int64_t frames) = nullptr;
};
void SetAudioTap(const AudioTap& tap);

// At the end of the run, from Exit(), before the device and the windows
// close: `finish` finishes the outputs and says whether all were written
// (`interrupted`: the run ends on a signal); `abandon` drops what cannot be
// finished at once, taking no lock (a second signal).
struct ExitHooks {
    bool (*finish)(bool interrupted) = nullptr;
    void (*abandon)() = nullptr;
};
void SetExitHooks(const ExitHooks& hooks);
// A second signal: the abandon hook, the terminal restored, the process
// ended at once with `status`.
[[noreturn]] void AbandonRun(int status);

// Shows the screen memory and the DAC to `look` where they are, whole,
// holding the screen's lock, with their serial, which moves on with every
// change to either: a watcher that only reads them each refresh need not
// copy 64000 bytes first, nor look again at what has not changed.
using ScreenLook = void (*)(const uint8_t* frame64000, const uint8_t* palette768, uint64_t serial,
                            void* context);
void LookAtScreen(ScreenLook look, void* context);

// The probe the program set with SetTraceProbe (null: none).
TraceProbe GetTraceProbe();
// Whether the screen has been switched to mode 13h at least once: before
// that it shows whatever the loading left.
bool GraphicsModeSeen();

}  // namespace platform
