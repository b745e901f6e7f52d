// The per-refresh watch: the trace, the screenshots, the recording's
// frames and progress, and the end by --length.
#pragma once
#include <cstddef>
#include <cstdint>

namespace studio {
// Opens the trace (a failure ends the run with one line) and starts
// watching every refresh.
void StartWatching();
// Stops watching; false when the trace could not be finished or an output
// asked for was never made (a screenshot due after the end, a recording of
// a run that ended before its music), after one line naming each.
bool StopWatching();
// The recording starts with the music: its mixing rate is the sound's.
void MusicStarting(int mixRate);
// CRC-32 (IEEE), as the trace gives it.
uint32_t Crc32(const uint8_t* data, size_t length);
}  // namespace studio
