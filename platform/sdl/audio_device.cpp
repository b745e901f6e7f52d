// The sound card: an SDL playback device.
//
// The timer mixes one music tick at a time, ahead of the moment it is heard
// by the device's latency. AudioDeviceWrite converts the tick to the device's format and
// puts it in a ring; SDL's audio thread takes it out as the device plays.
// The ring is a single-producer, single-consumer queue of bytes, so neither
// side ever waits for the other: when the timer stands still (the Backspace
// freeze) the device simply runs dry and plays silence.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/os.h"

namespace platform::backend {

namespace {

constexpr int64_t kNanos = 1000000000;
// Time between a tick being queued and the device asking for it, beyond
// its own buffer: room for the timer thread's wake-up jitter.
constexpr Time kRingMargin = 25'000'000;
// The device's own buffer: about 23 ms, a power of two of frames. Its
// thread wakes once a buffer; the music is mixed ahead by the latency, so a
// longer buffer is not heard late, only costs that much more sound taken
// back when a key moves the music.
constexpr int kDeviceBufferMs = 24;
// More than this in the ring means the device's clock runs slower than ours
// and the sound has drifted late; the excess is dropped.
constexpr Time kRingDrift = 250'000'000;

bool g_sdlAudio = false;
SDL_AudioDeviceID g_device = 0;
SDL_AudioSpec g_spec{};
std::atomic<bool> g_open{false};
std::atomic<bool> g_lost{false};

// The ring, in device bytes. `written` and `read` only ever grow; their
// difference is what waits to be played.
std::vector<uint8_t> g_ring;
size_t g_ringMask = 0;
std::atomic<uint64_t> g_written{0};
std::atomic<uint64_t> g_read{0};
int g_frameBytes = 4;
uint64_t g_targetBytes = 0;  // what the ring holds when all goes to plan
uint64_t g_driftBytes = 0;

std::vector<uint8_t> g_converted;  // the timer's scratch space

bool StartSdlAudio() {
    if (g_sdlAudio) return true;
    os::QuietSoundLibrary();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_sdlAudio = true;
    return true;
}

uint64_t BytesFor(Time duration, int rate) {
    return static_cast<uint64_t>(duration) * rate / kNanos * g_frameBytes;
}

// SDL's audio thread: the device wants `length` bytes.
void Pull(void*, Uint8* out, int length) {
    uint64_t read = g_read.load(std::memory_order_relaxed);
    uint64_t waiting = g_written.load(std::memory_order_acquire) - read;
    if (waiting > g_driftBytes) {
        uint64_t skip = waiting - g_targetBytes;
        skip -= skip % g_frameBytes;
        read += skip;
        waiting -= skip;
    }
    uint64_t n = std::min<uint64_t>(waiting, static_cast<uint64_t>(length));
    n -= n % g_frameBytes;
    for (uint64_t done = 0; done < n;) {
        size_t at = static_cast<size_t>((read + done) & g_ringMask);
        size_t chunk = std::min<size_t>(static_cast<size_t>(n - done), g_ring.size() - at);
        std::memcpy(out + done, g_ring.data() + at, chunk);
        done += chunk;
    }
    // Running dry (a freeze, a late timer) plays silence.
    std::memset(out + n, g_spec.silence, static_cast<size_t>(length) - n);
    g_read.store(read + n, std::memory_order_release);
}

// Signed 16-bit stereo to the device's format.
void Convert(const int16_t* stereo, int frames) {
    g_converted.resize(static_cast<size_t>(frames) * g_frameBytes);
    uint8_t* out = g_converted.data();
    const bool mono = g_spec.channels == 1;
    if (g_spec.format == AUDIO_U8) {
        for (int i = 0; i < frames; ++i) {
            int l = stereo[2 * i], r = stereo[2 * i + 1];
            if (mono) {
                *out++ = static_cast<uint8_t>(((l + r) >> 9) + 128);
            } else {
                *out++ = static_cast<uint8_t>((l >> 8) + 128);
                *out++ = static_cast<uint8_t>((r >> 8) + 128);
            }
        }
    } else if (mono) {
        auto* samples = reinterpret_cast<int16_t*>(out);
        for (int i = 0; i < frames; ++i)
            samples[i] = static_cast<int16_t>((stereo[2 * i] + stereo[2 * i + 1]) >> 1);
    } else {
        std::memcpy(out, stereo, static_cast<size_t>(frames) * 4);
    }
}

void Push(const uint8_t* bytes, size_t length) {
    uint64_t written = g_written.load(std::memory_order_relaxed);
    uint64_t room = g_ring.size() - (written - g_read.load(std::memory_order_acquire));
    length = std::min<uint64_t>(length, room);  // a full ring drops what does not fit
    length -= length % g_frameBytes;
    for (size_t done = 0; done < length;) {
        size_t at = static_cast<size_t>((written + done) & g_ringMask);
        size_t chunk = std::min(length - done, g_ring.size() - at);
        std::memcpy(g_ring.data() + at, bytes + done, chunk);
        done += chunk;
    }
    g_written.store(written + length, std::memory_order_release);
}

}  // namespace

std::vector<std::string> AudioDeviceNames(std::string* whyNone) {
    std::vector<std::string> names;
    if (!StartSdlAudio()) {
        if (whyNone) *whyNone = std::string("the sound system did not start (") + SDL_GetError() + ")";
        return names;
    }
#if SDL_VERSION_ATLEAST(2, 24, 0)
    // The system's default device first: it is the one "detected".
    char* defaultName = nullptr;
    SDL_AudioSpec defaultFormat;
    if (SDL_GetDefaultAudioInfo(&defaultName, &defaultFormat, 0) == 0 && defaultName) {
        names.push_back(defaultName);
        SDL_free(defaultName);
    }
#endif
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (names.empty() && whyNone) {
        const char* driver = SDL_GetCurrentAudioDriver();
        *whyNone = std::string("the sound system (") + (driver ? driver : "no driver") +
                   ") lists no playback device";
    }
    return names;
}

bool AudioDeviceOpen(const std::string& name, const AudioFormat& format, Time& latency) {
    const char* shown = name.empty() ? "the default sound device" : name.c_str();
    if (!StartSdlAudio()) {
        ErrorPrintf("telvo-invite: no sound (%s); playing on silently\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(format.channels == 1 ? 1 : 2);
    int buffer = 1;
    while (buffer * 2 <= format.rate * kDeviceBufferMs / 1000) buffer *= 2;
    want.samples = static_cast<Uint16>(buffer);
    want.callback = Pull;

    // No changes allowed: SDL converts to whatever the hardware takes, and
    // the ring stays in the format asked for.
    SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &g_spec, 0);
    if (device == 0) {
        ErrorPrintf("telvo-invite: cannot open %s (%s); playing on silently\n", shown,
                    SDL_GetError());
        return false;
    }
    g_device = device;
    g_frameBytes = g_spec.channels * (SDL_AUDIO_BITSIZE(g_spec.format) / 8);
    Time deviceBuffer = static_cast<Time>(g_spec.samples) * kNanos / g_spec.freq;
    latency = deviceBuffer + kRingMargin;
    // A second of sound: many times the latency and the longest tick.
    size_t ringSize = 1;
    while (ringSize < static_cast<size_t>(g_spec.freq) * g_frameBytes) ringSize *= 2;
    g_ring.assign(ringSize, g_spec.silence);
    g_ringMask = ringSize - 1;
    g_written.store(0);
    g_read.store(0);
    g_targetBytes = BytesFor(kRingMargin, g_spec.freq);
    g_driftBytes = BytesFor(kRingDrift, g_spec.freq);
    g_lost.store(false);
    g_open.store(true, std::memory_order_release);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void AudioDeviceClose() {
    g_open.store(false, std::memory_order_release);
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
}

void AudioDeviceWrite(const int16_t* stereo, int frames) {
    if (!g_open.load(std::memory_order_acquire) || g_lost.load(std::memory_order_relaxed)) return;
    if (SDL_GetAudioDeviceStatus(g_device) == SDL_AUDIO_STOPPED) {
        // Unplugged, or its server went away. The latency stays as it was,
        // so the music keeps exactly the same timing, silently.
        g_lost.store(true, std::memory_order_relaxed);
        ErrorPrintf("telvo-invite: the sound device went away; playing on silently\n");
        return;
    }
    Convert(stereo, frames);
    Push(g_converted.data(), g_converted.size());
}

Time AudioDeviceQueued() {
    if (!g_open.load(std::memory_order_acquire) || g_lost.load(std::memory_order_relaxed)) return -1;
    uint64_t waiting = g_written.load(std::memory_order_acquire) - g_read.load(std::memory_order_acquire);
    return static_cast<Time>(waiting / g_frameBytes) * kNanos / g_spec.freq;
}

int64_t AudioDeviceTakeBack(int64_t frames) {
    // A device that went away has played nothing of it: the timer's clock
    // alone says when it would be heard.
    if (!g_open.load(std::memory_order_acquire) || g_lost.load(std::memory_order_relaxed))
        return frames;
    // The device's thread reads the ring while we shorten it.
    SDL_LockAudioDevice(g_device);
    const uint64_t written = g_written.load(std::memory_order_relaxed);
    const uint64_t waiting = written - g_read.load(std::memory_order_relaxed);
    const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(frames) * g_frameBytes,
                                              waiting - waiting % g_frameBytes);
    g_written.store(written - bytes, std::memory_order_release);
    SDL_UnlockAudioDevice(g_device);
    return static_cast<int64_t>(bytes / g_frameBytes);
}

}  // namespace platform::backend
