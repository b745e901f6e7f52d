// What this machine charges a program that shows a picture in real time,
// whatever the program: a thread that wakes once a refresh (at absolute
// times, as the show's clock does) and does nothing else, or that also
// moves a frame's bytes as the show does each refresh: a 320 x 200 frame
// composed from a larger picture, compared with the screen memory and
// copied there. On a shared virtual machine a wake-up finds the caches
// cold, and these figures are a good part of the show's own; the
// real-time benchmark prints them beside it.
//
// usage: telvo-refresh-floor SECONDS [copy]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
constexpr int kFrameBytes = 320 * 200;
// The PC's timer clock over one refresh's ticks, as the show's refreshes.
constexpr int64_t kRefreshNs = 1'000'000'000LL * 17093 / 1193180;

uint8_t g_picture[2 * kFrameBytes];
uint8_t g_work[kFrameBytes];
uint8_t g_screen[kFrameBytes];

// A new frame every refresh (the picture moves by a row), so the compare
// finds a difference and the copy is made, as in the title's shake.
int MoveFrame(int64_t refresh) {
    memcpy(g_work, g_picture + (refresh % 2) * 320, kFrameBytes);
    if (memcmp(g_work, g_screen, kFrameBytes) == 0) return 0;
    memcpy(g_screen, g_work, kFrameBytes);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: telvo-refresh-floor SECONDS [copy]\n");
        return 64;
    }
    const int64_t refreshes = atoi(argv[1]) * 1'000'000'000LL / kRefreshNs;
    const bool copy = argc > 2 && std::string(argv[2]) == "copy";
    for (int i = 0; i < 2 * kFrameBytes; ++i) g_picture[i] = static_cast<uint8_t>(i / 320);
    const auto start = std::chrono::steady_clock::now();
    int64_t moved = 0;
    for (int64_t n = 1; n <= refreshes; ++n) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(n * kRefreshNs));
        if (copy) moved += MoveFrame(n);
    }
    // Printed, so that the copies are not optimised away.
    std::printf("%lld refreshes, %lld frames moved\n", static_cast<long long>(refreshes),
                static_cast<long long>(moved));
    return 0;
}
