// The sound card as the program sees it: every music tick goes to the
// listeners (the tests' sink, the recorder's tap) and to the back end's
// device, whose latency the timer mixes ahead by. Without a device the
// timing is the same, silently.
#include "platform/audio.h"

#include <atomic>

#include "platform/backend.h"
#include "platform/hooks.h"

namespace platform {

namespace {
std::atomic<bool> g_open{false};
std::atomic<Time> g_latency{0};
std::atomic<AudioSink> g_sink{nullptr};
AudioTap g_tap;  // set before the music starts, read by the timer
}  // namespace

std::vector<std::string> AudioDeviceNames(std::string* whyNone) {
    return backend::AudioDeviceNames(whyNone);
}

bool AudioOpen(const std::string& name, const AudioFormat& format) {
    AudioClose();
    InterruptsOff off;  // the timer must not write while the device is made
    Time latency = 0;
    if (!backend::AudioDeviceOpen(name, format, latency)) return false;
    g_latency.store(latency, std::memory_order_release);
    g_open.store(true, std::memory_order_release);
    return true;
}

void AudioClose() {
    InterruptsOff off;
    AudioShutdown();
}

void AudioShutdown() {
    // Exit() may come from any thread, possibly without the interrupt flag:
    // the timer is stopped by then or its writes find no device.
    if (!g_open.exchange(false, std::memory_order_acq_rel)) return;
    backend::AudioDeviceClose();
    g_latency.store(0, std::memory_order_release);
}

Time AudioLatency() { return g_latency.load(std::memory_order_acquire); }

void FakeAudioLatency(Time latency) {
    InterruptsOff off;
    if (!g_open.load(std::memory_order_acquire)) g_latency.store(latency, std::memory_order_release);
}

void SetAudioSink(AudioSink sink) { g_sink.store(sink, std::memory_order_release); }

void SetAudioTap(const AudioTap& tap) {
    InterruptsOff off;
    g_tap = tap;
}

void AudioWrite(const int16_t* stereo, int frames) {
    if (frames <= 0) return;
    if (AudioSink sink = g_sink.load(std::memory_order_acquire)) sink(stereo, frames);
    if (g_tap.write) g_tap.write(stereo, frames);
    if (g_open.load(std::memory_order_acquire)) backend::AudioDeviceWrite(stereo, frames);
}

Time AudioQueued() {
    if (!g_open.load(std::memory_order_acquire)) return -1;
    return backend::AudioDeviceQueued();
}

int64_t AudioTakeBack(int64_t frames) {
    if (frames <= 0) return 0;
    // Without a device nothing mixed has been played yet: the timer's clock
    // alone says when it would be heard.
    const int64_t taken =
        g_open.load(std::memory_order_acquire) ? backend::AudioDeviceTakeBack(frames) : frames;
    if (taken > 0 && g_tap.takeBack) g_tap.takeBack(taken);
    return taken;
}

}  // namespace platform
