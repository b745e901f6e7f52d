// The PC's video memories: the mode 13h screen and its DAC, and the
// monochrome monitor's cells. The window reads them through CopyScreen and
// CopyMonitor; the per-refresh observers (trace, screenshots, recording)
// read them at each refresh.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include "gfx/palette_rgb.h"
#include "platform/clock.h"
#include "platform/internal.h"
#include "platform/options.h"
#include "platform/screen.h"

namespace platform {

namespace {
// The screen lock keeps a frame and its palette whole for the readers; the
// writers are the program's thread and the retrace callback.
std::mutex g_screenMutex;
uint8_t g_screen[kScreenBytes];
uint8_t g_dac[768];
uint64_t g_screenSerial = 1;

uint8_t g_monitor[4000];
bool g_monitorCleared = [] {
    for (int i = 0; i < 2000; ++i) {
        g_monitor[2 * i] = 0x20;
        g_monitor[2 * i + 1] = 0x07;
    }
    return true;
}();

std::atomic<bool> g_graphics{false};
// Set with the first switch to mode 13h, which the show makes once all its
// data is loaded. Guarded by the interrupt flag.
bool g_graphicsSeen = false;
int64_t g_presentedRefresh = -1;
std::vector<bool> g_shotsTaken;  // by the index of the screenshot option

TraceProbe g_probe = nullptr;
FILE* g_trace = nullptr;
bool g_recording = false;  // frames go to the recording once the music ticks
bool g_recordVideo = false;

// An output that cannot be written ends the run: what was asked for cannot
// be had, and a run that went on would end as if all were well.
[[noreturn]] void OutputFailed(const char* what, const std::string& file, int error) {
    detail::ReportOutputFailure(what, file, strerror(error != 0 ? error : EIO));
    Exit(kOutputFailedStatus);
}

// Refreshes count from the music's timer start, before the data loads, and
// in a real run loading takes a varying number of them: a screenshot due
// before the first switch to mode 13h waits for the first refresh after it,
// so that it shows the show, not whatever the loading left.
bool ScreenshotDue(size_t index, int64_t refresh) {
    const Screenshot& shot = GetOptions().screenshots[index];
    return g_graphicsSeen && !g_shotsTaken[index] && shot.refresh <= refresh;
}

void Observe(int64_t refresh) {
    const Options& options = GetOptions();
    bool shots = false;
    for (size_t i = 0; i < options.screenshots.size(); ++i) shots |= ScreenshotDue(i, refresh);
    int64_t f[5] = {0, 0, 0, 0, 0};
    const bool measured = options.lengthPosition >= 0 || g_recording;
    if (g_probe && (g_trace || measured)) g_probe(f);
    if (g_trace || shots || g_recordVideo) {
        static uint8_t frame[kScreenBytes], dac[768], rgb[kScreenBytes * 3];
        {
            std::lock_guard<std::mutex> lock(g_screenMutex);
            memcpy(frame, g_screen, sizeof frame);
            memcpy(dac, g_dac, sizeof dac);
        }
        if (g_trace) {
            errno = 0;
            fprintf(g_trace, "%lld,%lld,%lld,%lld,%lld,%lld,%08x,%08x\n", (long long)refresh,
                    (long long)f[0], (long long)f[1], (long long)f[2], (long long)f[3],
                    (long long)f[4], Crc32(dac, sizeof dac), Crc32(frame, sizeof frame));
            if (ferror(g_trace)) {
                const int error = errno;
                fclose(g_trace);
                g_trace = nullptr;
                detail::RemoveBrokenOutput(options.trace);
                OutputFailed("the trace", options.trace, error);
            }
        }
        if (shots || g_recordVideo) gfx::ScreenToRgb(frame, dac, rgb);
        for (size_t i = 0; i < options.screenshots.size(); ++i) {
            if (!ScreenshotDue(i, refresh)) continue;
            g_shotsTaken[i] = true;
            const std::string& file = options.screenshots[i].file;
            errno = 0;
            if (!WritePng(file, rgb, kScreenWidth, kScreenHeight)) OutputFailed("the screenshot", file, errno);
        }
        if (g_recordVideo) detail::RecordFrame(rgb);
    }
    if (g_recording) detail::ShowProgress(refresh, static_cast<int>(f[1]), static_cast<int>(f[2]));
    // --length: the show ends here as after Esc, with the refresh's frame
    // recorded.
    if ((options.lengthRefreshes >= 0 && refresh >= options.lengthRefreshes) ||
        (options.lengthPosition >= 0 && f[1] >= options.lengthPosition))
        Exit(255);
}
}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length) {
    // zlib's CRC-32 works on several bytes at a step: a traced run computes
    // two of these every refresh, and byte-at-a-time cost more than the show.
    return static_cast<uint32_t>(crc32_z(0, data, length));
}

void SetTraceProbe(TraceProbe probe) {
    InterruptsOff off;
    g_probe = probe;
}

void StartRefreshObserver() {
    const Options& options = GetOptions();
    g_shotsTaken.assign(options.screenshots.size(), false);
    if (!options.trace.empty()) {
        g_trace = fopen(options.trace.c_str(), "w");
        if (!g_trace) OutputFailed("the trace", options.trace, errno);
        fputs("refresh,FrameCounter,Position,Row,FlashActive,LastScanCode,DacCrc32,ScreenCrc32\n",
              g_trace);
    }
    SetRefreshObserver(Observe);
}

bool StopRefreshObserver() {
    SetRefreshObserver(nullptr);
    detail::EndProgress();
    if (!g_trace) return true;
    errno = 0;
    const bool ok = fflush(g_trace) == 0 && !ferror(g_trace);
    int error = errno;
    if (fclose(g_trace) != 0 && ok) error = errno;
    g_trace = nullptr;
    if (ok && error == 0) return true;
    detail::RemoveBrokenOutput(GetOptions().trace);
    detail::ReportOutputFailure("the trace", GetOptions().trace, strerror(error != 0 ? error : EIO));
    return false;
}

void MusicStarting(int mixRate) {
    const std::string& file = GetOptions().record;
    if (file.empty() || g_recording) return;
    // The folder was tried before the show started; what fails now (ffmpeg
    // refusing its settings, a disk gone) is a failed output all the same.
    if (!detail::RecordStart(file, mixRate)) Exit(kOutputFailedStatus);
    g_recording = true;
    g_recordVideo = RecordKindOf(file) != RecordKind::Wav;
    detail::StartProgress();
}

void SetGraphicsMode(bool on) {
    {
        InterruptsOff off;
        g_graphics = on;
        g_graphicsSeen |= on;
        if (on) {
            // The mode switch clears the screen memory.
            std::lock_guard<std::mutex> lock(g_screenMutex);
            memset(g_screen, 0, sizeof g_screen);
            ++g_screenSerial;
        }
    }
    if (!GetOptions().headless) detail::WindowSetVisible(on);
}

void PresentScreen(const uint8_t* frame) {
    int64_t refresh = RefreshCount();
    if (Clock::virtualMode) {
        // The frame is on the screen at once, and presenting it takes the
        // rest of the refresh.
        {
            InterruptsOff off;
            std::lock_guard<std::mutex> lock(g_screenMutex);
            memcpy(g_screen, frame, kScreenBytes);
            ++g_screenSerial;
        }
        WaitForNextRefresh(refresh);
        return;
    }
    // One frame per refresh reaches the screen: a second one in the same
    // refresh waits for the next.
    if (refresh == g_presentedRefresh) WaitForNextRefresh(refresh);
    InterruptsOff off;
    {
        std::lock_guard<std::mutex> lock(g_screenMutex);
        memcpy(g_screen, frame, kScreenBytes);
        ++g_screenSerial;
    }
    g_presentedRefresh = RefreshCount();
}

void UploadDac(const uint8_t* palette768) {
    InterruptsOff off;
    std::lock_guard<std::mutex> lock(g_screenMutex);
    for (int i = 0; i < 768; ++i) g_dac[i] = palette768[i] & 63;
    ++g_screenSerial;
}

void ReadScreen(uint8_t* frame64000) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    memcpy(frame64000, g_screen, kScreenBytes);
}

void ReadDac(uint8_t* palette768) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    memcpy(palette768, g_dac, 768);
}

uint8_t* MonitorCells() { return g_monitor; }

bool GraphicsModeOn() { return g_graphics.load(std::memory_order_relaxed); }

void ShowMonitor() {
    if (!GetOptions().headless) detail::MonitorSetVisible();
}

namespace detail {
uint64_t CopyScreen(uint8_t* frame64000, uint8_t* palette768) {
    std::lock_guard<std::mutex> lock(g_screenMutex);
    memcpy(frame64000, g_screen, kScreenBytes);
    memcpy(palette768, g_dac, 768);
    return g_screenSerial;
}

uint64_t CopyMonitor(uint8_t* cells4000) {
    // The cells are written without a lock, as the PC's were, one byte at a
    // time (atomically): a torn line shows for one refresh of the window at
    // most.
    for (int i = 0; i < 4000; ++i)
        cells4000[i] = std::atomic_ref<uint8_t>(g_monitor[i]).load(std::memory_order_relaxed);
    return 0;
}
}  // namespace detail

}  // namespace platform
