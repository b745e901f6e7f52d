// The recording's progress line on a terminal: how much of the show is
// recorded, and with --length, the share done and the time left.

#include <chrono>
#include <cstdio>

#include "studio/progress.h"
#include "studio/studio.h"
#include "platform/os.h"

namespace studio {

namespace {

using Clock = std::chrono::steady_clock;

bool g_shown = false;  // a line is on the terminal
bool g_active = false;
Clock::time_point g_started, g_lastDrawn;

std::string Minutes(double seconds) {
    char text[32];
    const long whole = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

double ProgressShare(const Options& options, int64_t refresh, int position, int row) {
    if (options.lengthRefreshes > 0) return double(refresh) / double(options.lengthRefreshes);
    if (options.lengthPosition > 0) {
        // Patterns of 64 rows, as the show's are: near enough for a guess.
        const double done = position + (row < 64 ? row : 63) / 64.0;
        return done / options.lengthPosition;
    }
    return -1;
}

std::string ProgressLine(const Options& options, int64_t refresh, int position, int row,
                         double elapsedSeconds) {
    const double shown = double(refresh) * platform::kRefreshPitTicks / platform::kPitHz;
    std::string line = "recording: " + Minutes(shown) + " of the show";
    const double share = ProgressShare(options, refresh, position, row);
    if (share >= 0) {
        const double clamped = share > 1 ? 1 : share;
        char percent[16];
        snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(clamped * 100));
        line = "recording: " + std::string(percent) + ", " + Minutes(shown) + " of the show";
        line += ", " + Minutes(elapsedSeconds) + " elapsed";
        if (clamped > 0.01) line += ", about " + Minutes(elapsedSeconds * (1 - clamped) / clamped) + " left";
    } else {
        line += ", " + Minutes(elapsedSeconds) + " elapsed";
    }
    return line;
}

void StartProgress() {
    g_active = platform::os::StandardErrorIsTerminal();
    g_started = g_lastDrawn = Clock::now();
}

void ShowProgress(int64_t refresh, int position, int row) {
    if (!g_active) return;
    const Clock::time_point now = Clock::now();
    if (g_shown && now - g_lastDrawn < std::chrono::milliseconds(250)) return;
    g_lastDrawn = now;
    const double elapsed = std::chrono::duration<double>(now - g_started).count();
    // Drawn over itself; the blanks wipe what a longer line left.
    fprintf(stderr, "\r%-78s", ProgressLine(GetOptions(), refresh, position, row, elapsed).c_str());
    fflush(stderr);
    g_shown = true;
}

void EndProgress() {
    if (!g_shown) return;
    fputc('\n', stderr);
    fflush(stderr);
    g_shown = false;
}

}  // namespace studio
