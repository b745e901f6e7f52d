// The sound card in a browser: Web Audio, fed by the program.
//
// The music ticks' samples go to the page a turn of the program at a time,
// and the page sets them on the audio context's timeline one after another,
// without a gap; the context's clock is the one the program keeps to
// (pacing.cpp). Running dry (a freeze) plays silence. The page mixes
// nothing itself.
#include <emscripten.h>

#include <algorithm>

#include "platform/backend.h"
#include "platform/web/page.h"

// clang-format off
EM_JS(int, JsAudioOpen, (int rate), { return Module.page.audioOpen(rate) ? 1 : 0; });
EM_JS(void, JsAudioClose, (), { Module.page.audioClose(); });
EM_JS(double, JsAudioTakeBack, (double frames), { return Module.page.audioTakeBack(frames); });
EM_JS(void, JsAudioWrite, (const float* left, const float* right, int frames, double at), {
    Module.page.audioWrite(HEAPF32.subarray(left >> 2, (left >> 2) + frames),
                           HEAPF32.subarray(right >> 2, (right >> 2) + frames), at);
});
// clang-format on

namespace {
// The turn's sound as Web Audio takes it, one channel after the other, in
// floating point. Each call into the page and each buffer there cost more
// than the samples, so the turn's ticks go in one piece when it ends.
constexpr int kTurnFrames = 16384;
float g_left[kTurnFrames], g_right[kTurnFrames];
int g_turnFrames = 0;
// When the turn's first sound is heard: the music ticks are the first
// events of their time.
double g_turnAt = 0;
}  // namespace

namespace platform::web {
void SendSound() {
    if (g_turnFrames == 0) return;
    JsAudioWrite(g_left, g_right, g_turnFrames, g_turnAt);
    g_turnFrames = 0;
}
}  // namespace platform::web

namespace platform::backend {

std::vector<std::string> AudioDeviceNames(std::string*) { return {"Web Audio"}; }

// The program runs ahead of the listener by the pacing itself, and the page
// shows every frame when its sound is heard: the music is mixed at the time
// it is heard, as in a virtual run, so the latency is none.
bool AudioDeviceOpen(const std::string&, const AudioFormat& format, Time& latency) {
    // The page's sound was chosen on its start screen; "play without sound"
    // leaves nothing to open, and the show goes on silently.
    latency = 0;
    return JsAudioOpen(format.rate) != 0;
}

void AudioDeviceClose() {
    g_turnFrames = 0;
    JsAudioClose();
}

void AudioDeviceWrite(const int16_t* stereo, int frames) {
    while (frames > 0) {
        if (g_turnFrames == kTurnFrames) web::SendSound();
        if (g_turnFrames == 0) g_turnAt = static_cast<double>(web::AdvanceStart());
        const int n = std::min(frames, kTurnFrames - g_turnFrames);
        for (int i = 0; i < n; ++i) {
            g_left[g_turnFrames + i] = stereo[2 * i] / 32768.0f;
            g_right[g_turnFrames + i] = stereo[2 * i + 1] / 32768.0f;
        }
        g_turnFrames += n;
        stereo += 2 * n;
        frames -= n;
    }
}

Time AudioDeviceQueued() { return -1; }

// The page takes back what the browser has not started to play.
int64_t AudioDeviceTakeBack(int64_t frames) {
    web::SendSound();
    return static_cast<int64_t>(JsAudioTakeBack(static_cast<double>(frames)));
}

}  // namespace platform::backend
