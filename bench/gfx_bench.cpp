// The graphics operations against the yardstick of one 64000-byte memcpy:
// every benchmark reports x_memcpy, its time per call divided by the time of
// a frame-sized copy made beside it, and median_us, its own time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gfx/blur.h"
#include "gfx/cpu.h"
#include "gfx/font.h"
#include "gfx/palette_rgb.h"
#include "gfx/rotozoom.h"
#include "platform/platform.h"
#include "studio/studio.h"
#include "studio/trace.h"

#if TELVO_X86
#include <immintrin.h>
#endif

namespace {

// One block holds the copy's source and destination, a fixed distance apart,
// so the yardstick does not change with where the allocator puts things.
struct CopyBuffers {
    std::vector<uint8_t> block = std::vector<uint8_t>(3 * 65536, 1);
    uint8_t* source() { return block.data(); }
    uint8_t* destination() { return block.data() + 65536 + 4096; }
};

// Runs `op` once per iteration, and beside it one 64000-byte memcpy, each
// timed on its own: the reported time is the operation's, and x_memcpy is
// its median over the copies' median. Timing both side by side keeps the
// ratio steady when other work on the machine slows everything down, and
// the medians leave out the iterations that another process interrupted.
// `prepare`, where given, runs before each call outside the timed span.
template <class Op, class Prepare>
void MeasureAgainstCopy(benchmark::State& state, Op op, Prepare prepare) {
    using Clock = std::chrono::steady_clock;
    CopyBuffers copy;
    std::vector<double> opSeconds, copySeconds;
    for (auto _ : state) {
        prepare();
        const auto start = Clock::now();
        op();
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        std::memcpy(copy.destination(), copy.source(), 64000);
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        opSeconds.push_back(seconds);
        copySeconds.push_back(std::chrono::duration<double>(end - middle).count());
        state.SetIterationTime(seconds);
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double copyMedian = copySeconds.empty() ? 0 : median(copySeconds);
    const double opMedian = opSeconds.empty() ? 0 : median(opSeconds);
    state.counters["x_memcpy"] = copyMedian > 0 ? opMedian / copyMedian : 0;
    // The median itself, which an interruption moves less than the mean.
    state.counters["median_us"] = opMedian * 1e6;
}
template <class Op>
void MeasureAgainstCopy(benchmark::State& state, Op op) {
    MeasureAgainstCopy(state, op, [] {});
}

void BM_Memcpy64000(benchmark::State& state) {
    CopyBuffers buffers;
    MeasureAgainstCopy(state, [&] { std::memcpy(buffers.destination(), buffers.source(), 64000); });
}
BENCHMARK(BM_Memcpy64000)->UseManualTime();

// ---------------------------------------------------------------- rotozoom

std::vector<uint8_t> MakeTexture() {
    std::vector<uint8_t> texture(65536);
    std::mt19937 rng(3);
    for (auto& t : texture) t = static_cast<uint8_t>(rng());
    return texture;
}

// Where the texture is when a frame begins: in the cache, as when the
// rotozoomer runs frame after frame, or out of it, as when other work (the
// music, the text, the window) has run since the last frame.
enum class Cache { Warm, Cold };

// Takes the texture out of every level of the cache. The lines are flushed
// rather than pushed out by streaming a buffer through the cache: the last
// level can be hundreds of megabytes (virtual machines report the host's),
// and streaming several times that would take far longer than the frame.
// Only where the processor has a flush (x86-64, for one); elsewhere there is
// no cold case.
#if TELVO_X86
void EvictTexture(const std::vector<uint8_t>& texture) {
    for (size_t k = 0; k < texture.size(); k += 64) _mm_clflush(texture.data() + k);
    _mm_mfence();  // every flush done before the frame's clock starts
}
#endif

// The page phase's parameters at a given clock. The eviction is kept out of
// the time by running before the clock starts: MeasureAgainstCopy times
// each call with a clock of its own (manual time), which PauseTiming would
// not stop, and subtracting a case that only evicts would add that case's
// noise to a figure that already has its own.
template <class RotoZoomForm>
void RotoZoomPagePhase(benchmark::State& state, RotoZoomForm rotoZoom,
                       Cache where = Cache::Warm) {
    BuildTables();
    const auto texture = MakeTexture();
    std::vector<uint8_t> frame(64000);
    int32_t clock = 1;
    auto frameAtClock = [&] {
        const double s = std::sin(clock * kAngleStep);
        const int32_t pq = static_cast<int32_t>(100.0 * s - 100.0);
        rotoZoom(frame.data(), texture.data(), clock & 255, static_cast<int32_t>(10.0 * s),
                 static_cast<int32_t>(15.0 * s), pq, pq);
        ++clock;
    };
#if TELVO_X86
    if (where == Cache::Cold)
        return MeasureAgainstCopy(state, frameAtClock, [&] { EvictTexture(texture); });
#endif
    (void)where;
    MeasureAgainstCopy(state, frameAtClock);
}
void BM_RotoZoom(benchmark::State& state) { RotoZoomPagePhase(state, RotoZoom); }
void BM_RotoZoomPlain(benchmark::State& state) { RotoZoomPagePhase(state, RotoZoomPlain); }
BENCHMARK(BM_RotoZoom)->UseManualTime();
BENCHMARK(BM_RotoZoomPlain)->UseManualTime();
#if TELVO_X86
void BM_RotoZoomCold(benchmark::State& state) { RotoZoomPagePhase(state, RotoZoom, Cache::Cold); }
BENCHMARK(BM_RotoZoomCold)->UseManualTime();
#endif

// Each vector path this processor runs, by name: BM_RotoZoom/avx2 and so on,
// with each of `args` where given.
template <class Bench>
void RegisterPerPath(const std::string& name, Bench bench, std::vector<int64_t> args = {}) {
    for (gfx::VectorPath path : gfx::kVectorPaths) {
        if (!gfx::CanRun(path)) continue;
        auto* registered =
            benchmark::RegisterBenchmark((name + "/" + gfx::VectorPathName(path)).c_str(),
                                         [=](benchmark::State& state) { bench(state, path); });
        for (int64_t a : args) registered->Arg(a);
        registered->UseManualTime();
    }
}
const bool kRotoZoomPaths = [] {
    for (Cache where : {Cache::Warm, Cache::Cold}) {
        if (where == Cache::Cold && !TELVO_X86) continue;
        const char* name = where == Cache::Cold ? "BM_RotoZoomCold" : "BM_RotoZoom";
        RegisterPerPath(name, [where](benchmark::State& state, gfx::VectorPath path) {
            RotoZoomPagePhase(
                state,
                [path](uint8_t* d, const uint8_t* t, int32_t a, int32_t cx, int32_t cy, int32_t p,
                       int32_t q) { RotoZoomOn(path, d, t, a, cx, cy, p, q); },
                where);
        });
    }
    return true;
}();

// ---------------------------------------------------------------- text

// A synthetic stand-in for ARIAL when the build has not made the fonts:
// height 14, widths 4 to 9, strokes of full and partial coverage.
struct SyntheticFont {
    std::vector<uint8_t> dat;
    std::vector<Glyph> glyphs;
    FontFace face;
    SyntheticFont() {
        std::mt19937 rng(11);
        const int h = 14;
        for (int c = 32; c < 256; ++c) {
            const int w = c == 32 ? 4 : 4 + c % 6;
            glyphs.push_back(Glyph{static_cast<uint32_t>(dat.size()), w});
            for (int i = 0; i < w * h; ++i) {
                const uint32_t x = rng();
                const bool ink = c != 32 && i % w != w - 1 && x % 5 < 2;
                dat.push_back(ink ? static_cast<uint8_t>(x >> 8) : 0);
            }
        }
        face.height = h;
        face.bitmaps = dat.data();
        face.glyphs = glyphs.data();
        face.glyphCount = static_cast<int32_t>(glyphs.size());
        face.bitmapBytes = static_cast<uint32_t>(dat.size());
    }
};

const FontFace& PageFont() {
    static FontFace face = [] {
        const std::filesystem::path run = TELVO_RUN_DIR;
        const std::filesystem::path dat = run / "ARIAL.DAT", tab = run / "ARIAL.TAB";
        if (std::filesystem::exists(dat) && std::filesystem::exists(tab)) {
            studio::Options options;
            options.headless = true;
            options.virtualClock = true;
            studio::Init(options);
            FontFace loaded;
            LoadFont(loaded, dat.string().c_str(), tab.string().c_str());
            return loaded;
        }
        static SyntheticFont synthetic;
        return synthetic.face;
    }();
    return face;
}

// A full page: 11 lines of about 35 characters.
const char* const kPage =
    "The party of the year is coming!\n"
    "Three days of demos, music and art\n"
    "in the old cinema by the harbour,\n"
    "from Friday noon to Sunday evening.\n"
    "Bring your computer, bring a friend,\n"
    "bring a sleeping bag and a pillow.\n"
    "Competitions: demo, intro 64k, 4k,\n"
    "tracked music, pixel graphics, wild.\n"
    "Entries on site until Saturday 20:00\n"
    "Tables, power and network for all.\n"
    "See you there, and spread the word!";

std::vector<uint8_t> TextLayer() {
    std::vector<uint8_t> layer(64000, 0);
    DrawText(layer.data(), 159, 99, kPage, PageFont());
    return layer;
}

void BM_DrawTextPage(benchmark::State& state) {
    const FontFace& font = PageFont();
    std::vector<uint8_t> layer(64000, 0);
    MeasureAgainstCopy(state, [&] { DrawText(layer.data(), 159, 99, kPage, font); });
}
BENCHMARK(BM_DrawTextPage)->UseManualTime();

template <class BlurForm>
void BlurOverlayPage(benchmark::State& state, BlurForm blur) {
    const auto layer = TextLayer();
    std::vector<uint8_t> frame(64000, 40);
    const int32_t r = static_cast<int32_t>(state.range(0));
    MeasureAgainstCopy(state, [&] { blur(frame.data(), layer.data(), r); });
}
void BM_BlurOverlay(benchmark::State& state) { BlurOverlayPage(state, BlurOverlay); }
void BM_BlurOverlayPlain(benchmark::State& state) { BlurOverlayPage(state, BlurOverlayPlain); }
// The exponents the show uses: 5 down to 1 as a page sharpens, then 2, 4, 6
// and on by twos as it fades (from 24 on nothing is left to draw).
BENCHMARK(BM_BlurOverlay)->DenseRange(1, 6)->DenseRange(8, 22, 2)->UseManualTime();
BENCHMARK(BM_BlurOverlayPlain)->Arg(5)->UseManualTime();
const bool kBlurPaths = [] {
    RegisterPerPath("BM_BlurOverlay", [](benchmark::State& state, gfx::VectorPath path) {
        BlurOverlayPage(state, [path](uint8_t* d, const uint8_t* s, int32_t r) {
            BlurOverlayOn(path, d, s, r);
        });
    }, {1, 5, 12});
    return true;
}();

// ---------------------------------------------------------------- screen

template <class Convert>
void ScreenToRgbFrame(benchmark::State& state, Convert convert) {
    std::vector<uint8_t> frame(64000), rgb(3 * 64000), palette(768);
    std::mt19937 rng(5);
    for (auto& p : frame) p = static_cast<uint8_t>(rng());
    for (auto& p : palette) p = static_cast<uint8_t>(rng() % 64);
    MeasureAgainstCopy(state, [&] { convert(frame.data(), palette.data(), rgb.data()); });
}
void BM_ScreenToRgb(benchmark::State& state) { ScreenToRgbFrame(state, gfx::ScreenToRgb); }
BENCHMARK(BM_ScreenToRgb)->UseManualTime();
const bool kScreenToRgbPaths = [] {
    RegisterPerPath("BM_ScreenToRgb", [](benchmark::State& state, gfx::VectorPath path) {
        ScreenToRgbFrame(state, [path](const uint8_t* f, const uint8_t* p, uint8_t* rgb) {
            gfx::ScreenToRgbOn(path, f, p, rgb);
        });
    });
    return true;
}();

}  // namespace
