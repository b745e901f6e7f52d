// The show's music layer.
#pragma once
#include "music/player.h"

// Set by MusicStart through PlayerLoadModule; MusicStop frees it and sets it back to null.
extern MusicModule* LoadedModule;
// Re-fetched by every status call below, since the player's timer keeps writing its fields.
extern PlayerStatus* CurrentStatus;

int MusicStart(const char* fileName);
void MusicPlay();
void MusicStop();
int MusicPosition();
int MusicRow();
void MusicRowAndPosition(int& row, int& position);
void MusicShowStatus();
