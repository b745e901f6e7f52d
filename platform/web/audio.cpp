// The sound card in a browser: Web Audio, fed by the program.
//
// Each music tick's samples go to the page, which sets them on the audio
// context's timeline one after another, without a gap; the context's clock
// is the one the program keeps to (pacing.cpp). Running dry (a freeze)
// plays silence. The page mixes nothing itself.
#include <emscripten.h>

#include "platform/backend.h"
#include "platform/web/page.h"

// clang-format off
EM_JS(int, JsAudioOpen, (int rate), { return Module.page.audioOpen(rate) ? 1 : 0; });
EM_JS(void, JsAudioClose, (), { Module.page.audioClose(); });
EM_JS(double, JsAudioTakeBack, (double frames), { return Module.page.audioTakeBack(frames); });
EM_JS(void, JsAudioWrite, (const int16_t* stereo, int frames, double at), {
    Module.page.audioWrite(HEAP16.slice(stereo >> 1, (stereo >> 1) + frames * 2), at);
});
// clang-format on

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

void AudioDeviceClose() { JsAudioClose(); }

void AudioDeviceWrite(const int16_t* stereo, int frames) {
    // The first sound of an advance is heard at the advance's start: the
    // music ticks are the first events of their time.
    JsAudioWrite(stereo, frames, static_cast<double>(web::AdvanceStart()));
}

Time AudioDeviceQueued() { return -1; }

// The page takes back what the browser has not started to play.
int64_t AudioDeviceTakeBack(int64_t frames) {
    return static_cast<int64_t>(JsAudioTakeBack(static_cast<double>(frames)));
}

}  // namespace platform::backend
