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
    // Shown every frame, changed once a row: the line is formatted again
    // only when what it says has changed.
    static char text[kConsoleColumns + 1];
    static int32_t shown[4] = {-1, -1, -1, -1};
    const int32_t now[4] = {Field(CurrentStatus->Row), Field(CurrentStatus->Position),
                            Field(CurrentStatus->Tempo), Field(CurrentStatus->Speed)};
    if (std::memcmp(now, shown, sizeof now) != 0) {
        std::memcpy(shown, now, sizeof now);
        std::snprintf(text, sizeof text, kStatusFormat, static_cast<unsigned>(now[0]),
                      static_cast<unsigned>(now[1]), static_cast<unsigned>(kStatusBracket),
                      static_cast<unsigned>(now[2]), static_cast<unsigned>(now[3]));
    }
    DebugPrint(0, 1, text);
}
