// The module player on any bytes: the layout check, the load through
// libxmp, and about 300 ticks of play (six seconds at the default tempo)
// with jumps of the song position both ways, past either end included, as
// the keypad makes them, at every point of a row.
#include <xmp.h>

#include <cstdint>
#include <iterator>

#include "fuzz/harness.h"
#include "music/player.h"
#include "music/xm_check.h"

namespace {

constexpr platform::Time kSecond = 1000000000;
constexpr platform::Time kPlayed = 6 * kSecond;
// An odd step, so that the jumps fall on every tick of a row in turn.
constexpr platform::Time kJumpEvery = kSecond / 7;
constexpr int32_t kJumps[] = {+1, -1, 0, -2, +1000, -1000, +1};

// The player ends the program (Player Error, status 255) when a loaded
// module has an empty song or cannot be started; that is its answer to
// such a file, not a fault, and the harness keeps to modules it can start.
bool Startable(const uint8_t* data, size_t size) {
    xmp_context context = xmp_create_context();
    if (!context) return false;
    bool startable = false;
    if (xmp_load_module_from_memory(context, const_cast<uint8_t*>(data), static_cast<long>(size)) == 0) {
        xmp_module_info info;
        xmp_get_module_info(context, &info);
        if (info.mod->len > 0 && xmp_start_player(context, 44100, 0) == 0) {
            startable = true;
            xmp_end_player(context);
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return startable;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::SetUpPlatform();
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The check on its own, on the bytes as they are (the loader checks a
    // copy it read from the file).
    const XmCheck check = CheckXmLayout(data, size);
    const std::string path = fuzzing::WriteInput(".XM", data, size);
    MusicModule* module = nullptr;
    const int loaded = PlayerLoadModule(path.c_str(), 1, nullptr, &module);
    if (check != XmCheck::Complete && loaded == 0) __builtin_trap();  // the loader must refuse it
    if (loaded != 0) {
        if (module != nullptr) __builtin_trap();
        return 0;
    }
    if (!Startable(data, size)) {
        PlayerFreeModule(module);
        return 0;
    }
    PlayerPlayModule(module, 0);
    const platform::Time start = platform::Now();
    platform::Time nextJump = start + kJumpEvery;
    size_t jump = 0;
    while (platform::Now() - start < kPlayed) {
        platform::Charge(platform::Cost::StatusRead);
        if (platform::Now() < nextJump) continue;
        PlayerStatus* status = nullptr;
        PlayerGetStatus(PlayerCurrentSong, &status);
        PlayerSetPosition(PlayerCurrentSong, status->Position + kJumps[jump++ % std::size(kJumps)]);
        nextJump += kJumpEvery;
    }
    PlayerStopModule(module);
    PlayerFreeModule(module);
    return 0;
}
