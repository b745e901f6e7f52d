// The module player: XM replay over libxmp, played one tick at a time from
// the platform's timer, with the retrace callback.
#pragma once
#include <cstdint>

#include "platform/platform.h"

struct PlayerStatus {
    int32_t Position;
    int32_t Pattern;
    int32_t Row;
    int32_t Tempo;
    int32_t Speed;
    int32_t SyncValue;
    int32_t Channels;
};
struct MusicModule;
struct SongHandle;

extern SongHandle* PlayerCurrentSong;

constexpr int32_t FrameTicks = platform::kRefreshPitTicks;

void PlayerStartup();
int PlayerConfigure();
void PlayerInit();
void PlayerSyncToRetrace(int32_t frameTicks, void (*beforeRetrace)(), void (*atRetrace)(),
                         void (*inRetrace)());
int PlayerLoadModule(const char* fileName, int addSamples, void (*sampleCallback)(),
                     MusicModule** module);
void PlayerPlayModule(MusicModule* module, int effectChannels);
int PlayerGetStatus(SongHandle* song, PlayerStatus** status);
int PlayerSetPosition(SongHandle* song, int32_t position);
void PlayerStopModule(MusicModule* module);
int PlayerFreeModule(MusicModule* module);
void PlayerClose();
