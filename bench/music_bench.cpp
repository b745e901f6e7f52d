// What the music costs the timer: one second of demo3.xm mixed tick by
// tick through the player, on the virtual clock, against the same second
// with nothing playing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "music/player.h"
#include "platform/platform.h"
#include "studio/studio.h"
#include "studio/trace.h"

namespace {

const std::string kModule = std::string(TELVO_RUN_DIR) + "/demo3.xm";

void UseVirtualClock() {
    // Every benchmark sets the platform up as it needs it: the benchmarks
    // share one process.
    studio::Options options;
    options.headless = true;
    options.virtualClock = true;
    options.sound = "none";
    studio::Init(options);
}

// One second of the clock, a refresh at a time, as the show's loop passes it.
void OneSecond(const std::vector<uint8_t>& frame) {
    const platform::Time end = platform::Now() + 1000000000;
    while (platform::Now() < end) platform::PresentScreen(frame.data());
}

void BM_MusicMixOneSecond(benchmark::State& state) {
    if (!std::filesystem::exists(kModule)) {
        state.SkipWithError("demo3.xm is not in the run directory");
        return;
    }
    UseVirtualClock();
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    MusicModule* module = nullptr;
    if (PlayerLoadModule(kModule.c_str(), 1, nullptr, &module) != 0) {
        state.SkipWithError("demo3.xm does not load");
        PlayerClose();
        return;
    }
    PlayerPlayModule(module, 0);
    std::vector<uint8_t> frame(platform::kScreenBytes, 0);
    for (auto _ : state) OneSecond(frame);
    // Seconds of music mixed per second of work.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    PlayerStopModule(module);
    PlayerFreeModule(module);
    PlayerClose();
}
BENCHMARK(BM_MusicMixOneSecond)->Unit(benchmark::kMillisecond);

// The same second with the player running but no song: the clock's and the
// screen's share of the figure above.
void BM_MusicIdleOneSecond(benchmark::State& state) {
    UseVirtualClock();
    PlayerStartup();
    PlayerConfigure();
    PlayerInit();
    std::vector<uint8_t> frame(platform::kScreenBytes, 0);
    for (auto _ : state) OneSecond(frame);
    PlayerClose();
}
BENCHMARK(BM_MusicIdleOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
