// The piece itself: A minor, 125 BPM, two bars per song position.
//   0      intro (the screen is still black)
//   1-10   the title scenes, one phrase each, building up
//   11     the logo: a hit on the downbeat, a stutter on rows 21-28 under
//          the strobe, then three rows of silence
//   12-47  the invitation pages: theme, breakdown, build, climax, a chip
//          interlude, the theme again; the song loops back to 12
#pragma once
#include "score.h"

constexpr int SongLength = 48;
constexpr int RestartPosition = 12;

Score ComposeSong();
