// --record FILE: the show as a file.
//
// A name ending in .wav records the sound alone, as 16-bit stereo PCM at the
// mixing rate. Any other is a video made by one ffmpeg while the show runs:
// every refresh's picture (rgb24, 320 x 200) and every music tick's sound
// go down two streams to it as they are made, so that capture and encoding
// share the machine's cores and nothing but the output reaches the disk.
//
// The output is a pending file (platform/os.h), given its name only when it
// is complete. A run that is killed outright therefore leaves nothing
// behind; one that ends on a signal finishes a shorter file; a second
// signal drops it.
//
// ffmpeg is started without a shell: file names reach it as single
// arguments, never as a command line to be interpreted.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "studio/encodings.h"
#include "studio/outputs.h"
#include "studio/record.h"
#include "studio/studio.h"
#include "studio/wav_header.h"
#include "platform/os.h"

namespace studio {

using platform::kScreenHeight;
using platform::kScreenWidth;
namespace os = platform::os;

namespace {

constexpr int kPictureBytes = kScreenWidth * kScreenHeight * 3;
// ffmpeg's two streams.
constexpr size_t kPictures = 0;
constexpr size_t kSound = 1;
// A sample frame of the sound: 16-bit stereo.
constexpr size_t kSoundFrameBytes = 4;
// Pictures waiting for ffmpeg before the show waits for it: enough to ride
// out its bursts, little enough to keep the memory small.
constexpr size_t kMostPendingPictureBytes = 8 * size_t(kPictureBytes);
// ffmpeg taking nothing for this long has stopped for good.
constexpr auto kStalled = std::chrono::seconds(10);

enum class Mode { Off, Wav, Video };

// Bytes on their way down one stream.
struct Stream {
    std::vector<uint8_t> pending;
    size_t sent = 0;
    size_t Waiting() const { return pending.size() - sent; }
};

std::mutex g_mutex;
Mode g_mode = Mode::Off;
os::PendingFile g_output;
int g_rate = 0;           // the mixing rate, samples a second
FILE* g_wav = nullptr;
uint64_t g_audioFrames = 0;  // written to the file or the encoder
uint64_t g_pictures = 0;
// The newest sound, held back before it is written: a jump takes back what
// the sound device has not played yet, and what is recorded must be what
// is heard. What the device has not played is its latency's worth (about
// 40 ms) and what the timer's jitter adds, so a tenth of a second is held;
// more would keep the encoder waiting for the sound while the pictures pile
// up. The first tick goes at once: the encoder reads the start of each
// input before it takes anything.
constexpr size_t kHeldPerSecond = 10;
std::vector<uint8_t> g_held;
bool g_soundFlowing = false;
os::Child g_encoder;
Stream g_streams[2];

// What a second signal needs, readable without the lock.
std::atomic<int64_t> g_abandonEncoder{-1};
char g_abandonTemporary[4096];
std::atomic<bool> g_abandonable{false};

void Fail(const std::string& file, const std::string& why) {
    fprintf(stderr, "telvo-invite: cannot record %s: %s\n", file.c_str(), why.c_str());
    fflush(stderr);
}

// ---------------------------------------------------------------- the output file

bool OpenOutput(const std::string& file, std::string& why) {
    if (!os::PendingOpen(file, g_output, why)) return false;
    os::PendingForAbandon(g_output, g_abandonTemporary, sizeof g_abandonTemporary);
    return true;
}

bool PublishOutput(std::string& why) {
    const bool ok = os::PendingPublish(g_output, why);
    g_abandonTemporary[0] = '\0';
    return ok;
}

// Drops the output unfinished.
void DropOutput() {
    g_abandonTemporary[0] = '\0';
    os::PendingDrop(g_output);
}

// ---------------------------------------------------------------- WAV

bool WavOpen(int rate, std::string& why) {
    g_wav = os::PendingStream(g_output, why);
    if (!g_wav) return false;
    g_audioFrames = 0;
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, rate, 0);
    if (fwrite(header, 1, sizeof header, g_wav) != sizeof header) {
        why = strerror(errno);
        return false;
    }
    return true;
}

// Writes the final sizes and closes.
bool WavClose(std::string& why) {
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, g_rate, g_audioFrames);
    bool ok = fflush(g_wav) == 0 && fseek(g_wav, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof header, g_wav) == sizeof header && fflush(g_wav) == 0;
    if (!ok) why = strerror(errno);
    if (fclose(g_wav) != 0 && ok) {
        ok = false;
        why = strerror(errno);
    }
    g_wav = nullptr;
    return ok;
}

// ---------------------------------------------------------------- ffmpeg

bool StartVideo(std::string& why) {
    const std::string ffmpeg = os::FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        why = "ffmpeg is not installed (apt-get install ffmpeg), or record the sound alone with a .wav name";
        return false;
    }
    if (!os::ChildPrepare(ffmpeg, 2, &g_output, g_encoder, why)) return false;
    const std::vector<std::string> args =
        EncoderArguments(GetOptions(), RecordKindOf(g_output.file), g_rate, g_encoder.inputNames[kPictures],
                         g_encoder.inputNames[kSound], g_encoder.outputName);
    if (!os::ChildStart(args, g_encoder, why)) return false;
    for (Stream& s : g_streams) s = Stream{};
    g_abandonEncoder.store(g_encoder.pid);
    g_pictures = 0;
    g_audioFrames = 0;
    return true;
}

// Sends what waits on both streams until no more than `pictureBytes` of
// pictures wait. Both are served together: ffmpeg may need sound before it
// takes the next picture, or the other way round. False when ffmpeg has
// gone, or has taken nothing for a long while: after a failed write it may
// stop taking pictures yet wait for the end of the sound, which would never
// come while the show waits to hand over its pictures.
bool Pump(size_t pictureBytes) {
    auto lastTaken = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<bool> want(2, false);
        for (size_t i : {kPictures, kSound}) {
            Stream& s = g_streams[i];
            if (s.Waiting() == 0) continue;
            const int64_t sent = os::ChildSend(g_encoder, i, s.pending.data() + s.sent, s.Waiting());
            if (sent < 0) return false;
            if (sent > 0) {
                s.sent += static_cast<size_t>(sent);
                lastTaken = std::chrono::steady_clock::now();
            }
            if (s.Waiting() == 0) {
                s.pending.clear();
                s.sent = 0;
            } else {
                want[i] = true;
            }
        }
        if (g_streams[kPictures].Waiting() <= pictureBytes) return true;
        if (std::chrono::steady_clock::now() - lastTaken > kStalled) return false;
        if (!os::ChildWaitWritable(g_encoder, want, 1000)) return false;
    }
}

void Queue(Stream& stream, const uint8_t* bytes, size_t length) {
    // Drop what was sent before growing the buffer.
    if (stream.sent > 0 && stream.sent >= stream.pending.size() / 2) {
        stream.pending.erase(stream.pending.begin(), stream.pending.begin() + static_cast<long>(stream.sent));
        stream.sent = 0;
    }
    stream.pending.insert(stream.pending.end(), bytes, bytes + length);
}

// Ends both streams and waits for ffmpeg to close the file. True when it did.
bool FinishVideo(std::string& why) {
    bool ok = Pump(0);
    // What is left is the sound; it is small.
    for (int second = 0; ok && g_streams[kSound].Waiting() > 0; ++second) {
        const bool open = os::ChildWaitWritable(g_encoder, {false, true}, 1000);
        ok = Pump(0) && open && second < 10;
    }
    const int status = os::ChildWait(g_encoder);
    g_abandonEncoder.store(-1);
    if (!ok || status != 0) {
        why = "ffmpeg could not make it (see its message above)";
        return false;
    }
    return true;
}

// A failed recording: the one line, the unfinished file removed, ffmpeg
// stopped. Called holding the lock.
void Abort(const std::string& why) {
    if (g_mode == Mode::Video) {
        os::ChildKill(g_encoder.pid);
        os::ChildWait(g_encoder);
        g_abandonEncoder.store(-1);
    }
    if (g_wav) fclose(g_wav);
    g_wav = nullptr;
    DropOutput();
    g_abandonable.store(false);
    g_mode = Mode::Off;
    ReportOutputFailure("the recording", g_output.file, why + "; nothing was kept");
}

// The run cannot go on without what it was asked to record.
[[noreturn]] void AbortRun(std::unique_lock<std::mutex>& lock, const std::string& why) {
    Abort(why);
    lock.unlock();
    platform::Exit(platform::kOutputFailedStatus);
}

std::string Duration(double seconds) {
    char text[32];
    const long whole = static_cast<long>(seconds);
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// The sound's bytes into the file or down to the encoder. False with the
// reason in `why`.
bool WriteSound(const uint8_t* bytes, size_t length, std::string& why) {
    if (length == 0) return true;
    g_audioFrames += length / kSoundFrameBytes;
    if (g_mode == Mode::Wav) {
        if (fwrite(bytes, 1, length, g_wav) == length) return true;
        why = strerror(errno);
        return false;
    }
    Queue(g_streams[kSound], bytes, length);
    if (Pump(kMostPendingPictureBytes)) return true;
    why = "ffmpeg stopped taking the sound (see its message above)";
    return false;
}

}  // namespace

bool RecordStart(const std::string& file, int mixRate) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode != Mode::Off) return false;
    if (mixRate <= 0) {
        Fail(file, "no mixing rate");
        return false;
    }
    g_rate = mixRate;
    g_held.clear();
    g_soundFlowing = false;
    std::string why;
    if (!OpenOutput(file, why)) {
        Fail(file, why);
        return false;
    }
    const bool wav = RecordKindOf(file) == RecordKind::Wav;
    if (!(wav ? WavOpen(mixRate, why) : StartVideo(why))) {
        if (g_wav) fclose(g_wav);
        g_wav = nullptr;
        DropOutput();
        Fail(file, why);
        return false;
    }
    g_mode = wav ? Mode::Wav : Mode::Video;
    g_abandonable.store(true);
    return true;
}

void RecordFrame(const uint8_t* rgb320x200) {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_mode != Mode::Video) return;
    Queue(g_streams[kPictures], rgb320x200, kPictureBytes);
    ++g_pictures;
    if (!Pump(kMostPendingPictureBytes)) AbortRun(lock, "ffmpeg stopped taking pictures (see its message above)");
}

void RecordAudio(const int16_t* stereo, int frames) {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_mode == Mode::Off || frames <= 0) return;
    const size_t samples = size_t(frames) * 2;
    const size_t at = g_held.size();
    g_held.resize(at + samples * 2);
    uint8_t* bytes = g_held.data() + at;
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(bytes, stereo, samples * 2);
    } else {
        for (size_t i = 0; i < samples; i++) {
            const uint16_t s = static_cast<uint16_t>(stereo[i]);
            bytes[i * 2] = static_cast<uint8_t>(s);
            bytes[i * 2 + 1] = static_cast<uint8_t>(s >> 8);
        }
    }
    const size_t hold = g_soundFlowing ? size_t(g_rate) / kHeldPerSecond * kSoundFrameBytes : 0;
    g_soundFlowing = true;
    if (g_held.size() <= hold) return;
    std::string why;
    if (!WriteSound(g_held.data(), g_held.size() - hold, why)) AbortRun(lock, why);
    g_held.erase(g_held.begin(), g_held.end() - static_cast<std::ptrdiff_t>(hold));
}

void RecordTakeBack(int64_t frames) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode == Mode::Off || frames <= 0) return;
    const size_t bytes = std::min(g_held.size(), size_t(frames) * kSoundFrameBytes);
    g_held.resize(g_held.size() - bytes);
}

bool RecordFinish(bool interrupted) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode == Mode::Off) return true;
    std::string why;
    bool ok = WriteSound(g_held.data(), g_held.size(), why);
    g_held.clear();
    if (ok) ok = g_mode == Mode::Wav ? WavClose(why) : FinishVideo(why);
    if (ok) ok = PublishOutput(why);
    g_abandonable.store(false);
    if (!ok) {
        Abort(why);
        return false;
    }
    g_mode = Mode::Off;
    if (interrupted) {
        const double seconds = g_rate > 0 ? double(g_audioFrames) / g_rate : 0;
        fprintf(stderr, "telvo-invite: interrupted; %s holds the show up to then (%s)\n",
                g_output.file.c_str(), Duration(seconds).c_str());
    }
    return true;
}

void RecordAbandon() {
    if (!g_abandonable.load()) return;
    os::ChildKill(g_abandonEncoder.load());
    os::PendingAbandon(g_abandonTemporary);
    os::ErrorWriteAtOnce("telvo-invite: stopped at once; the recording was not kept\n");
}

}  // namespace studio
