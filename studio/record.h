// --record FILE: the show as a file. .wav is sound alone; any other name is
// a video that ffmpeg encodes while the show runs (one frame per refresh,
// or 60 a second, with the sound).
#pragma once
#include <cstdint>
#include <string>

namespace studio {
// False, with a one-line message on standard error, when it cannot start
// (no ffmpeg, a file that cannot be written).
bool RecordStart(const std::string& file, int mixRate);
// Once per refresh, and once per music tick. A recording that cannot be
// written any more ends the run (kOutputFailedStatus) after one line, and
// leaves no file behind.
void RecordFrame(const uint8_t* rgb320x200);
void RecordAudio(const int16_t* stereo, int frames);
// The newest `frames` of sound were taken back before they were heard (a
// jump): they are not recorded either.
void RecordTakeBack(int64_t frames);
// Finishes the file and gives it its name. `interrupted`: the run ends on
// a signal, and the file says so. False (after one line, with nothing
// kept) when it could not be finished.
bool RecordFinish(bool interrupted = false);
// A second signal: stops ffmpeg and drops the unfinished file, taking no
// lock; the process ends right after.
void RecordAbandon();
}  // namespace studio
