// What the window costs the platform thread at each refresh of the display:
// the screen through the DAC into RGB (every refresh while the show runs),
// and the monitor's picture (whenever a cell changes), against a plain copy
// of the screen memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/palette_rgb.h"
#include "platform/monitor_picture.h"
#include "platform/platform.h"

namespace {

void BM_WindowScreenCopy(benchmark::State& state) {
    std::vector<uint8_t> frame(platform::kScreenBytes, 7), copy(platform::kScreenBytes);
    for (auto _ : state) {
        memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WindowScreenCopy);

void BM_WindowScreenToRgb(benchmark::State& state) {
    std::vector<uint8_t> frame(platform::kScreenBytes), palette(768);
    for (int i = 0; i < platform::kScreenBytes; i++) frame[i] = static_cast<uint8_t>(i * 13 + i / 320);
    for (int i = 0; i < 768; i++) palette[i] = static_cast<uint8_t>(i % 64);
    std::vector<uint8_t> rgb(platform::kScreenBytes * 3);
    for (auto _ : state) {
        gfx::ScreenToRgb(frame.data(), palette.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WindowScreenToRgb);

// The whole 80 x 25 monitor redrawn, with the run directory's font when it
// is there (9 x 16 cells), else the plain blocks of the same size.
void BM_WindowDrawMonitor(benchmark::State& state) {
    platform::MonitorFont font;
    std::string error;
    const bool haveFont =
        platform::LoadMonitorFont(std::string(TELVO_RUN_DIR) + "/CP437.FNT", font, error);
    const platform::MonitorFont* used = haveFont ? &font : nullptr;
    std::vector<uint8_t> cells(4000);
    for (int i = 0; i < 2000; i++) {
        cells[i * 2] = static_cast<uint8_t>(32 + i % 95);
        cells[i * 2 + 1] = (i % 7 == 0) ? 0x70 : 0x07;
    }
    std::vector<uint8_t> rgb(size_t(80) * platform::MonitorCellWidth(used) * 25 *
                             platform::MonitorCellHeight(used) * 3);
    for (auto _ : state) {
        platform::DrawMonitor(cells.data(), used, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(haveFont ? "CP437.FNT" : "plain blocks");
}
BENCHMARK(BM_WindowDrawMonitor);

}  // namespace
