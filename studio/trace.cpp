// The per-refresh watch: see trace.h. It runs after every refresh's
// retrace callback, holding the interrupt lock, so the screen memory and
// the DAC it reads are those of the refresh.
#include "studio/trace.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/palette_rgb.h"
#include "platform/hooks.h"
#include "platform/os.h"
#include "studio/outputs.h"
#include "studio/png.h"
#include "studio/progress.h"
#include "studio/record.h"
#include "studio/studio.h"

namespace studio {

namespace {
using platform::kScreenBytes;
using platform::kScreenHeight;
using platform::kScreenWidth;

std::vector<bool> g_shotsTaken;  // by the index of the screenshot option
int64_t g_lastRefresh = -1;      // the last refresh watched
bool g_dropped = false;          // the run was refused: no output is kept or missed
FILE* g_trace = nullptr;
bool g_musicStarted = false;
bool g_recording = false;  // frames go to the recording once the music ticks
bool g_recordVideo = false;

struct ScreenSums {
    uint64_t serial = 0;  // none has that serial
    uint32_t dac = 0, screen = 0;
};

// Refreshes count from the music's timer start, before the data loads, and
// in a real run loading takes a varying number of them: a screenshot due
// before the first switch to mode 13h waits for the first refresh after it,
// so that it shows the show, not whatever the loading left.
bool ScreenshotDue(size_t index, int64_t refresh) {
    const Screenshot& shot = GetOptions().screenshots[index];
    return platform::GraphicsModeSeen() && !g_shotsTaken[index] && shot.refresh <= refresh;
}

void Observe(int64_t refresh) {
    const Options& options = GetOptions();
    g_lastRefresh = refresh;
    bool shots = false;
    for (size_t i = 0; i < options.screenshots.size(); ++i) shots |= ScreenshotDue(i, refresh);
    int64_t f[5] = {0, 0, 0, 0, 0};
    const bool measured = options.lengthPosition >= 0 || g_recording;
    const platform::TraceProbe probe = platform::GetTraceProbe();
    if (probe && (g_trace || measured)) probe(f);
    if (g_trace || shots || g_recordVideo) {
        static uint8_t frame[kScreenBytes], dac[768], rgb[kScreenBytes * 3];
        const bool pictures = shots || g_recordVideo;
        if (pictures) {
            platform::ReadScreen(frame);
            platform::ReadDac(dac);
        }
        // The DAC's and the screen's sums, and the serial they were taken at.
        static ScreenSums sums;
        if (g_trace && pictures) {
            sums.serial = 0;
            sums.dac = Crc32(dac, sizeof dac);
            sums.screen = Crc32(frame, sizeof frame);
        } else if (g_trace) {
            // The trace alone needs no copy: its sums are taken in place,
            // and only when the picture has changed.
            platform::LookAtScreen(
                [](const uint8_t* screen, const uint8_t* palette, uint64_t serial, void* into) {
                    auto& sums = *static_cast<ScreenSums*>(into);
                    if (serial == sums.serial) return;
                    sums = {serial, Crc32(palette, 768), Crc32(screen, kScreenBytes)};
                },
                &sums);
        }
        if (g_trace) {
            errno = 0;
            fprintf(g_trace, "%lld,%lld,%lld,%lld,%lld,%lld,%08x,%08x\n", (long long)refresh,
                    (long long)f[0], (long long)f[1], (long long)f[2], (long long)f[3],
                    (long long)f[4], sums.dac, sums.screen);
            if (ferror(g_trace)) {
                const int error = errno;
                fclose(g_trace);
                g_trace = nullptr;
                OutputFailed("the trace", options.trace, error);
            }
        }
        if (pictures) gfx::ScreenToRgb(frame, dac, rgb);
        for (size_t i = 0; i < options.screenshots.size(); ++i) {
            if (!ScreenshotDue(i, refresh)) continue;
            g_shotsTaken[i] = true;
            const std::string& file = options.screenshots[i].file;
            errno = 0;
            if (!WritePng(file, rgb, kScreenWidth, kScreenHeight)) OutputFailed("the screenshot", file, errno);
        }
        if (g_recordVideo) RecordFrame(rgb);
    }
    if (g_recording) ShowProgress(refresh, static_cast<int>(f[1]), static_cast<int>(f[2]));
    // --length: the show ends here as after Esc, with the refresh's frame
    // recorded.
    if ((options.lengthRefreshes >= 0 && refresh >= options.lengthRefreshes) ||
        (options.lengthPosition >= 0 && f[1] >= options.lengthPosition))
        platform::Exit(255);
}

// The outputs of a run refused once it has started: the trace, opened at
// the start, goes; nothing else has been made yet (the recording starts with
// the music, the screenshots with the show's pictures).
void DropOutputs() {
    platform::SetRefreshObserver(nullptr);
    platform::InterruptsOff off;
    g_dropped = true;
    if (!g_trace) return;
    fclose(g_trace);
    g_trace = nullptr;
    platform::os::RemoveBrokenOutput(GetOptions().trace);
}

// --length pos:N at or past the song's end would never come: an unattended
// recording would grow until the disk is full.
void SongLoaded(int positions) {
    const int position = GetOptions().lengthPosition;
    if (position < positions) return;
    DropOutputs();
    fprintf(stderr, "telvo-invite: --length pos:%d: the song has %d positions (0 to %d)\n", position,
            positions, positions - 1);
    platform::Exit(platform::kUsageStatus);
}

// One line for each output asked for that the run ended without making.
bool ReportMissingOutputs() {
    if (g_dropped) return true;
    const Options& options = GetOptions();
    bool ok = true;
    for (size_t i = 0; i < options.screenshots.size(); ++i) {
        if (g_shotsTaken[i]) continue;
        ok = false;
        ReportOutputFailure("the screenshot", options.screenshots[i].file,
                            g_lastRefresh < 0 ? "the show ended before its first refresh"
                                              : "the show ended first, at refresh " + std::to_string(g_lastRefresh));
    }
    if (!options.record.empty() && !g_musicStarted) {
        ok = false;
        ReportOutputFailure("the recording", options.record, "the show ended before its music started");
    }
    return ok;
}
}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length) {
    // A traced run computes two of these every refresh, one over the whole
    // screen: libdeflate's CRC-32 folds many bytes at a step with the CPU's
    // carry-less multiply, so that tracing costs next to nothing beside the
    // show.
    return libdeflate_crc32(0, data, length);
}

void StartWatching() {
    const Options& options = GetOptions();
    g_shotsTaken.assign(options.screenshots.size(), false);
    if (!options.trace.empty()) {
        g_trace = fopen(options.trace.c_str(), "wb");
        if (!g_trace) OutputFailed("the trace", options.trace, errno);
        fputs("refresh,FrameCounter,Position,Row,FlashActive,LastScanCode,DacCrc32,ScreenCrc32\n",
              g_trace);
    }
    platform::SetRefreshObserver(Observe);
    platform::SetMusicStartObserver(MusicStarting);
    platform::SetSongObserver(SongLoaded);
}

bool StopWatching() {
    platform::SetRefreshObserver(nullptr);
    EndProgress();
    const bool made = ReportMissingOutputs();
    if (!g_trace) return made;
    errno = 0;
    const bool ok = fflush(g_trace) == 0 && !ferror(g_trace);
    int error = errno;
    if (fclose(g_trace) != 0 && ok) error = errno;
    g_trace = nullptr;
    if (ok && error == 0) return made;
    platform::os::RemoveBrokenOutput(GetOptions().trace);
    ReportOutputFailure("the trace", GetOptions().trace, strerror(error != 0 ? error : EIO));
    return false;
}

void MusicStarting(int mixRate) {
    g_musicStarted = true;
    const std::string& file = GetOptions().record;
    if (file.empty() || g_recording) return;
    // The folder was tried before the show started; what fails now (ffmpeg
    // refusing its settings, a disk gone) is a failed output all the same.
    if (!RecordStart(file, mixRate)) platform::Exit(platform::kOutputFailedStatus);
    g_recording = true;
    g_recordVideo = RecordKindOf(file) != RecordKind::Wav;
    StartProgress();
}

}  // namespace studio
