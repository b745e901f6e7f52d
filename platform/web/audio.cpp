// The sound card in a browser: Web Audio, fed by the program.
//
// Each music tick's samples go to the page, which queues them for its audio
// worklet; the worklet plays them gaplessly and tells the page how far it
// has got, which is the clock the program keeps to (pace.cpp). Running dry
// (a freeze) plays silence. The page mixes nothing itself.
#include <emscripten.h>

#include <atomic>

#include "platform/internal.h"
#include "platform/web/page.h"

// clang-format off
EM_JS(int, JsAudioOpen, (int rate), { return Module.page.audioOpen(rate) ? 1 : 0; });
EM_JS(void, JsAudioClose, (), { Module.page.audioClose(); });
EM_JS(double, JsAudioTakeBack, (double frames), { return Module.page.audioTakeBack(frames); });
EM_JS(void, JsAudioWrite, (const int16_t* stereo, int frames, double at), {
    Module.page.audioWrite(HEAP16.slice(stereo >> 1, (stereo >> 1) + frames * 2), at);
});
// clang-format on

namespace platform {

namespace {
bool g_open = false;
AudioSink g_sink = nullptr;
Time g_fakeLatency = 0;
}  // namespace

std::vector<std::string> AudioDeviceNames() { return {"Web Audio"}; }

bool AudioOpen(const std::string&, const AudioFormat& format) {
    // The page's sound was chosen on its start screen; "play without sound"
    // leaves nothing to open, and the show goes on silently.
    g_open = JsAudioOpen(format.rate) != 0;
    return g_open;
}

void AudioClose() {
    if (g_open) JsAudioClose();
    g_open = false;
}

// The program runs ahead of the listener by the pacing itself, and the page
// shows every frame when its sound is heard: the music is mixed at the time
// it is heard, as in a virtual run.
Time AudioLatency() { return g_open ? 0 : g_fakeLatency; }

void FakeAudioLatency(Time latency) { g_fakeLatency = latency; }

void SetAudioSink(AudioSink sink) { g_sink = sink; }

void AudioWrite(const int16_t* stereo, int frames) {
    if (frames <= 0) return;
    if (g_sink) g_sink(stereo, frames);
    if (!GetOptions().record.empty()) detail::RecordAudio(stereo, frames);
    // The first sound of an advance is heard at the advance's start: the
    // music ticks are the first events of their time.
    if (g_open) JsAudioWrite(stereo, frames, static_cast<double>(web::AdvanceStart()));
}

namespace detail {
Time AudioQueued() { return -1; }
// Without sound nothing mixed has been played yet; with it, the page takes
// back what its worklet has not started on.
int64_t AudioTakeBack(int64_t frames) {
    if (frames <= 0) return 0;
    if (!g_open) return frames;
    return static_cast<int64_t>(JsAudioTakeBack(static_cast<double>(frames)));
}
void AudioShutdown() { AudioClose(); }
}  // namespace detail

}  // namespace platform
