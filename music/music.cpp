// The show's music layer: the few calls the show makes into the module
// player, and the status lines on the debug console.
#include "music/music.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "gfx/fade.h"
#include "runtime/debugcon.h"

MusicModule* LoadedModule = nullptr;
PlayerStatus* CurrentStatus = nullptr;

namespace {

constexpr const char* kStatusFormat = "Row: %2X/%2X [%2X] BPM: %3X SPEED: %2X";
constexpr int kStatusBracket = 19;
constexpr char kHorizontalLine = '\xC4';

// The player's timer writes the record while the show reads it: one field
// at a time, each read whole.
int32_t Field(const int32_t& field) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load(std::memory_order_relaxed);
}

}  // namespace

int MusicStart(const char* fileName) {
    Fade.FrameCounter = 0;
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    PlayerSyncToRetrace(FrameTicks, RetraceCallback, nullptr, nullptr);
    return PlayerLoadModule(fileName, 1, nullptr, &LoadedModule);
}

void MusicPlay() { PlayerPlayModule(LoadedModule, 0); }

void MusicStop() {
    PlayerStopModule(LoadedModule);
    PlayerFreeModule(LoadedModule);
    LoadedModule = nullptr;
    PlayerClose();
}

int MusicPosition() {
    PlayerGetStatus(PlayerCurrentSong, &CurrentStatus);
    return Field(CurrentStatus->Position);
}

int MusicRow() {
    PlayerGetStatus(PlayerCurrentSong, &CurrentStatus);
    return Field(CurrentStatus->Row);
}

void MusicRowAndPosition(int& row, int& position) {
    PlayerGetStatus(PlayerCurrentSong, &CurrentStatus);
    row = Field(CurrentStatus->Row);
    position = Field(CurrentStatus->Position);
}

void MusicShowStatus() {
    PlayerGetStatus(PlayerCurrentSong, &CurrentStatus);
    char line[kConsoleColumns + 1];
    std::memset(line, kHorizontalLine, kConsoleColumns);
    line[kConsoleColumns] = '\0';
    DebugPrint(0, 0, line);
    DebugPrint(0, 2, line);
    char text[kConsoleColumns + 1];
    std::snprintf(text, sizeof text, kStatusFormat, static_cast<unsigned>(Field(CurrentStatus->Row)),
                  static_cast<unsigned>(Field(CurrentStatus->Position)),
                  static_cast<unsigned>(kStatusBracket),
                  static_cast<unsigned>(Field(CurrentStatus->Tempo)),
                  static_cast<unsigned>(Field(CurrentStatus->Speed)));
    DebugPrint(0, 1, text);
}
